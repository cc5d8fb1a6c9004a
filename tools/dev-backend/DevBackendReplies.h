/*
 * Turns requests into Qt values and writes the answers as compact JSON. The two require functions
 * also write the error answer when a check fails, and report that with false or an empty optional;
 * the handler must then return at once. They keep no state, so handlers may call them with or
 * without a lock held.
 */
#pragma once

// The request and answer helpers every route of the backend shares.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <httplib.h>
#include <optional>
#include <string>

namespace ombrelo::devbackend {

inline constexpr const char* kJson = "application/json";

// The size is passed along, so a zero byte inside the string doesn't end it early.
inline QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string bytes(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

inline void sendJson(httplib::Response& res, int status, const QJsonObject& body) {
    res.status = status;
    res.set_content(bytes(QJsonDocument(body).toJson(QJsonDocument::Compact)), kJson);
}

// The code sits inside "error" while the message stands beside it at the top level:
// {"error":{"code":"unauthorized"},"message":"Sign in to continue."}.
inline void sendError(httplib::Response& res, int status, const QString& code, const QString& message) {
    sendJson(res, status, QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}}},
                                      {QStringLiteral("message"), message}});
}

// An empty body, a syntax error and a top-level array all give nullopt; the caller can't tell them
// apart.
inline std::optional<QJsonObject> bodyObject(const httplib::Request& req) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// The body, with the listed keys present as strings (and booleans), or a 400 already sent.
inline std::optional<QJsonObject> requireBody(const httplib::Request& req, httplib::Response& res, const QStringList& strings,
                                       const QStringList& booleans = {}) {
    auto body = bodyObject(req);
    if (!body) {
        sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("The body must be a JSON object."));
        return std::nullopt;
    }
    for (const QString& key : strings) {
        // A missing key reads as undefined and fails as well. An empty string passes. The first
        // key that fails decides the message.
        if (!body->value(key).isString()) {
            sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"%1\" must be a string.").arg(key));
            return std::nullopt;
        }
    }
    for (const QString& key : booleans) {
        if (!body->value(key).isBool()) {
            sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"%1\" must be a Boolean.").arg(key));
            return std::nullopt;
        }
    }
    // Checked whenever the key is present, even if the caller didn't list it. A number or null
    // converts to an empty string, which doesn't parse, and gets the same 400.
    if (body->contains(QStringLiteral("request_id")) && QUuid::fromString(body->value(QStringLiteral("request_id")).toString()).isNull()) {
        sendError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("\"request_id\" must be a UUID."));
        return std::nullopt;
    }
    return body;
}

inline bool requireBearer(const httplib::Request& req, httplib::Response& res) {
    const std::string header = req.get_header_value("Authorization");
    // rfind with position 0 tests the prefix only, and is case-sensitive. The prefix has 7
    // characters, so at least one must follow: "Bearer x" passes, a bare "Bearer " gets the 401.
    if (header.rfind("Bearer ", 0) == 0 && header.size() > 7) return true;
    sendError(res, 401, QStringLiteral("unauthorized"), QStringLiteral("Sign in to continue."));
    return false;
}

} // namespace ombrelo::devbackend
