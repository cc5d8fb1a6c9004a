/*
 * Tests the user report form in three layers. The presenter tests turn a UserReportForm into a
 * view and check validity and texts. The submission tests fill the state, run
 * UserReportSubmission::submit against a scripted HTTP transport, and read back both the JSON sent
 * and the state left behind. The last tests drive the real sheet with key presses and clicks, so
 * typed text goes through the state into a request and the result returns to the widgets.
 */
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Ui/Sheets/UserReportSheet.h"
#include "OmbreloApp/Ui/Sheets/UserReportSubmission.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/utsname.h>

using namespace ombrelo;

namespace {

// Shares one scripted account between the tests. It starts signed out, so a test that expects a
// report to be sent must call account.signedIn() first.
class UserReportSheetTest : public ::testing::Test, public test::WindowFixture {
protected:
    UserReportSheetTest() {
        ViewModelServices& services = vm.viewModel->services();
        // Both settings must be in place before the first submit: the transport records requests
        // instead of using the network, and the base URL gives them a host.
        services.httpTransport = account.http;
        services.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("https://api.test.example"));
        // The default reply is a created report; a test that needs a failure sets another answer
        // for the same path.
        account.answer(QStringLiteral("/api/v1/reports"), 201, R"({"report_id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff"})");
    }
    // Runs the submission to its end and then drains the event loop, so the state can be checked
    // right after the call.
    void send() {
        test::run(UserReportSubmission::submit(*context));
        test::runUntilIdle();
    }
    std::vector<QJsonObject> sentReports() const {
        std::vector<QJsonObject> out;
        // A request without a body, or with one that isn't JSON, becomes an empty object, so it
        // still counts as a sent report but fails the field checks.
        for (const HttpRequest& request : account.requests(QStringLiteral("/api/v1/reports")))
            out.push_back(QJsonDocument::fromJson(request.body.value_or(QByteArray())).object());
        return out;
    }
    // Writes the state directly, skipping the widgets. Subject, reviewer name and consent keep
    // their earlier values.
    void review(int rating, const QString& text) {
        state->userReportCategory = UserReportCategory::review;
        state->userReportRating = rating;
        state->userReportMessage = text;
    }
};

// The rating defaults to 5 so that cases about other categories needn't name it.
UserReportForm feedback(UserReportCategory category, const QString& subject, const QString& message, int rating = 5) {
    UserReportForm form;
    form.category = category;
    form.subject = subject;
    form.message = message;
    form.rating = rating;
    return form;
}

} // namespace

