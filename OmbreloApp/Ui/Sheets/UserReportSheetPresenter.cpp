/*
 * Turns the feedback form into the complete set of texts, flags and button states that the sheet
 * shows. present works from its two arguments alone and keeps nothing between calls. The category
 * decides most of the view: a review gets the rating card, other feedback the subject block. Send
 * is enabled through isFormValid, which leaves the decision to AppUserReport.
 */
#include "OmbreloApp/Ui/Sheets/UserReportSheetPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloCore/Backend/AppUserReport.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo::UserReportSheetPresenter {

namespace {

// The titles stay in English because present uses them to look up the localized text.
QString categoryTitle(UserReportCategory category) {
    switch (category) {
    case UserReportCategory::review: return QStringLiteral("Review");
    case UserReportCategory::general: return QStringLiteral("General feedback");
    case UserReportCategory::bug: return QStringLiteral("Bug report");
    case UserReportCategory::quality: return QStringLiteral("Translation quality");
    case UserReportCategory::feature: return QStringLiteral("Feature request");
    }
    return {};
}

} // namespace

bool isFormValid(const UserReportForm& form) { return AppUserReport::isComplete(toWire(form.category), form.rating, form.subject, form.message); }

UserReportSheetView present(const UserReportForm& form, const InterfaceLanguageManager& language) {
    const auto text = [&language](const char* english) { return language.localized(QString::fromUtf8(english)); };
    const bool isReview = form.category == UserReportCategory::review;
    UserReportSheetView view;
    view.categoryLabel = text("Feedback type");
    // selectedCategory is an index into this list, so the picker rows must keep its order. A
    // category missing from the list would leave the index at 0.
    for (std::size_t i = 0; i < kAllUserReportCategories.size(); ++i) {
        const UserReportCategory category = kAllUserReportCategories[i];
        view.categories.push_back({category, language.localized(categoryTitle(category))});
        if (category == form.category) view.selectedCategory = static_cast<int>(i);
    }
    view.inputsEnabled = !form.isSubmitting;

    view.showsRatingCard = isReview;
    view.ratingHeading = text("Your rating");
    for (int value = 1; value <= 5; ++value) {
        UserReportSheetView::Star& star = view.stars[static_cast<std::size_t>(value - 1)];
        // With a rating of 3, values 1 to 3 are "starred" and 4 and 5 are "non-starred".
        star.symbol = value <= form.rating ? QStringLiteral("starred") : QStringLiteral("non-starred");
        star.accessibleName = language.localizedCount(value, QStringLiteral("%lld star"), QStringLiteral("%lld stars"));
    }
    view.ratingCaption = language.localizedFormat(QStringLiteral("%lld out of 5"), {qint64(form.rating)});
    view.consentTitle = text("Allow this review to appear publicly after moderation");
    view.consentCaption = text("Your feedback is sent to the team either way. Public display is optional and can be approved only by an admin.");
    // Consent is true by default, so the category has to be tested too, or the name field would
    // show for other feedback.
    view.showsReviewerName = isReview && form.publicReviewConsent;
    view.reviewerNamePlaceholder = text("Public display name");

    view.showsSubject = !isReview;
    view.subjectHeading = text("Subject");
    view.subjectPlaceholder = text("Short title");

    view.messageHeading = isReview ? text("Review (optional)") : text("Details");
    // Trimming means that a message of only spaces or line breaks still counts as no text.
    if (isReview && Text::trimmed(form.message).isEmpty())
        view.messagePlaceholder = text("Optional: write a few words about your experience if you want.");

    // The success texts of UserReportSubmission begin with "Sent", while kSignInAgain and
    // kFailurePrefix do not. A success text reworded without that beginning would be shown as a
    // failure.
    if (form.submissionMessage) {
        view.result = L10n::userFacing(*form.submissionMessage);
        // The colour follows the stored English text, not its translation.
        view.resultIsSuccess = form.submissionMessage->startsWith(QStringLiteral("Sent"));
    }

    view.cancel.title = text("Cancel");
    view.cancel.isEnabled = !form.isSubmitting;
    // A valid form is not enough while a report is under way, because submit starts without
    // looking at the flag.
    view.send.isEnabled = !form.isSubmitting && isFormValid(form);
    if (form.isSubmitting) {
        view.send.title = text("Sending...");
        view.send.showsProgress = true;
    } else {
        view.send.title = isReview ? text("Send review") : text("Send feedback");
        view.send.symbol = QStringLiteral("mail-send");
    }
    return view;
}

} // namespace ombrelo::UserReportSheetPresenter
