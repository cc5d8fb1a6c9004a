#pragma once

#include "OmbreloCore/Backend/HttpMessage.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/CancellationToken.h"

#include <qcoro/qcorotask.h>

namespace ombrelo {

// A failure of the exchange itself: no answer arrived. Messages never hold headers or bodies.
class HttpTransportError : public AppError {
public:
    enum class Case { timedOut, connectionFailed, responseTooLarge, failed };
    HttpTransportError(Case kase, QString message);
    Case kind() const noexcept { return m_case; }

private:
    Case m_case;
};

// Carries backend requests. One send is one exchange: no retries, no redirects to other origins.
// Cancelling the token aborts the running request; send then throws CancellationError.
class HttpTransport {
public:
    static constexpr qsizetype kMaximumResponseBytes = 64 * 1024 * 1024;

    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancellation) = 0;
};

} // namespace ombrelo
