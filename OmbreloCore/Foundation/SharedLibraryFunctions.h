#pragma once

#include "OmbreloCore/Foundation/SharedLibrary.h"

#include <array>
#include <cstddef>

// A C library the program calls by its plain function names but does not link: it is opened by soname
// (SharedLibrary) at the first call of any listed function, which resolves them all at once, so later
// calls (an audio thread's among them) only read a table. Each listed function is defined under its own
// name and passes the call on; a function called but not listed fails to link.
//
// In one source file, after the library's headers:
//   #define OMBRELO_FOO_FUNCTIONS(X) X(int, foo_open, (const char* path, int flags), (path, flags)) ...
//   OMBRELO_FORWARD_TO_SHARED_LIBRARY(Foo, "libfoo.so.1", OMBRELO_FOO_FUNCTIONS)
// Entries are X(result type, name, parameters, arguments). A failed open or a missing function throws
// SharedLibraryError from the call (again at the next call). Variadic functions cannot be listed: call
// their va_list or vector form.

#define OMBRELO_FORWARDED_INDEX(result, name, parameters, arguments) name##_forwarded,
#define OMBRELO_FORWARDED_RESOLVE(result, name, parameters, arguments) library.symbol(#name),
#define OMBRELO_FORWARDED_FUNCTION(result, name, parameters, arguments)                                                   \
    extern "C" result name parameters {                                                                                   \
        using Function = decltype(&::name);                                                                               \
        return reinterpret_cast<Function>(                                                                                \
            ::ombrelo::forwarded::table(::ombrelo::forwarded::name##_forwarded)[::ombrelo::forwarded::name##_forwarded]) \
            arguments;                                                                                                    \
    }

// The table is found by the type of each function's index, so two libraries' lists never meet.
#define OMBRELO_FORWARD_TO_SHARED_LIBRARY(library_tag, soname, list)                                          \
    namespace ombrelo::forwarded {                                                                            \
    enum library_tag##Function : std::size_t { list(OMBRELO_FORWARDED_INDEX) library_tag##FunctionCount };   \
    namespace {                                                                                               \
    void* const* table(library_tag##Function) {                                                              \
        static ::ombrelo::SharedLibrary library(soname);                                                      \
        static const std::array<void*, library_tag##FunctionCount> resolved{list(OMBRELO_FORWARDED_RESOLVE)}; \
        return resolved.data();                                                                               \
    }                                                                                                         \
    }                                                                                                         \
    }                                                                                                         \
    list(OMBRELO_FORWARDED_FUNCTION)
