#pragma once

#include "OmbreloCore/Account/SecretStore.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class SerialExecutor;

enum class AuthTokenStoreErrorCase { secretStore, invalidSecretStoreItem, invalidFallbackFile };

// The token store's own failures. Texts never hold the token.
class AuthTokenStoreError : public TypedAppError<AuthTokenStoreErrorCase> {
public:
    static inline const QString kDomain = QStringLiteral("dev.ombrelo.auth-token-store");

    // `operation` is "save", "read" or "delete".
    static AuthTokenStoreError secretStore(const QString& operation, const SecretStoreError& error);
    static AuthTokenStoreError invalidSecretStoreItem();
    static AuthTokenStoreError invalidFallbackFile();

    const QString& operation() const noexcept { return m_operation; }

private:
    AuthTokenStoreError(AuthTokenStoreErrorCase kase, int code, QString message, QString operation = {});
    QString m_operation;
};

// Keeps the backend's login token between runs: an item of the desktop's secret store, or, only
// when the development switch allows it, a private file beside the user's data. All work runs on
// one serial queue ("dev.ombrelo.auth-token-store") shared by every store value.
class AuthTokenStore {
public:
    static inline const QString kDefaultService = QStringLiteral("dev.ombrelo.app.server-auth");
    static inline const QString kDefaultAccount = QStringLiteral("sanctum-token");
    static inline const QString kFallbackSwitchBundleKey = QStringLiteral("OMRAllowsFileAuthTokenFallback");
    static inline const QString kFallbackFileName = QStringLiteral("auth-session-token");
    static inline const QString kItemLabel = QStringLiteral("OmbriAI login session");

    // An unset switch is read from the bundle key: a JSON Boolean, false when absent or of
    // another type. An empty folder means the user's data root ("Ombrelo" in the data folder).
    explicit AuthTokenStore(std::shared_ptr<SecretStore> secretStore, std::optional<bool> allowsFileFallback = std::nullopt,
                            QString service = kDefaultService, QString account = kDefaultAccount,
                            QString fallbackDirectory = {});

    const QString& service() const noexcept { return m_service; }
    const QString& account() const noexcept { return m_account; }
    bool allowsFileFallback() const noexcept { return m_allowsFileFallback; }
    QString fallbackFilePath() const;

    // Blocking; never on the main thread.
    void save(const QString& token) const;
    std::optional<QString> load() const;
    // Removes the token from the secret store and from the fallback file, whatever the switch
    // says, so no copy survives a sign-out. Throws the first failure after trying both.
    void remove() const;

    // The same, run on the store queue; the caller resumes with the result or the error.
    QCoro::Task<> saveAsync(const QString& token) const;
    QCoro::Task<std::optional<QString>> loadAsync() const;
    // The read of loadAsync(), started now on the store's queue and awaited later.
    QFuture<std::optional<QString>> startLoading() const;
    QCoro::Task<> deleteAsync() const;

    static SerialExecutor& ioQueue();

private:
    SecretStore::Item item() const;
    QString fallbackDirectory() const;
    void saveToFallbackFile(const QString& token, const QString& reason) const;
    std::optional<QString> loadFromFallbackFile(const QString& reason) const;
    bool deleteFallbackFile() const; // true when a file was removed

    std::shared_ptr<SecretStore> m_secretStore;
    bool m_allowsFileFallback;
    QString m_service;
    QString m_account;
    QString m_fallbackDirectory;
};

} // namespace ombrelo
