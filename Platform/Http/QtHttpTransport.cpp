#include "Platform/Http/QtHttpTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <mutex>
#include <qcoro/qcoronetworkreply.h>

namespace ombrelo {

namespace {

// Lets a cancellation on any thread reach the reply on its own thread, and only while it lives.
struct ReplyHandle {
    std::mutex mutex;
    QNetworkReply* reply = nullptr;
    bool cancelled = false;

    void abort() {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (reply) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    void detach() {
        std::lock_guard lock(mutex);
        reply = nullptr;
    }
};

QNetworkRequest makeRequest(const HttpRequest& request) {
    QNetworkRequest out(request.url);
    // Answers come uncompressed: small JSON gains nothing, and no compressed bomb gets inflated.
    out.setRawHeader("Accept-Encoding", "identity");
    for (const auto& [name, value] : request.headers) out.setRawHeader(name, value);
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (request.cachePolicy == HttpRequest::CachePolicy::reloadIgnoringLocalCache)
        out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return out;
}

} // namespace

QtHttpTransport::QtHttpTransport() : m_manager(new QNetworkAccessManager()) {}

QtHttpTransport::~QtHttpTransport() { delete m_manager; }

QCoro::Task<HttpResponse> QtHttpTransport::send(HttpRequest request, CancellationToken cancellation) {
    cancellation.throwIfCancelled();
    // A value with a line break would end its header and start another (a token from outside
    // could add headers of its own): such a request is never sent.
    for (const auto& [name, value] : request.headers) {
        if (name.contains('\r') || name.contains('\n') || name.contains('\0') || value.contains('\r') ||
            value.contains('\n') || value.contains('\0'))
            throw HttpTransportError(HttpTransportError::Case::failed, QStringLiteral("A request header holds a line break."));
    }
    const QNetworkRequest networkRequest = makeRequest(request);
    // A POST without a body still states its length (0): servers may otherwise wait for one.
    const bool framesEmptyBody = !request.body && (request.method == "POST" || request.method == "PUT" || request.method == "PATCH");
    QNetworkReply* reply = request.body || framesEmptyBody
                               ? m_manager->sendCustomRequest(networkRequest, request.method, request.body.value_or(QByteArray()))
                               : m_manager->sendCustomRequest(networkRequest, request.method);
    auto handle = std::make_shared<ReplyHandle>();
    handle->reply = reply;
    const CancellationRegistration registration = cancellation.onCancelled([handle] { handle->abort(); });

    bool timedOut = false;
    bool tooLarge = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(std::max<std::chrono::milliseconds>(request.timeout, std::chrono::milliseconds(1)));
    QObject::connect(&idle, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    const qsizetype limit = m_maximumResponseBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, [&idle, &tooLarge, reply, limit](qint64 received, qint64) {
        if (received > limit && !tooLarge) {
            tooLarge = true;
            reply->abort();
            return;
        }
        idle.start();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, [&idle](qint64, qint64) { idle.start(); });
    idle.start();

    co_await reply;
    idle.stop();
    handle->detach();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });

    bool cancelled = false;
    {
        std::lock_guard lock(handle->mutex);
        cancelled = handle->cancelled;
    }
    if (tooLarge) throw HttpTransportError(HttpTransportError::Case::responseTooLarge, QStringLiteral("The server's answer is too large."));
    if (timedOut) throw HttpTransportError(HttpTransportError::Case::timedOut, QStringLiteral("The request timed out."));
    if (cancelled || cancellation.isCancelled()) throw CancellationError();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Qt reports HTTP error statuses as errors 201-499; below that the exchange itself broke,
    // even when a status line arrived (a body cut off mid-way).
    const bool exchangeFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (!status.isValid() || exchangeFailed) {
        if (error == QNetworkReply::NoError) co_return HttpResponse{false, 0, {}, reply->readAll()};
        const bool unreachable = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError ||
                                 error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::NetworkSessionFailedError ||
                                 error == QNetworkReply::TemporaryNetworkFailureError || error == QNetworkReply::UnknownNetworkError;
        // Qt's text names the host or the TLS problem; it never holds request headers.
        throw HttpTransportError(unreachable ? HttpTransportError::Case::connectionFailed : HttpTransportError::Case::failed,
                                 QStringLiteral("The request failed: %1").arg(reply->errorString()));
    }
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    response.body = reply->readAll();
    if (response.body.size() > limit)
        throw HttpTransportError(HttpTransportError::Case::responseTooLarge, QStringLiteral("The server's answer is too large."));
    co_return response;
}

} // namespace ombrelo
