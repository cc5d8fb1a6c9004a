#include "OmbreloCore/Reporting/AppErrorReport.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ombrelo {

namespace ErrorRedaction {

namespace {

const std::vector<QRegularExpression>& patterns() {
    static const std::vector<QRegularExpression> compiled = [] {
        const char* const sources[] = {
            // An HTTP bearer credential.
            R"re(\bBearer\s+[A-Za-z0-9._~+/=-]+)re",
            // A named credential and its value, also as a JSON member ("access_token": "...").
            // A quoted value is taken whole up to its closing quote (or the end of a cut text).
            R"re((access_token|id_token|refresh_token|authorization|token|secret|password|api[_-]?key)"?\s*[=:]\s*(?:"(?:[^"\\]|\\.)*"?|[^&\s,;"]+))re",
            // Secret API keys of a widely used AI service, whole or cut short.
            R"re(\bsk-[A-Za-z0-9_-]*)re",
            // An e-mail address, and what is left of one cut short.
            R"re(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)re",
            R"re(\b[A-Z0-9._%+-]+@[A-Z0-9.-]*)re",
            // A JSON Web Token, whole or cut short.
            R"re(\beyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{10,}\b)re",
            R"re(\beyJ[A-Za-z0-9_-]*)re",
        };
        std::vector<QRegularExpression> out;
        for (const char* source : sources) {
            QRegularExpression re(QString::fromUtf8(source), QRegularExpression::CaseInsensitiveOption |
                                                                 QRegularExpression::UseUnicodePropertiesOption);
            if (re.isValid()) out.push_back(std::move(re));
        }
        return out;
    }();
    return compiled;
}

} // namespace

QString redact(const QString& text) {
    QString out = text;
    for (const QRegularExpression& re : patterns()) out.replace(re, QStringLiteral("[REDACTED]"));
    return out;
}

QString redactAndCap(const QString& text, qsizetype limit) {
    const qsizetype bound = std::max<qsizetype>(limit, 0);
    // A cheap UTF-16 cut first, so a huge text never reaches the grapheme scan or the patterns.
    QString head = text.size() > (bound + 1024) * 8 ? text.left((bound + 1024) * 8) : text;
    head = Text::graphemePrefix(head, bound + 1024);
    return Text::graphemePrefix(redact(head), bound);
}

} // namespace ErrorRedaction

QString errorClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString diagnosticMessage(const std::exception& error) {
    if (auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
        const QString path = decoding->codingPath().isEmpty() ? QStringLiteral("<root>") : decoding->codingPath();
        QString description = decoding->description();
        switch (decoding->kind()) {
        case DecodingError::Kind::typeMismatch: {
            // The reader says "Expected a string."; the report names the expected type the same way.
            if (description.startsWith(QStringLiteral("Expected "))) description = description.mid(9);
            if (description.endsWith(u'.')) description.chop(1);
            return QStringLiteral("Expected %1 at %2.").arg(description, path);
        }
        case DecodingError::Kind::valueNotFound:
            return QStringLiteral("Missing value at %1.").arg(path);
        case DecodingError::Kind::keyNotFound: {
            static const QRegularExpression keyPattern(QStringLiteral("\"(.*)\""));
            const auto match = keyPattern.match(description);
            const QString key = match.hasMatch() ? match.captured(1) : QString();
            return QStringLiteral("Missing JSON key '%1' at %2.").arg(key, path);
        }
        case DecodingError::Kind::dataCorrupted:
            return QStringLiteral("Invalid JSON value at %1.").arg(path);
        }
        return QStringLiteral("The JSON response could not be decoded.");
    }
    return describeError(error);
}

AppErrorReport::SourceError::SourceError(const QString& className, const QString& domain, qint64 code,
                                         const QString& message, const std::vector<UnderlyingError>& underlying)
    : m_className(ErrorRedaction::redactAndCap(className, kNameLimit)),
      m_domain(ErrorRedaction::redactAndCap(domain, kNameLimit)), m_code(code),
      m_message(ErrorRedaction::redactAndCap(message, kMessageLimit)) {
    for (std::size_t i = 0; i < underlying.size() && i < kUnderlyingLimit; ++i) {
        m_underlying.push_back(UnderlyingError{ErrorRedaction::redactAndCap(underlying[i].domain, kNameLimit),
                                               underlying[i].code,
                                               ErrorRedaction::redactAndCap(underlying[i].message, kUnderlyingMessageLimit)});
    }
}

