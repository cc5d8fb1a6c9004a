#pragma once

#include "OmbreloCore/Backend/HttpTransport.h"

#include <QPointer>

class QNetworkAccessManager;

namespace ombrelo {

// The transport over Qt Network (HTTPS through OpenSSL). Use it on the thread that created it.
// The time-out counts from the last bytes moved, like an idle time-out; redirects are followed
// only to the same origin, so the bearer token never travels to another host.
class QtHttpTransport final : public HttpTransport {
public:
    QtHttpTransport();
    ~QtHttpTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancellation) override;

    // Answers larger than this fail with responseTooLarge.
    void setMaximumResponseBytes(qsizetype bytes) { m_maximumResponseBytes = bytes; }

private:
    QNetworkAccessManager* m_manager;
    qsizetype m_maximumResponseBytes = kMaximumResponseBytes;
};

} // namespace ombrelo
