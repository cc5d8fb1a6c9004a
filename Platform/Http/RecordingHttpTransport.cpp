/*
 * Answers HTTP requests from a script instead of the network and records them. send() notes the
 * request, waits at a gate while holding is on, then takes the next scripted answer, else the
 * handler's, else an empty 500. One mutex guards the shared state, and a coroutine in flight keeps
 * its own reference to it, so it can finish after the transport is gone.
 */
#include "Platform/Http/RecordingHttpTransport.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <variant>

namespace ombrelo {

struct RecordingHttpTransport::State {
    mutable std::mutex mutex;
    std::vector<HttpRequest> requests;
    std::deque<std::variant<HttpResponse, std::exception_ptr>> script;
    Handler handler;
    bool holding = false;
    std::vector<std::shared_ptr<QPromise<void>>> waiting;
};

RecordingHttpTransport::RecordingHttpTransport() : m_state(std::make_shared<State>()) {}

RecordingHttpTransport::~RecordingHttpTransport() { release(); }

void RecordingHttpTransport::enqueue(HttpResponse response) {
    std::lock_guard lock(m_state->mutex);
    m_state->script.emplace_back(std::move(response));
}

void RecordingHttpTransport::enqueue(int status, QByteArray body, HttpHeaders headers) {
    enqueue(HttpResponse{true, status, std::move(headers), std::move(body)});
}

void RecordingHttpTransport::enqueueFailure(std::exception_ptr error) {
    std::lock_guard lock(m_state->mutex);
    m_state->script.emplace_back(std::move(error));
}

void RecordingHttpTransport::setHandler(Handler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

void RecordingHttpTransport::setHolding(bool holding) {
    std::lock_guard lock(m_state->mutex);
    // Switching holding off here lets new requests through but leaves the waiting ones at their
    // gates; release() opens those.
    m_state->holding = holding;
}

void RecordingHttpTransport::release() {
    std::vector<std::shared_ptr<QPromise<void>>> waiting;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holding = false;
        waiting.swap(m_state->waiting);
    }
    // Finished outside the lock, because the requests that go on take the same mutex.
    for (auto& promise : waiting) promise->finish();
}

std::vector<HttpRequest> RecordingHttpTransport::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::size_t RecordingHttpTransport::pendingCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting.size();
}

QCoro::Task<HttpResponse> RecordingHttpTransport::send(HttpRequest request, CancellationToken cancellation) {
    cancellation.throwIfCancelled();
    auto state = m_state;
    std::shared_ptr<QPromise<void>> gate;
    {
        std::lock_guard lock(state->mutex);
        state->requests.push_back(request);
        if (state->holding) {
            gate = std::make_shared<QPromise<void>>();
            gate->start();
            state->waiting.push_back(gate);
        }
    }
    if (gate) {
        std::weak_ptr<QPromise<void>> weakGate = gate;
        // Cancellation opens the gate too; throwIfCancelled() below then ends the request before
        // it uses up a scripted answer.
        const CancellationRegistration registration = cancellation.onCancelled([weakGate] {
            if (auto g = weakGate.lock()) g->finish();
        });
        QFuture<void> future = gate->future();
        co_await future;
        {
            std::lock_guard lock(state->mutex);
            // After release() the list no longer holds this gate; after a cancellation it still
            // does, and pendingCount() would go on counting it.
            std::erase(state->waiting, gate);
        }
        cancellation.throwIfCancelled();
    }
    // With 200 and 404 enqueued and no handler, three requests get 200, 404 and 500. The choice
    // falls after the gate, so answers enqueued during the wait still count.
    std::variant<HttpResponse, std::exception_ptr> answer = HttpResponse{true, 500, {}, {}};
    Handler handler;
    {
        std::lock_guard lock(state->mutex);
        if (!state->script.empty()) {
            answer = std::move(state->script.front());
            state->script.pop_front();
        } else {
            handler = state->handler;
        }
    }
    // Called without the lock, so the handler may itself use enqueue() or requests().
    if (handler) answer = handler(request);
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
    co_return std::get<HttpResponse>(std::move(answer));
}

} // namespace ombrelo
