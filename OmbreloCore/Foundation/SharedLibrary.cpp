/*
 * Opens a library at the first symbol lookup and turns loader failures into exceptions that carry
 * the loader's own text. A failed open is remembered with its reason, while a failed lookup is
 * tried afresh at each call.
 */
#include "OmbreloCore/Foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace ombrelo {

namespace {

QString dynamicLoaderReason() {
    // dlerror() clears the message as it returns it, so it can be read once per failure.
    const char* reason = ::dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason");
}

} // namespace

SharedLibraryError::SharedLibraryError(const QString& soname, const QString& symbol, const QString& reason)
    : AppError(QStringLiteral("dev.ombrelo.library"), symbol.isEmpty() ? openFailed : symbolMissing,
               symbol.isEmpty() ? QStringLiteral("Could not load the library %1 (%2).").arg(soname, reason)
                                : QStringLiteral("The library %1 has no function %2 (%3).").arg(soname, symbol, reason)) {}

void* SharedLibrary::handle() {
    // The lambda returns normally even when dlopen fails, so call_once counts the attempt as done
    // and later callers get the stored reason.
    std::call_once(m_once, [this] {
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) m_failure = dynamicLoaderReason();
    });
    if (!m_handle) throw SharedLibraryError(QString::fromLatin1(m_soname), QString(), m_failure);
    return m_handle;
}

void* SharedLibrary::symbol(const char* name) {
    void* library = handle();
    ::dlerror(); // the reason read below is then this lookup's own
    void* address = ::dlsym(library, name);
    if (!address) throw SharedLibraryError(QString::fromLatin1(m_soname), QString::fromLatin1(name), dynamicLoaderReason());
    return address;
}

} // namespace ombrelo
