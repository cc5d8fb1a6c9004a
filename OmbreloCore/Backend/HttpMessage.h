#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <optional>

namespace ombrelo {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Header names compare without regard to case.
std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name);

// One request as the backend clients build it.
struct HttpRequest {
    enum class CachePolicy { protocolDefault, reloadIgnoringLocalCache };

    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body; // absent: no body at all
    std::chrono::milliseconds timeout{60'000};
    CachePolicy cachePolicy = CachePolicy::protocolDefault;

    std::optional<QByteArray> header(const QByteArray& name) const { return findHeader(headers, name); }
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// One answer. A transport that got something other than an HTTP answer says so with isHttp false.
struct HttpResponse {
    bool isHttp = true;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const { return findHeader(headers, name); }
    bool isSuccess() const { return isHttp && status >= 200 && status <= 299; }
};

} // namespace ombrelo
