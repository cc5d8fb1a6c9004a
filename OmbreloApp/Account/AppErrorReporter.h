#pragma once

#include "OmbreloApp/Account/AppErrorReportDeliveryQueue.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QHash>
#include <QJsonObject>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// The area a failure belongs to, as written into a report.
enum class AppErrorCategory { audio, network, server, speech, summary, translation };
QString toWire(AppErrorCategory category);

enum class AppErrorSeverity { warning, error };
QString toWire(AppErrorSeverity severity);

// Decides which failures the backend hears about and sends each as a privacy-safe report: expected
// failures are left out, a repeat within a minute is dropped, at most ten reports go out in any
// minute, and every text is redacted. Reports only while someone is signed in. Nothing is stored.
// Main thread.
class AppErrorReporter {
public:
    static constexpr std::chrono::seconds kDuplicateWindow{60};
    static constexpr std::size_t kMaximumReportsPerWindow = 10;
    static constexpr std::size_t kMaximumSourceErrors = 5;
    static inline const QString kDetailsDisabledMessage = QStringLiteral("Detailed error diagnostics are disabled by the user.");

    struct Dependencies {
        std::shared_ptr<AppErrorReportDeliveryQueue> deliveryQueue;
        // The bearer token of the signed-in user; none while nobody is signed in.
        std::function<std::optional<QString>()> accessToken = &signedInAccessToken;
        std::shared_ptr<Clock> clock = Clock::system();
        std::function<QHash<QString, QString>()> environment = &processEnvironment;
        std::function<QJsonObject()> bundleInfo = &mainBundleInfo;
        std::function<AppErrorReport::SystemDetails()> systemDetails = &currentSystemDetails;
    };

    explicit AppErrorReporter(Dependencies dependencies);

    static AppErrorReporter& shared(); // throws std::logic_error before the composition root installs one
    static AppErrorReporter* sharedIfInstalled();
    static std::unique_ptr<AppErrorReporter> replaceShared(std::unique_ptr<AppErrorReporter> reporter);

    // Never throws, never waits: an accepted report is handed to the delivery queue on the event loop.
    void submit(const std::exception& error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity,
                bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context);
    void submit(std::exception_ptr error, const QString& operation, AppErrorCategory category, AppErrorSeverity severity,
                bool includesDetailedDiagnostics, const AppErrorReport::ContextDetails& context);

    // The filter: false for failures that are expected or already known to the backend.
    static bool shouldSubmit(const std::exception& error);
    static std::optional<AppErrorReport::TransportDetails> transportDetails(const std::exception& error, bool includesDetailedDiagnostics);
    static std::vector<AppErrorReport::SourceError> sourceErrors(const std::exception& error);
    static QString privacySafeMessage(const std::exception& error);

    // "linux"-side facts: the operating system's description and the machine's architecture (uname).
    static AppErrorReport::SystemDetails currentSystemDetails();
    static std::optional<QString> signedInAccessToken();
    static QHash<QString, QString> processEnvironment();
    static QJsonObject mainBundleInfo();

private:
    AppErrorReport::ErrorDetails errorDetails(const std::exception& error, const std::vector<AppErrorReport::SourceError>& sources,
                                              const QString& domain, qint64 code, bool includesDetailedDiagnostics,
                                              const QString& accessToken) const;

    Dependencies m_dependencies;
    std::map<QString, std::chrono::nanoseconds> m_recentSignatures; // when each was last accepted (monotonic)
    std::deque<std::chrono::nanoseconds> m_recentSubmissionDates;    // oldest first
};

} // namespace ombrelo
