#pragma once

#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <chrono>
#include <deque>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Posts accepted error reports one at a time, oldest first, each with the configuration and token
// it was accepted with. At most ten wait behind the one in flight; a failed post is logged and
// never repeated. Nothing is stored. Main thread.
class AppErrorReportDeliveryQueue : public std::enable_shared_from_this<AppErrorReportDeliveryQueue> {
public:
    static constexpr std::size_t kMaximumPendingReports = 10;
    static constexpr std::chrono::milliseconds kRequestTimeout{8'000};
    static constexpr std::chrono::milliseconds kResourceTimeout{10'000};

    struct PendingReport {
        AppErrorReport report;
        ServerConfiguration configuration;
        QString accessToken;
    };

    // The transport is the queue's own, used for nothing else.
    explicit AppErrorReportDeliveryQueue(std::shared_ptr<HttpTransport> transport);

    // Returns once the report is queued or dropped; the call that finds the queue idle runs the
    // delivery and returns when the queue has run empty.
    QCoro::Task<> enqueue(AppErrorReport report, ServerConfiguration configuration, QString accessToken);

    std::size_t pendingCount() const { return m_pendingReports.size(); }
    bool isDraining() const { return m_isDraining; }

private:
    QCoro::Task<> drain();

    std::shared_ptr<HttpTransport> m_transport;
    std::deque<PendingReport> m_pendingReports;
    bool m_isDraining = false;
};

} // namespace ombrelo