TEST(UserReportSheetPresenterTest, SendNeedsARatingForAReviewAndASubjectAndDetailsOtherwise) {
    struct Case {
        UserReportForm form;
        bool valid;
    };
    // Ratings 1 to 5 pass, 0 and 6 don't. Other categories are measured after trimming: "  Cr  "
    // counts as 2 and is too short, " 123456789 \n" counts as 9 and fails, while 10 digits pass.
    // In the last row the subject is three letters as a reader sees them, two with combining
    // accents, and the message is ten flags, each made of four UTF-16 units.
    const Case cases[] = {
        {feedback(UserReportCategory::review, {}, {}, 1), true},
        {feedback(UserReportCategory::review, {}, {}, 0), false},
        {feedback(UserReportCategory::review, {}, {}, 6), false},
        {feedback(UserReportCategory::bug, QStringLiteral("Crash"), QStringLiteral("It crashed on start")), true},
        {feedback(UserReportCategory::bug, QStringLiteral("  Cr  "), QStringLiteral("It crashed on start")), false},
        {feedback(UserReportCategory::feature, QStringLiteral("Idea"), QStringLiteral(" 123456789 \n")), false},
        {feedback(UserReportCategory::quality, QStringLiteral("Tone"), QStringLiteral("1234567890")), true},
        {feedback(UserReportCategory::general, QStringLiteral("é\u0301e\u0301e"), QStringLiteral("🇻🇳🇻🇳🇻🇳🇻🇳🇻🇳🇻🇳🇻🇳🇻🇳🇻🇳🇻🇳")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toWire(c.form.category).toStdString() + " " + c.form.subject.toStdString());
        EXPECT_EQ(UserReportSheetPresenter::isFormValid(c.form), c.valid);
        // The Send button must agree with isFormValid, so a form that can't be sent never offers
        // an enabled button.
        EXPECT_EQ(UserReportSheetPresenter::present(c.form, InterfaceLanguageManager::shared()).send.isEnabled, c.valid);
    }
}

TEST(UserReportSheetPresenterTest, TheFormShowsTheRatingCardOrTheSubjectAndItsResultByTheStoredText) {
    UserReportForm form = feedback(UserReportCategory::review, {}, {}, 3);
    UserReportSheetView view = UserReportSheetPresenter::present(form, InterfaceLanguageManager::shared());
    EXPECT_TRUE(view.showsRatingCard);
    EXPECT_FALSE(view.showsSubject);
    EXPECT_TRUE(view.showsReviewerName);
    // The stars are indexed from 0, so a rating of 3 fills indexes 0 to 2 and index 3 is the first
    // empty one.
    EXPECT_EQ(view.stars[2].symbol, QStringLiteral("starred"));
    EXPECT_EQ(view.stars[3].symbol, QStringLiteral("non-starred"));
    EXPECT_EQ(view.stars[0].accessibleName, QStringLiteral("1 star"));
    EXPECT_EQ(view.stars[4].accessibleName, QStringLiteral("5 stars"));
    EXPECT_EQ(view.ratingCaption, QStringLiteral("3 out of 5"));
    EXPECT_EQ(view.messageHeading, QStringLiteral("Review (optional)"));
    EXPECT_EQ(view.messagePlaceholder, QStringLiteral("Optional: write a few words about your experience if you want."));
    EXPECT_EQ(view.send.title, QStringLiteral("Send review"));
    EXPECT_EQ(view.categories.size(), 5u);
    EXPECT_EQ(view.categories[0].title, QStringLiteral("Review"));
    EXPECT_EQ(view.selectedCategory, 0);

    // The placeholder goes away once the message holds text, even when it begins with blanks and a
    // line break.
    form.message = QStringLiteral(" \n x");
    // The name field belongs to a public review, so without consent it is hidden although the
    // category is still a review.
    form.publicReviewConsent = false;
    view = UserReportSheetPresenter::present(form, InterfaceLanguageManager::shared());
    EXPECT_FALSE(view.messagePlaceholder);
    EXPECT_FALSE(view.showsReviewerName);

    form = feedback(UserReportCategory::bug, {}, {});
    // While a report is on its way the inputs and Cancel are off, and Send changes its title and
    // shows progress.
    form.isSubmitting = true;
    form.submissionMessage = QStringLiteral("Feedback failed: Sent nothing");
    view = UserReportSheetPresenter::present(form, InterfaceLanguageManager::shared());
    EXPECT_FALSE(view.showsRatingCard);
    EXPECT_TRUE(view.showsSubject);
    EXPECT_EQ(view.messageHeading, QStringLiteral("Details"));
    EXPECT_FALSE(view.inputsEnabled);
    EXPECT_FALSE(view.cancel.isEnabled);
    EXPECT_EQ(view.send.title, QStringLiteral("Sending..."));
    EXPECT_TRUE(view.send.showsProgress);
    EXPECT_FALSE(view.resultIsSuccess);
    // Success isn't a separate flag in the form: the presenter recognises it by the stored
    // message. The failure text above gives false, and this constant gives true with nothing else
    // changed. A reworded result text must therefore go through the constant.
    form.submissionMessage = UserReportSubmission::kFeedbackResult;
    EXPECT_TRUE(UserReportSheetPresenter::present(form, InterfaceLanguageManager::shared()).resultIsSuccess);
}

TEST_F(UserReportSheetTest, ALowReviewWithoutTextIsSentAsItsRatingAndTurnsTheFormIntoAPrivateFollowUp) {
    account.signedIn();
    // Three blanks count as no text, so the message sent is made from the rating alone: "Rated 2
    // out of 5."
    review(2, QStringLiteral("   "));
    send();
    const std::vector<QJsonObject> reports = sentReports();
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject report = reports.front();
    EXPECT_EQ(report[QStringLiteral("category")].toString(), QStringLiteral("review"));
    EXPECT_EQ(report[QStringLiteral("subject")].toString(), QStringLiteral("App review (2 out of 5)"));
    EXPECT_EQ(report[QStringLiteral("message")].toString(), QStringLiteral("Rated 2 out of 5."));
    EXPECT_EQ(report[QStringLiteral("rating")].toInt(), 2);
    // The machine that sent it, not another platform's.
    struct utsname names {};
    // The expected architecture comes from the running kernel, so the test holds on any machine it
    // is built for.
    ASSERT_EQ(::uname(&names), 0);
    const QJsonObject system = report[QStringLiteral("system")].toObject();
    EXPECT_EQ(system[QStringLiteral("architecture")].toString(), QString::fromUtf8(names.machine));
    EXPECT_FALSE(system[QStringLiteral("os_version")].toString().isEmpty());
    EXPECT_EQ(account.requests(QStringLiteral("/api/v1/reports")).front().header("Authorization"),
              QByteArray("Bearer ") + test::AccountHarness::kStoredToken.toUtf8());

    // A rating of 2 turns the form into a general report with a ready subject and an empty
    // message, so the user can go on to explain. The rating itself has already been sent by then.
    EXPECT_EQ(state->userReportCategory(), UserReportCategory::general);
    EXPECT_EQ(state->userReportSubject(), QStringLiteral("What should we improve?"));
    EXPECT_EQ(state->userReportMessage(), QString());
    EXPECT_EQ(state->userReportPublicReviewerName(), QStringLiteral("Ada"));
    // The follow-up has its own result text, different from the one a high rating gets.
    EXPECT_EQ(state->userReportSubmissionMessage(), UserReportSubmission::kFollowUpResult);
    EXPECT_FALSE(state->isSubmittingUserReport());
    // The submitted review is also remembered in the defaults, outside the form's state, so it
    // outlasts the form being reset.
    EXPECT_TRUE(ReviewPromptTracker::hasSubmittedReview(7, *vm.defaults));
}

TEST_F(UserReportSheetTest, AShortReviewGetsItsRatingAppendedAndFeedbackIsCutToItsLimits) {
    account.signedIn();
    review(5, QStringLiteral("Great"));
    send();
    // The five letters of "Great" are kept, and the rating follows after a blank line.
    EXPECT_EQ(sentReports().back()[QStringLiteral("message")].toString(), QStringLiteral("Great\n\nRated 5 out of 5."));
    EXPECT_EQ(state->userReportSubmissionMessage(), UserReportSubmission::kReviewResult);
    // A rating of 5 leads to no follow-up, so the subject stays empty.
    EXPECT_EQ(state->userReportSubject(), QString());

    state->userReportCategory = UserReportCategory::bug;
    // 300 characters go in and 180 come out; the subject is cut rather than refused.
    state->userReportSubject = QString(300, u's');
    state->userReportMessage = QStringLiteral("It stops after a minute.");
    // The name is filled in here to show that it stays out of the report when the category is a
    // bug, just like the rating and the consent.
    state->userReportPublicReviewerName = QString(100, u'n');
    send();
    const QJsonObject report = sentReports().back();
    EXPECT_EQ(report[QStringLiteral("subject")].toString(), QString(180, u's'));
    EXPECT_FALSE(report.contains(QStringLiteral("rating")));
    EXPECT_FALSE(report.contains(QStringLiteral("public_review_consent")));
    EXPECT_FALSE(report.contains(QStringLiteral("public_reviewer_name")));
    EXPECT_EQ(state->userReportSubmissionMessage(), UserReportSubmission::kFeedbackResult);
}

TEST_F(UserReportSheetTest, WithoutASignInOrWhenTheBackendFailsTheFormKeepsWhatWasTyped) {
    review(4, QStringLiteral("Nice app overall"));
    // Without a sign-in the submission ends before a request is made, sets its message and clears
    // the submitting flag, so the user can try again.
    send();
    EXPECT_EQ(state->userReportSubmissionMessage(), UserReportSubmission::kSignInAgain);
    EXPECT_TRUE(sentReports().empty());
    EXPECT_FALSE(state->isSubmittingUserReport());

    account.signedIn();
    // Replaces the fixture's 201 reply. The second send uses the form as the first attempt left
    // it, with nothing typed again.
    account.answer(QStringLiteral("/api/v1/reports"), 500, R"({"error":"broken"})");
    send();
    // The message is optional, so it must be known to exist before the next line dereferences it.
    ASSERT_TRUE(state->userReportSubmissionMessage());
    EXPECT_TRUE(state->userReportSubmissionMessage()->startsWith(UserReportSubmission::kFailurePrefix));
    EXPECT_EQ(state->userReportCategory(), UserReportCategory::review);
    // The text and category are cleared or changed after a success only; a failure leaves them for
    // another attempt.
    EXPECT_EQ(state->userReportMessage(), QStringLiteral("Nice app overall"));
    EXPECT_FALSE(state->isSubmittingUserReport());
}

TEST_F(UserReportSheetTest, TheSheetSendsWhatTheUserTypesAndLocksTheFormWhileSending) {
    account.signedIn();
    UserReportSheet sheet(*context, SheetEnvironment{InterfaceLanguageManager::shared(), [this] { state->isUserReportPresented = false; }});
    sheet.show();
    // The subject shows at once, so the state's starting category is not a review.
    EXPECT_TRUE(sheet.subjectField()->isVisible());
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    QTest::keyClicks(sheet.subjectField(), QStringLiteral("Echo"));
    QTest::keyClicks(sheet.messageEditor(), QStringLiteral("I hear myself twice."));
    // Read without running the event loop first: each key press must reach the state immediately.
    EXPECT_EQ(state->userReportSubject(), QStringLiteral("Echo"));
    EXPECT_EQ(state->userReportMessage(), QStringLiteral("I hear myself twice."));
    ASSERT_TRUE(sheet.sendButton()->isEnabled());
    EXPECT_EQ(sheet.sendButton()->accessibleName(), QStringLiteral("Send feedback"));

    // Holding the reply keeps the submission in flight, which gives the test time to look at the
    // locked form. It has to be set before the click, or the reply could arrive first.
    account.http->setHolding(true);
    QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
    // The click only starts the submission, so the test waits until the request has reached the
    // transport.
    ASSERT_TRUE(test::waitUntil([&] { return account.http->pendingCount() == 1; }));
    EXPECT_TRUE(state->isSubmittingUserReport());
    EXPECT_FALSE(sheet.subjectField()->isEnabled());
    EXPECT_FALSE(sheet.messageEditor()->isEnabled());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_TRUE(sheet.sendButton()->isShowingProgress());
    account.http->setHolding(false);
    account.http->release();
    ASSERT_TRUE(test::waitUntil([&] { return !state->isSubmittingUserReport(); }));
    // The flag drops in the state first; the widgets follow when the event loop has run.
    test::runUntilIdle();
    EXPECT_EQ(sheet.resultLabel()->text(), UserReportSubmission::kFeedbackResult);
    EXPECT_TRUE(sheet.resultLabel()->isVisible());
    // A successful send clears the subject field itself, not only the state behind it.
    EXPECT_EQ(sheet.subjectField()->text(), QString());

    // A review: five stars, the consent and its name field.
    sheet.categoryPicker()->setCurrentIndex(0);
    // QComboBox emits activated only when the user picks an entry, not on setCurrentIndex, so the
    // test sends the signal itself. Index 0 is the review category.
    emit sheet.categoryPicker()->activated(0);
    EXPECT_EQ(state->userReportCategory(), UserReportCategory::review);
    EXPECT_TRUE(sheet.starButton(1)->isVisible());
    // starButton counts from 1, unlike the presenter's stars, so button 2 sets the rating to 2.
    QTest::mouseClick(sheet.starButton(2), Qt::LeftButton);
    EXPECT_EQ(state->userReportRating(), 2);
    EXPECT_EQ(sheet.starButton(1)->accessibleName(), QStringLiteral("1 star"));
    // The earlier send emptied the message, so the hint over the editor is back.
    EXPECT_TRUE(sheet.messagePlaceholder()->isVisible());
    // Consent was on before this click, so one click turns it off and hides the reviewer name.
    QTest::mouseClick(sheet.consentToggle(), Qt::LeftButton);
    EXPECT_FALSE(state->userReportPublicReviewConsent());
    EXPECT_FALSE(sheet.reviewerNameField()->isVisible());
}

// At the sheet's smallest size, with the review's card shown and at one and a half times the font,
// every text shows whole: the form scrolls instead of squeezing its captions, and the hint over the
// editor is as tall as its wrapped lines.
TEST_F(UserReportSheetTest, EveryTextOfTheReviewFormShowsWholeAtTheSmallestSize) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // An empty message keeps the hint visible, and setting the consent brings in the name
        // field, so the form is at its fullest.
        review(0, QString());
        state->userReportPublicReviewConsent = true;
        UserReportSheet sheet(*context, SheetEnvironment{InterfaceLanguageManager::shared(), [this] { state->isUserReportPresented = false; }});
        QFont font = sheet.font();
        // Scales the sheet's own font before it is shown, so the first layout already uses the
        // larger size.
        font.setPointSizeF(font.pointSizeF() * scale);
        sheet.setFont(font);
        sheet.resize(560, 540);
        sheet.show();
        test::processPendingEvents();
        ASSERT_TRUE(sheet.messagePlaceholder()->isVisible());
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            // Only wrapping labels are measured, since for them the needed height depends on the
            // width they were given.
            if (!label->isVisible() || label->text().isEmpty() || !label->wordWrap()) continue;
            SCOPED_TRACE(label->text().toStdString());
            // A label lower than its heightForWidth would cut off its last lines. For example, one
            // that needs 48 pixels at its width fails with 32.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
        const QLabel* hint = sheet.messagePlaceholder();
        // The hint lies over the editor, so it must also end within the editor's visible width,
        // not under a scroll bar or past the edge.
        EXPECT_LE(hint->geometry().right(), sheet.messageEditor()->viewport()->width());
    }
}
