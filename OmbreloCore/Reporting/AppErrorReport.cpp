/*
 * Turns a caught exception into bounded, redacted text and encodes a whole error report as JSON.
 * SourceError::capturing gathers the class name, domain, code and the text from diagnosticMessage,
 * and the SourceError constructor passes each string through ErrorRedaction. Redaction therefore
 * happens when that object is built; encoding writes the stored values as they are. The ordered
 * overloads build nested values with a chosen key order, which encodedBody serialises directly,
 * while the toJson methods convert the same values to a QJsonObject.
 */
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

// The order of the list matters, because redact runs the patterns one after another over text
// already changed. The authorization pattern must precede the named-credential one: on
// "authorization: Basic abc" the latter would take just "authorization: Basic" and leave abc
// readable. Likewise the whole web token comes before the cut-short form, which stops at the first
// dot and would leave the later parts behind.
const std::vector<QRegularExpression>& patterns() {
    // Compiled on the first call and kept until the process ends; C++ runs this initialiser once
    // even when several threads arrive together.
    static const std::vector<QRegularExpression> compiled = [] {
        const char* const sources[] = {
            // An HTTP bearer credential.
            R"re(\bBearer\s+[A-Za-z0-9._~+/=-]+)re",
            // An authorization header of any other scheme with its credential ("Basic dXNlcjpwYXNz").
            R"re(\bauthorization["']?\s*[=:]\s*["']?[A-Za-z][A-Za-z0-9._~+/-]*\s+[A-Za-z0-9._~+/=-]+)re",
            // A named credential and its value, also as a JSON member ("access_token": "...") or
            // single-quoted ({'refresh_token': '...'}). A quoted value is taken whole up to its
            // closing quote (or the end of a cut text).
            R"re((access_token|id_token|refresh_token|authorization|token|secret|password|api[_-]?key)["']?\s*[=:]\s*(?:"(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?|[^&\s,;"']+))re",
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
            // The e-mail patterns spell their letters as A-Z, so they need the case-insensitive
            // option to match lower case. With Unicode properties, \b and \s follow Unicode
            // letters and spaces instead of ASCII alone.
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
    // Later patterns see the markers left by earlier ones. "authorization: Bearer abc" first
    // becomes "authorization: [REDACTED]", then the named-credential pattern takes the name and
    // the marker together, leaving a single "[REDACTED]".
    for (const QRegularExpression& re : patterns()) out.replace(re, QStringLiteral("[REDACTED]"));
    return out;
}

QString redactAndCap(const QString& text, qsizetype limit) {
    // A negative limit counts as 0, which keeps the sums below positive.
    const qsizetype bound = std::max<qsizetype>(limit, 0);
    // A cheap UTF-16 cut first, so a huge text never reaches the grapheme scan or the patterns.
    QString head = text.size() > (bound + 1024) * 8 ? text.left((bound + 1024) * 8) : text;
    // With a limit of 160, the first cut leaves at most 9472 UTF-16 units and this one at most
    // 1184 characters.
    head = Text::graphemePrefix(head, bound + 1024);
    // Redaction must come before the final cut: a credential that crosses the limit is matched
    // with the help of the 1024 extra characters, whereas a fragment cut earlier might no longer
    // fit its pattern. Markers can be shorter than what they replace, so text from that margin may
    // move into the result, and a marker at the very end may itself be cut.
    return Text::graphemePrefix(redact(head), bound);
}

} // namespace ErrorRedaction

