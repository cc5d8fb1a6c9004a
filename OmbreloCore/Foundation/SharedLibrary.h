#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>
#include <mutex>

namespace ombrelo {

// A library that could not be opened, or that lacks a function asked of it. The message names the
// library (and the function) and gives the dynamic loader's reason.
class SharedLibraryError : public AppError {
public:
    enum : int { openFailed = 1, symbolMissing = 2 };
    // An empty symbol is a library that could not be opened.
    SharedLibraryError(const QString& soname, const QString& symbol, const QString& reason);
};

// A system library opened by its soname the first time one of its functions is wanted, so that a
// library only a rare action needs is neither mapped nor relocated when the program starts. Opened
// once (RTLD_NOW | RTLD_LOCAL) and never closed: the pointers it hands out stay valid until the
// process ends. Any thread.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname) : m_soname(soname) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    const char* soname() const noexcept { return m_soname; }

    // The address of a symbol. Opens the library on the first call; throws SharedLibraryError when the
    // library cannot be opened (on every call, without trying again) or has no such symbol.
    void* symbol(const char* name);

    // A function typed as its C declaration: function<decltype(&::EVP_sha256)>("EVP_sha256").
    template <typename Function>
    Function function(const char* name) {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* handle();

    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
    QString m_failure; // dlerror()'s text when the open failed
};

} // namespace ombrelo
