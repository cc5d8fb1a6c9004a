/*
 * Passes error reports to the backend through a single loop. enqueue() appends a report and, if no
 * loop is running, becomes the loop by awaiting drain(); calls made meanwhile only append, and the
 * running loop picks their reports up. m_isDraining keeps a second loop from starting, so it is
 * set before the first suspension. There is no lock, which is why the calls must stay on one
 * thread.
 */
#include "OmbreloApp/Account/AppErrorReportDeliveryQueue.h"

#include "OmbreloCore/Backend/ServerAPIClient.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QTimer>

namespace ombrelo {

AppErrorReportDeliveryQueue::AppErrorReportDeliveryQueue(std::shared_ptr<HttpTransport> transport) : m_transport(std::move(transport)) {}

QCoro::Task<> AppErrorReportDeliveryQueue::enqueue(AppErrorReport report, ServerConfiguration configuration, QString accessToken) {
    // Counts the waiting reports only: with one in flight and ten waiting, the twelfth is dropped
    // here and the queued ones stay.
    if (m_pendingReports.size() >= kMaximumPendingReports) {
        Log::event(QStringLiteral("error_report_dropped"),
                   {{QStringLiteral("category"), "ErrorReporter"},
                    {QStringLiteral("message"), "Error report delivery queue is full; dropping excess report."}},
                   Log::Priority::notice);
        co_return;
    }
    m_pendingReports.push_back(PendingReport{std::move(report), std::move(configuration), std::move(accessToken)});
    if (m_isDraining) co_return;
    m_isDraining = true;
    co_await drain();
}

QCoro::Task<> AppErrorReportDeliveryQueue::drain() {
    const auto self = shared_from_this(); // the loop keeps the queue alive until it runs empty
    while (!m_pendingReports.empty()) {
        // Taken off before it is sent: the report in flight does not count against the bound.
        PendingReport next = std::move(m_pendingReports.front());
        m_pendingReports.pop_front();
        ServerAPIClient client(next.configuration, next.accessToken, m_transport, kRequestTimeout);
        // However the exchange goes, it ends within the resource time.
        const CancellationToken deadline;
        // Two limits apply: the client gets 8 s as its request timeout, and this timer cancels the
        // exchange after 10 s. Being local to the iteration, the timer cannot fire into the next
        // report.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [deadline] { deadline.cancel(); });
        timer.start(kResourceTimeout);
        // Caught inside the loop, so one failed post does not keep the rest from being sent.
        try {
            co_await client.submitErrorReport(next.report, deadline);
        } catch (const std::exception& error) {
            Log::error(QStringLiteral("error_report_delivery_failed"),
                       {{QStringLiteral("category"), "ErrorReporter"},
                        {QStringLiteral("message"), QStringLiteral("Error report delivery failed: ") +
                                                        ErrorRedaction::redactAndCap(describeError(error), 500)}});
        }
    }
    // Nothing suspends between the last check of the deque and this line, so no report can slip in
    // unseen.
    m_isDraining = false;
}

} // namespace ombrelo