QString errorClassName(const std::exception& error) {
    // Through a reference to a polymorphic type, typeid yields the type of the object actually
    // thrown, so the argument must not be a sliced copy.
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter rather than
    // delete. If it fails, the mangled name is reported instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

// Applies no redaction of its own; in capturing, the SourceError constructor does that afterwards.
// Decoding errors are recognised by their dynamic type and reworded around the JSON path, with
// "<root>" standing for an empty one.
QString diagnosticMessage(const std::exception& error) {
    if (auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
        const QString path = decoding->codingPath().isEmpty() ? QStringLiteral("<root>") : decoding->codingPath();
        QString description = decoding->description();
        switch (decoding->kind()) {
        // "Expected a string." loses its first nine characters and its full stop, so at path items
        // the result reads "Expected a string at items."
        case DecodingError::Kind::typeMismatch: {
            // The reader says "Expected a string."; the report names the expected type the same way.
            if (description.startsWith(QStringLiteral("Expected "))) description = description.mid(9);
            if (description.endsWith(u'.')) description.chop(1);
            // The two-argument form of arg fills both places in one pass, so a "%2" inside the
            // description is not taken for a placeholder.
            return QStringLiteral("Expected %1 at %2.").arg(description, path);
        }
        case DecodingError::Kind::valueNotFound:
            return QStringLiteral("Missing value at %1.").arg(path);
        case DecodingError::Kind::keyNotFound: {
            // The key is taken from the quoted part of the description. The match is greedy, from
            // the first quote to the last, so a key that contains quotes stays whole; without a
            // match the key is reported as empty.
            static const QRegularExpression keyPattern(QStringLiteral("\"(.*)\""));
            const auto match = keyPattern.match(description);
            const QString key = match.hasMatch() ? match.captured(1) : QString();
            return QStringLiteral("Missing JSON key '%1' at %2.").arg(key, path);
        }
        case DecodingError::Kind::dataCorrupted:
            return QStringLiteral("Invalid JSON value at %1.").arg(path);
        }
        // Reached when the kind equals none of the cases above, since each of them returns.
        return QStringLiteral("The JSON response could not be decoded.");
    }
    return describeError(error);
}

AppErrorReport::SourceError::SourceError(const QString& className, const QString& domain, qint64 code,
                                         const QString& message, const std::vector<UnderlyingError>& underlying)
    : m_className(ErrorRedaction::redactAndCap(className, kNameLimit)),
      m_domain(ErrorRedaction::redactAndCap(domain, kNameLimit)), m_code(code),
      m_message(ErrorRedaction::redactAndCap(message, kMessageLimit)) {
    // Entries after the fifth are dropped. Codes are copied unchanged, while each domain and
    // message is redacted and capped separately.
    for (std::size_t i = 0; i < underlying.size() && i < kUnderlyingLimit; ++i) {
        m_underlying.push_back(UnderlyingError{ErrorRedaction::redactAndCap(underlying[i].domain, kNameLimit),
                                               underlying[i].code,
                                               ErrorRedaction::redactAndCap(underlying[i].message, kUnderlyingMessageLimit)});
    }
}

AppErrorReport::SourceError AppErrorReport::SourceError::capturing(const std::exception& error) {
    const QString className = errorClassName(error);
    // An error that is not an AppError has no domain or code to offer, so its class name serves as
    // the domain and 0 as the code.
    QString domain = className;
    qint64 code = 0;
    if (auto* app = dynamic_cast<const AppError*>(&error)) {
        domain = app->domain();
        code = app->code();
    }
    return SourceError(className, domain, code, diagnosticMessage(error));
}

// Rethrowing is how C++ gets at the object behind an exception_ptr. A null pointer and a thrown
// value not derived from std::exception both end in the "unknown" record, so the caller gets a
// result in either case.
AppErrorReport::SourceError AppErrorReport::SourceError::capturing(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, the error keeps its dynamic type, which the class name and the
        // casts in the other overload depend on.
        return capturing(e);
    } catch (...) {
    }
    return SourceError(QStringLiteral("unknown"), QStringLiteral("unknown"), 0, QStringLiteral("Unknown error"));
}