AppErrorReport::SourceError AppErrorReport::SourceError::capturing(const std::exception& error) {
    const QString className = errorClassName(error);
    QString domain = className;
    qint64 code = 0;
    if (auto* app = dynamic_cast<const AppError*>(&error)) {
        domain = app->domain();
        code = app->code();
    }
    return SourceError(className, domain, code, diagnosticMessage(error));
}

AppErrorReport::SourceError AppErrorReport::SourceError::capturing(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return capturing(e);
    } catch (...) {
    }
    return SourceError(QStringLiteral("unknown"), QStringLiteral("unknown"), 0, QStringLiteral("Unknown error"));
}

namespace {

QJsonArray underlyingArray(const std::vector<AppErrorReport::UnderlyingError>& items) {
    QJsonArray out;
    for (const auto& item : items) out.append(item.toJson());
    return out;
}

} // namespace

QJsonObject AppErrorReport::UnderlyingError::toJson() const {
    return {{QStringLiteral("domain"), domain}, {QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

QJsonObject AppErrorReport::SourceError::toJson() const {
    return {{QStringLiteral("domain"), m_domain},
            {QStringLiteral("code"), m_code},
            {QStringLiteral("message"), m_message},
            {QStringLiteral("underlying"), underlyingArray(m_underlying)},
            {QStringLiteral("class"), m_className}};
}

QJsonObject AppErrorReport::ErrorDetails::toJson() const {
    QJsonObject out{{QStringLiteral("domain"), domain},
                    {QStringLiteral("code"), code},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("underlying"), underlyingArray(underlying)}};
    if (failureReason) out.insert(QStringLiteral("failure_reason"), *failureReason);
    if (recoverySuggestion) out.insert(QStringLiteral("recovery_suggestion"), *recoverySuggestion);
    if (sourceClass) out.insert(QStringLiteral("source_class"), *sourceClass);
    if (sourceError) out.insert(QStringLiteral("source_error"), sourceError->toJson());
    return out;
}

QJsonObject AppErrorReport::TransportDetails::toJson() const {
    QJsonObject out;
    if (httpStatus) out.insert(QStringLiteral("http_status"), *httpStatus);
    if (serverErrorCode) out.insert(QStringLiteral("server_error_code"), *serverErrorCode);
    if (requestID) out.insert(QStringLiteral("request_id"), Json::uuidString(*requestID));
    return out;
}

QJsonObject AppErrorReport::AppDetails::toJson() const {
    return {{QStringLiteral("version"), version}, {QStringLiteral("build"), build}, {QStringLiteral("platform"), platform}};
}

QJsonObject AppErrorReport::SystemDetails::toJson() const {
    return {{QStringLiteral("architecture"), architecture}, {QStringLiteral("os_version"), osVersion}};
}

QJsonObject AppErrorReport::ContextDetails::toJson() const {
    QJsonObject out{{QStringLiteral("is_running"), isRunning},
                    {QStringLiteral("is_outgoing_muted"), isOutgoingMuted},
                    {QStringLiteral("queued_phrase_count"), queuedPhraseCount},
                    {QStringLiteral("history_enabled"), historyEnabled},
                    {QStringLiteral("audio_backend"), audioBackend}};
    if (inputDeviceName) out.insert(QStringLiteral("input_device_name"), *inputDeviceName);
    if (outputDeviceName) out.insert(QStringLiteral("output_device_name"), *outputDeviceName);
    return out;
}

QJsonObject AppErrorReport::toJson() const {
    QJsonObject out{{QStringLiteral("severity"), severity},
                    {QStringLiteral("category"), category},
                    {QStringLiteral("operation"), operation},
                    {QStringLiteral("error"), error.toJson()},
                    {QStringLiteral("app"), app.toJson()},
                    {QStringLiteral("system"), system.toJson()},
                    {QStringLiteral("context"), context.toJson()},
                    {QStringLiteral("report_id"), Json::uuidString(reportID)},
                    {QStringLiteral("occurred_at"), OmbriISO8601::formatPlain(occurredAt)}};
    if (transport) out.insert(QStringLiteral("transport"), transport->toJson());
    return out;
}

} // namespace ombrelo
