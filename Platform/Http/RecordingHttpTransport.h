#pragma once

#include "OmbreloCore/Backend/HttpTransport.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrelo {

// In-process transport for unit tests: records every request and answers from a script.
class RecordingHttpTransport final : public HttpTransport {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    RecordingHttpTransport();
    ~RecordingHttpTransport() override;

    // Answers in order; after the script runs out the handler (if any) answers, else a 500.
    void enqueue(HttpResponse response);
    void enqueue(int status, QByteArray body, HttpHeaders headers = {});
    void enqueueFailure(std::exception_ptr error);
    void setHandler(Handler handler);
    // While holding, sends wait until release() or their cancellation.
    void setHolding(bool holding);
    void release();

    std::vector<HttpRequest> requests() const;
    std::size_t pendingCount() const;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancellation) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ombrelo
