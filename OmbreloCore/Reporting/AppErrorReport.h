#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace ombrelo {

// The privacy-safe description of one failure, sent to the backend as the body of an error report.
struct AppErrorReport {
    struct UnderlyingError {
        QString domain;
        qint64 code = 0;
        QString message;
        friend bool operator==(const UnderlyingError&, const UnderlyingError&) = default;
        QJsonObject toJson() const;
    };

    // A captured lower-level error; every text is redacted and capped on construction.
    class SourceError {
    public:
        static constexpr qsizetype kNameLimit = 160;
        static constexpr qsizetype kMessageLimit = 4000;
        static constexpr qsizetype kUnderlyingMessageLimit = 2000;
        static constexpr std::size_t kUnderlyingLimit = 5;

        SourceError(const QString& className, const QString& domain, qint64 code, const QString& message,
                    const std::vector<UnderlyingError>& underlying = {});
        static SourceError capturing(const std::exception& error);
        static SourceError capturing(std::exception_ptr error);

        const QString& className() const noexcept { return m_className; }
        const QString& domain() const noexcept { return m_domain; }
        qint64 code() const noexcept { return m_code; }
        const QString& message() const noexcept { return m_message; }
        const std::vector<UnderlyingError>& underlying() const noexcept { return m_underlying; }

        friend bool operator==(const SourceError&, const SourceError&) = default;
        QJsonObject toJson() const;

    private:
        QString m_className;
        QString m_domain;
        qint64 m_code;
        QString m_message;
        std::vector<UnderlyingError> m_underlying;
    };

    struct ErrorDetails {
        QString domain;
        qint64 code = 0;
        QString message;
        std::optional<QString> failureReason;
        std::optional<QString> recoverySuggestion;
        std::vector<UnderlyingError> underlying;
        std::optional<QString> sourceClass;
        std::optional<SourceError> sourceError;
        QJsonObject toJson() const;
    };

    struct TransportDetails {
        std::optional<int> httpStatus;
        std::optional<QString> serverErrorCode;
        std::optional<QUuid> requestID;
        QJsonObject toJson() const;
    };

    struct AppDetails {
        AppDetails(QString version, QString build, QString platform = QStringLiteral("linux"))
            : version(std::move(version)), build(std::move(build)), platform(std::move(platform)) {}
        QString version;
        QString build;
        QString platform;
        QJsonObject toJson() const;
    };

    struct SystemDetails {
        QString osVersion;
        QString architecture;
        QJsonObject toJson() const;
    };

    struct ContextDetails {
        bool isRunning = false;
        bool isOutgoingMuted = false;
        qint64 queuedPhraseCount = 0;
        bool historyEnabled = false;
        QString audioBackend;
        std::optional<QString> inputDeviceName;
        std::optional<QString> outputDeviceName;
        QJsonObject toJson() const;
    };

    QUuid reportID;
    QDateTime occurredAt;
    QString severity;
    QString category;
    QString operation;
    ErrorDetails error;
    std::optional<TransportDetails> transport;
    AppDetails app;
    SystemDetails system;
    ContextDetails context;

    // The body of the error-report call, compact, its keys in their fixed order: dates in whole
    // seconds, UTC, with "Z".
    QByteArray encodedBody() const;
    // The same content as a JSON object (keys sorted).
    QJsonObject toJson() const;
};

// How an error asks to be reported. An error type derives from the ones it provides.
class AppErrorIdentityProviding {
public:
    virtual ~AppErrorIdentityProviding() = default;
    virtual std::optional<std::pair<QString, qint64>> appErrorIdentity() const = 0;
};

class PrivacySafeErrorMessageProviding {
public:
    virtual ~PrivacySafeErrorMessageProviding() = default;
    virtual QString privacySafeErrorMessage() const = 0;
};

class AppErrorSourceProviding {
public:
    virtual ~AppErrorSourceProviding() = default;
    virtual std::vector<AppErrorReport::SourceError> appErrorSources() const = 0;
};

namespace ErrorRedaction {
// Credentials, API keys, e-mail addresses and web tokens replaced by "[REDACTED]", then the text
// cut to `limit` user-perceived characters. No pattern runs over more than limit + 1024 characters.
QString redactAndCap(const QString& text, qsizetype limit);
// The redaction alone, over the whole text.
QString redact(const QString& text);
} // namespace ErrorRedaction

// The message of an error for a report: a fixed sentence for a decoding failure, else its text.
QString diagnosticMessage(const std::exception& error);
// The dynamic type name of an error, e.g. "ombrelo::ServerAPIError".
QString errorClassName(const std::exception& error);

} // namespace ombrelo
