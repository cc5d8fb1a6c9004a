#include "OmbreloCore/Account/AuthTokenStore.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// A session token is a few kilobytes; a larger file is not one this store wrote.
constexpr qsizetype kMaximumFallbackFileBytes = 1024 * 1024;

// Bytes that decode as UTF-8 without a fault to a non-empty text, taken exactly as decoded.
std::optional<QString> tokenText(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

AuthTokenStoreError::AuthTokenStoreError(AuthTokenStoreErrorCase kase, int code, QString message, QString operation)
    : TypedAppError(kase, kDomain, code, std::move(message)), m_operation(std::move(operation)) {}

AuthTokenStoreError AuthTokenStoreError::secretStore(const QString& operation, const SecretStoreError& error) {
    const QString system = error.systemMessage().isEmpty() ? QStringLiteral("Unknown secret store error") : error.systemMessage();
    return AuthTokenStoreError(AuthTokenStoreErrorCase::secretStore, error.code(),
                               QStringLiteral("The secret store could not %1 the login session: %2 (%3).")
                                   .arg(operation, system)
                                   .arg(error.code()),
                               operation);
}

AuthTokenStoreError AuthTokenStoreError::invalidSecretStoreItem() {
    return AuthTokenStoreError(AuthTokenStoreErrorCase::invalidSecretStoreItem, 2,
                               QStringLiteral("The login session in the secret store is invalid. Sign in again."));
}

AuthTokenStoreError AuthTokenStoreError::invalidFallbackFile() {
    return AuthTokenStoreError(AuthTokenStoreErrorCase::invalidFallbackFile, 3,
                               QStringLiteral("The local development login session is invalid. Sign in again."));
}

AuthTokenStore::AuthTokenStore(std::shared_ptr<SecretStore> secretStore, std::optional<bool> allowsFileFallback, QString service,
                               QString account, QString fallbackDirectory)
    : m_secretStore(std::move(secretStore)),
      m_allowsFileFallback(allowsFileFallback ? *allowsFileFallback
                                              : BundleInfo::main().boolean(kFallbackSwitchBundleKey).value_or(false)),
      m_service(std::move(service)), m_account(std::move(account)), m_fallbackDirectory(std::move(fallbackDirectory)) {}

SerialExecutor& AuthTokenStore::ioQueue() {
    static SerialExecutor queue(QStringLiteral("dev.ombrelo.auth-token-store"));
    return queue;
}

SecretStore::Item AuthTokenStore::item() const { return SecretStore::Item{m_service, m_account, kItemLabel}; }

QString AuthTokenStore::fallbackDirectory() const {
    return m_fallbackDirectory.isEmpty() ? Paths::dataRoot() : m_fallbackDirectory;
}

QString AuthTokenStore::fallbackFilePath() const { return fallbackDirectory() + u'/' + kFallbackFileName; }

void AuthTokenStore::save(const QString& token) const {
    try {
        m_secretStore->write(item(), token.toUtf8());
    } catch (const SecretStoreError& error) {
        if (!m_allowsFileFallback) throw AuthTokenStoreError::secretStore(QStringLiteral("save"), error);
        saveToFallbackFile(token, error.message());
        return;
    }
    // The secret store holds the newer token now: a file left from before must not outlive it.
    try {
        if (deleteFallbackFile()) Log::event(QStringLiteral("auth_token_fallback_file_removed"), {{QStringLiteral("after"), "save"}});
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("auth_token_fallback_file_not_removed"), {{QStringLiteral("reason"), describeError(error)}});
    }
}

std::optional<QString> AuthTokenStore::load() const {
    std::optional<QString> reason;
    try {
        if (const auto bytes = m_secretStore->read(item())) {
            if (auto token = tokenText(*bytes)) return token;
            throw AuthTokenStoreError::invalidSecretStoreItem();
        }
        if (!m_allowsFileFallback) return std::nullopt;
        reason = QStringLiteral("no secret store item");
    } catch (const SecretStoreError& error) {
        if (!m_allowsFileFallback) throw AuthTokenStoreError::secretStore(QStringLiteral("read"), error);
        reason = error.message();
    } catch (const AuthTokenStoreError&) {
        if (!m_allowsFileFallback) throw;
        reason = QStringLiteral("invalid secret store item");
    }
    return loadFromFallbackFile(*reason);
}

void AuthTokenStore::remove() const {
    std::exception_ptr first;
    try {
        m_secretStore->remove(item());
    } catch (const SecretStoreError& error) {
        first = std::make_exception_ptr(AuthTokenStoreError::secretStore(QStringLiteral("delete"), error));
    }
    try {
        if (deleteFallbackFile()) Log::warning(QStringLiteral("auth_token_fallback_file_removed"), {{QStringLiteral("after"), "delete"}});
    } catch (...) {
        if (!first) first = std::current_exception();
    }
    if (first) std::rethrow_exception(first);
}

void AuthTokenStore::saveToFallbackFile(const QString& token, const QString& reason) const {
    const QString directory = fallbackDirectory();
    AtomicFile::ensurePrivateDirectory(directory);
    AtomicFile::write(fallbackFilePath(), token.toUtf8(), AtomicFile::kPrivateFileMode);
    Log::warning(QStringLiteral("auth_token_fallback_file_used"), {{QStringLiteral("operation"), "save"}, {QStringLiteral("reason"), reason}});
}

std::optional<QString> AuthTokenStore::loadFromFallbackFile(const QString& reason) const {
    AtomicFile::ensurePrivateDirectory(fallbackDirectory());
    const auto file = AtomicFile::readRegularIfExists(fallbackFilePath(), kMaximumFallbackFileBytes);
    if (!file) return std::nullopt;
    Log::warning(QStringLiteral("auth_token_fallback_file_used"), {{QStringLiteral("operation"), "load"}, {QStringLiteral("reason"), reason}});
    if (auto token = tokenText(file->bytes)) return token;
    throw AuthTokenStoreError::invalidFallbackFile();
}

bool AuthTokenStore::deleteFallbackFile() const {
    AtomicFile::ensurePrivateDirectory(fallbackDirectory());
    const QString path = fallbackFilePath();
    if (::unlink(QFile::encodeName(path).constData()) == 0) return true;
    if (errno == ENOENT) return false;
    throw FileError(QStringLiteral("remove"), path, errno);
}

// The futures are made in statements of their own: a lambda built inside a co_await expression
// is destroyed twice by this compiler.
QCoro::Task<> AuthTokenStore::saveAsync(const QString& token) const {
    auto work = [store = *this, token] {
        store.save(token);
        return true;
    };
    QFuture<bool> done = ioQueue().submit(std::move(work));
    co_await done;
}

QFuture<std::optional<QString>> AuthTokenStore::startLoading() const {
    auto work = [store = *this] { return store.load(); };
    return ioQueue().submit(std::move(work));
}

QCoro::Task<std::optional<QString>> AuthTokenStore::loadAsync() const {
    QFuture<std::optional<QString>> done = startLoading();
    co_return co_await done;
}

QCoro::Task<> AuthTokenStore::deleteAsync() const {
    auto work = [store = *this] {
        store.remove();
        return true;
    };
    QFuture<bool> done = ioQueue().submit(std::move(work));
    co_await done;
}

} // namespace ombrelo
