#include "OmbreloCore/Foundation/SharedLibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace ombrelo;

namespace {

// What the dynamic loader itself says about the same open or lookup, to find in the error's message.
QString sharedLibraryTestLoaderReason(const char* soname, const char* symbol) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle && symbol) ::dlsym(handle, symbol);
    const char* text = ::dlerror();
    const QString reason = text ? QString::fromLocal8Bit(text) : QString(); // dlclose frees the text
    if (handle) ::dlclose(handle);
    return reason;
}

} // namespace

// A library that cannot be opened and a function it lacks each fail with an error naming the library,
// the function and the loader's reason, again on a second call; a real one resolves to a callable function.
TEST(SharedLibrary, ResolvesFunctionsAndNamesWhatCannotBeLoaded) {
    struct Case {
        const char* name;
        const char* soname;
        const char* symbol;
        int code; // 0: resolves
    };
    const Case cases[] = {
        {"a library that does not exist", "libombrelo-no-such-library.so.1", "strlen", SharedLibraryError::openFailed},
        {"a function the library lacks", "libc.so.6", "ombrelo_no_such_function", SharedLibraryError::symbolMissing},
        {"a real library and function", "libc.so.6", "strlen", 0},
    };
    for (const Case& c : cases) {
        SharedLibrary library(c.soname);
        EXPECT_STREQ(library.soname(), c.soname) << c.name;
        if (c.code == 0) {
            const auto length = library.function<decltype(&::strlen)>(c.symbol);
            ASSERT_NE(length, nullptr) << c.name;
            EXPECT_EQ(length("four"), 4u) << c.name;
            EXPECT_EQ(library.symbol(c.symbol), reinterpret_cast<void*>(length)) << c.name << ": the same function again";
            continue;
        }
        const QString reason = sharedLibraryTestLoaderReason(c.soname, c.code == SharedLibraryError::symbolMissing ? c.symbol : nullptr);
        ASSERT_FALSE(reason.isEmpty()) << c.name;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                library.symbol(c.symbol);
                ADD_FAILURE() << c.name << ": resolved on attempt " << attempt;
            } catch (const SharedLibraryError& e) {
                EXPECT_EQ(e.code(), c.code) << c.name;
                EXPECT_TRUE(e.message().contains(QLatin1String(c.soname))) << c.name << ": " << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(reason)) << c.name << ": " << e.message().toStdString();
                if (c.code == SharedLibraryError::symbolMissing) {
                    EXPECT_TRUE(e.message().contains(QLatin1String(c.symbol))) << c.name << ": " << e.message().toStdString();
                }
            }
        }
    }
}

// Threads asking at once for a function of a library not yet opened all get the same one.
TEST(SharedLibrary, ThreadsOpeningItAtOnceShareOneLoad) {
    SharedLibrary library("libc.so.6");
    std::vector<void*> found(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < found.size(); ++i) threads.emplace_back([&library, &found, i] { found[i] = library.symbol("strlen"); });
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(found.front(), nullptr);
    for (void* address : found) EXPECT_EQ(address, found.front());
}