namespace {

// The body's keys are written in a fixed order, each record's in the order of its fields.
using Json::OrderedValue;

// These overloads are ordinary functions, so each must be declared above the ones that call it; a
// new nested record needs its overload before that of its container.
OrderedValue ordered(const AppErrorReport::UnderlyingError& e) {
    return OrderedValue::object().insert(QStringLiteral("domain"), e.domain).insert(QStringLiteral("code"), e.code).insert(QStringLiteral("message"), e.message);
}

OrderedValue ordered(const std::vector<AppErrorReport::UnderlyingError>& items) {
    // An empty list still yields an array, so "underlying" is present even when there is nothing
    // in it.
    OrderedValue out = OrderedValue::array();
    for (const auto& item : items) out.append(ordered(item));
    return out;
}

OrderedValue ordered(const AppErrorReport::SourceError& e) {
    return OrderedValue::object()
        .insert(QStringLiteral("domain"), e.domain())
        .insert(QStringLiteral("code"), e.code())
        .insert(QStringLiteral("message"), e.message())
        .insert(QStringLiteral("underlying"), ordered(e.underlying()))
        .insert(QStringLiteral("class"), e.className());
}

OrderedValue ordered(const AppErrorReport::ErrorDetails& e) {
    OrderedValue out = OrderedValue::object()
                           .insert(QStringLiteral("domain"), e.domain)
                           .insert(QStringLiteral("code"), e.code)
                           .insert(QStringLiteral("message"), e.message)
                           .insert(QStringLiteral("underlying"), ordered(e.underlying));
    // An unset optional leaves its key out entirely rather than writing null.
    if (e.failureReason) out.insert(QStringLiteral("failure_reason"), *e.failureReason);
    if (e.recoverySuggestion) out.insert(QStringLiteral("recovery_suggestion"), *e.recoverySuggestion);
    if (e.sourceClass) out.insert(QStringLiteral("source_class"), *e.sourceClass);
    if (e.sourceError) out.insert(QStringLiteral("source_error"), ordered(*e.sourceError));
    return out;
}

OrderedValue ordered(const AppErrorReport::TransportDetails& t) {
    // A transport record with no field set becomes an empty object, whereas a report without a
    // transport has no "transport" key.
    OrderedValue out = OrderedValue::object();
    if (t.httpStatus) out.insert(QStringLiteral("http_status"), *t.httpStatus);
    if (t.serverErrorCode) out.insert(QStringLiteral("server_error_code"), *t.serverErrorCode);
    if (t.requestID) out.insert(QStringLiteral("request_id"), Json::uuidString(*t.requestID));
    return out;
}

OrderedValue ordered(const AppErrorReport::AppDetails& a) {
    return OrderedValue::object().insert(QStringLiteral("version"), a.version).insert(QStringLiteral("build"), a.build).insert(QStringLiteral("platform"), a.platform);
}

OrderedValue ordered(const AppErrorReport::SystemDetails& s) {
    return OrderedValue::object().insert(QStringLiteral("architecture"), s.architecture).insert(QStringLiteral("os_version"), s.osVersion);
}

OrderedValue ordered(const AppErrorReport::ContextDetails& c) {
    OrderedValue out = OrderedValue::object()
                           .insert(QStringLiteral("is_running"), c.isRunning)
                           .insert(QStringLiteral("is_outgoing_muted"), c.isOutgoingMuted)
                           .insert(QStringLiteral("queued_phrase_count"), c.queuedPhraseCount)
                           .insert(QStringLiteral("history_enabled"), c.historyEnabled)
                           .insert(QStringLiteral("audio_backend"), c.audioBackend);
    if (c.inputDeviceName) out.insert(QStringLiteral("input_device_name"), *c.inputDeviceName);
    if (c.outputDeviceName) out.insert(QStringLiteral("output_device_name"), *c.outputDeviceName);
    return out;
}

OrderedValue ordered(const AppErrorReport& r) {
    OrderedValue out = OrderedValue::object()
                           .insert(QStringLiteral("severity"), r.severity)
                           .insert(QStringLiteral("category"), r.category)
                           .insert(QStringLiteral("operation"), r.operation)
                           .insert(QStringLiteral("error"), ordered(r.error));
    if (r.transport) out.insert(QStringLiteral("transport"), ordered(*r.transport));
    out.insert(QStringLiteral("app"), ordered(r.app))
        .insert(QStringLiteral("system"), ordered(r.system))
        .insert(QStringLiteral("context"), ordered(r.context))
        .insert(QStringLiteral("report_id"), Json::uuidString(r.reportID))
        .insert(QStringLiteral("occurred_at"), OmbriISO8601::formatPlain(r.occurredAt));
    return out;
}

template <typename T>
QJsonObject sortedObject(const T& record) {
    // QJsonObject keeps its keys sorted, so the insertion order chosen above is lost here.
    return ordered(record).toJsonValue().toObject();
}

} // namespace

QJsonObject AppErrorReport::UnderlyingError::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::SourceError::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::ErrorDetails::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::TransportDetails::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::AppDetails::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::SystemDetails::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::ContextDetails::toJson() const { return sortedObject(*this); }
QJsonObject AppErrorReport::toJson() const { return sortedObject(*this); }

// Serialises the ordered value without passing through QJsonObject, which would sort the keys.
QByteArray AppErrorReport::encodedBody() const { return ordered(*this).compact(); }

} // namespace ombrelo
