/*
 * Sends the feedback form as one report and writes the outcome back into the window's state.
 * submit needs an access token and a report with subject and message before it raises the
 * submitting flag and awaits the backend. A failure keeps the fields and adds an error text, while
 * success resets them and may prepare a follow-up. Both endings of the request lower the flag.
 */
#include "OmbreloApp/Ui/Sheets/UserReportSubmission.h"

#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerAPIClient.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/Text.h"


namespace ombrelo::UserReportSubmission {

namespace {

// No transport to the backend was given to the program.
class FeedbackTransportMissing final : public AppError {
public:
    // Thrown inside submit's try block, so this text reaches the user after kFailurePrefix like
    // that of a failed request.
    FeedbackTransportMissing()
        : AppError(QStringLiteral("dev.ombrelo.feedback"), 1001, QStringLiteral("The backend cannot be reached from this build.")) {}
};

} // namespace

AppUserReport::SystemDetails systemDetails() {
    const AppErrorReport::SystemDetails system = AppErrorReporter::currentSystemDetails();
    return AppUserReport::SystemDetails{system.osVersion, system.architecture};
}

QCoro::Task<> submit(MainWindowContext& window) {
    MainWindowState& s = window.state;
    const std::optional<QString> token = window.account.accessToken();
    if (!token) {
        s.userReportSubmissionMessage = kSignInAgain;
        co_return;
    }
    // Category, rating and ownTextEmpty are fixed before the request, so the steps after it go by
    // what was sent and not by what the state holds by then.
    const UserReportCategory category = s.userReportCategory();
    const bool isReview = category == UserReportCategory::review;
    const int rating = s.userReportRating();
    const bool ownTextEmpty = Text::trimmed(s.userReportMessage()).isEmpty();
    TranslatorViewModel& viewModel = window.viewModel;
    const ViewModelServices& services = viewModel.services();
    AppUserReport report = AppUserReport::fromFeedback(toWire(category), rating, s.userReportSubject(), s.userReportMessage(),
                                                       s.userReportPublicReviewConsent(), s.userReportPublicReviewerName(),
                                                       AppUserReport::appDetails(services.bundleInfo.values()), systemDetails(),
                                                       viewModel.reports().appUserReportContext());
    // Leaving here, before the flag is raised, means there is nothing to undo.
    if (report.subject.isEmpty() || report.message.isEmpty()) co_return;

    s.isSubmittingUserReport = true;
    // The window's state outlives every sheet; the request may end after the sheet closed.
    const OwnerGuard guard = s.guard();
    // The exception is only kept in the handler, so a bad configuration, a missing transport and a
    // failed request all end in the one block below.
    std::exception_ptr failure;
    try {
        const ServerConfiguration configuration = ServerConfiguration::fromRuntime(services.environment, services.bundleInfo.values());
        if (!services.httpTransport) throw FeedbackTransportMissing();
        ServerAPIClient client(configuration, *token, services.httpTransport);
        QCoro::Task<> sending = client.submitUserReport(std::move(report));
        co_await guard(std::move(sending));
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (failure) {
        s.userReportSubmissionMessage = kFailurePrefix + describeError(failure);
        s.isSubmittingUserReport = false;
        co_return;
    }

    // Read after the request, since the account may have changed while it ran. Without a user no
    // review is recorded and the reviewer name is emptied.
    const std::optional<AuthenticatedUser>& user = window.account.user();
    if (isReview && user) {
        if (window.userDefaults)
            ReviewPromptTracker::recordSubmittedReview(rating, user->id, ReportContexts::currentAppShortVersion(services.bundleInfo),
                                                       *window.userDefaults);
        s.userReportWasAutoPresented = false;
    }
    // A review of 3 stars with a blank message gives a follow-up: the form returns as general
    // feedback with kFollowUpSubject filled in and the details empty. With 4 stars, or with any
    // text of the user's own, the subject is emptied instead.
    const bool followUp = isReview && rating < 4 && ownTextEmpty;
    s.userReportSubject = followUp ? kFollowUpSubject : QString();
    s.userReportMessage = QString();
    // The follow-up depends on this change as well, because the sheet hides the subject for a
    // review.
    s.userReportCategory = UserReportCategory::general;
    s.userReportRating = 5;
    s.userReportPublicReviewConsent = true;
    s.userReportPublicReviewerName = user ? user->name : QString();
    s.userReportSubmissionMessage = followUp ? kFollowUpResult : isReview ? kReviewResult : kFeedbackResult;
    s.isSubmittingUserReport = false;
}

} // namespace ombrelo::UserReportSubmission
