#pragma once

#include "OmbreloCore/Backend/AppUserReport.h"

#include <qcoro/qcorotask.h>

namespace ombrelo {

struct MainWindowContext;

// Sending the feedback form: one report to the backend, then the form reset with the result
// under it, or the failure under the form as the user left it.
namespace UserReportSubmission {

inline const QString kSignInAgain = QStringLiteral("Sign in again before sending feedback.");
inline const QString kFailurePrefix = QStringLiteral("Feedback failed: ");
inline const QString kFollowUpSubject = QStringLiteral("What should we improve?");
inline const QString kFollowUpResult =
    QStringLiteral("Sent. Thanks for the honest rating. If you have a moment, add private details below so we can improve it.");
inline const QString kReviewResult = QStringLiteral("Sent. Thanks for the review.");
inline const QString kFeedbackResult = QStringLiteral("Sent. Thanks for the feedback.");

// This machine as the report names it: the system's own version and the real architecture.
AppUserReport::SystemDetails systemDetails();

// Never throws: every outcome ends in the form's result line.
QCoro::Task<> submit(MainWindowContext& window);

} // namespace UserReportSubmission

} // namespace ombrelo
