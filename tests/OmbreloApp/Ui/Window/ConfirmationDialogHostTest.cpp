/*
 * Checks the confirmation boxes that appear when a state cell asks for them: the reminder offer,
 * the fresh output request and the replacement profile picker. A test changes the state, takes the
 * box from the host, presses a button or closes it, then compares the recorded calls with the
 * exact list it expects. That list matters as much as the closing, because a box closes in the
 * same way whether the user agreed, refused or the state changed underneath it.
 */
#include "WindowFixture.h"

#include "OmbreloApp/Ui/Window/ConfirmationDialogHost.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The fixture is a base class, so the context handed to the host exists before the constructor
// body runs and outlives the window.
class ConfirmationDialogHostTest : public ::testing::Test, public test::WindowFixture {
protected:
    ConfirmationDialogHostTest() {
        window.show();
        host = new ConfirmationDialogHost(*context, &window);
    }
    // Searches by accessible name because the visible text can differ from it: a profile called
    // R&D has the text R&&D. Returns null when no button matches.
    static QAbstractButton* button(QMessageBox* box, const QString& accessibleName) {
        for (QAbstractButton* b : box->buttons())
            if (b->accessibleName() == accessibleName) return b;
        return nullptr;
    }
    // Asks for the button first, so a missing one fails with its name. The box may be gone when
    // this returns, so callers ask the host again and do not reuse their pointer.
    static void press(QMessageBox* box, const QString& accessibleName) {
        QAbstractButton* b = button(box, accessibleName);
        ASSERT_TRUE(b) << accessibleName.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        test::runUntilIdle();
    }
    // Fills the list completely before assigning it, so the host sees one change with the final
    // count. That count appears in the button: offer(3) gives "Create 3 reminders", offer(1)
    // "Create 1 reminder".
    void offer(std::size_t count) {
        std::vector<WorkItemIndexEntry> items(count);
        for (std::size_t i = 0; i < count; ++i) {
            items[i].workItemID = QUuid::createUuid();
            items[i].title = QStringLiteral("Item %1").arg(i);
        }
        vm.state().review.pendingLocalReminderOfferItems = items;
        test::runUntilIdle();
    }

    QWidget window;
    ConfirmationDialogHost* host = nullptr;
};

} // namespace

// The create button schedules the offered reminders and the dialog then closes because the offer
// is empty; it never also dismisses the offer, which would drop what the user confirmed.
TEST_F(ConfirmationDialogHostTest, CreatingRemindersSchedulesTheOfferedItemsAndNeverDismissesThem) {
    offer(3);
    QMessageBox* box = host->reminderOfferDialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Create local due-date reminders?"));
    press(box, QStringLiteral("Create 3 reminders"));
    EXPECT_EQ(calls, QStringList{"schedule:3"});
    EXPECT_EQ(scheduled.size(), 3u);
    EXPECT_FALSE(host->reminderOfferDialog());
    // A dismissal leaves this message behind, as the next test shows, so its absence is a second
    // sign that none took place.
    EXPECT_NE(vm.state().status.statusMessage(), QStringLiteral("Review finished. You can add reminders later in Work Inbox."));
}

// All three ways of declining must give exactly one dismissal. Each round makes a new offer on the
// same host, so an earlier refusal must not keep the box from coming back.
TEST_F(ConfirmationDialogHostTest, NotNowEscapeAndClosingDismissTheOfferAndANewOfferShowsAgain) {
    const std::vector<std::function<void(QMessageBox*)>> ways{
        [](QMessageBox* box) { press(box, QStringLiteral("Not now")); },
        [](QMessageBox* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            test::runUntilIdle();
        },
        [](QMessageBox* box) {
            box->close();
            test::runUntilIdle();
        },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        // Emptied each round, so the comparison below counts this round's dismissal alone.
        calls.clear();
        offer(1);
        QMessageBox* box = host->reminderOfferDialog();
        ASSERT_TRUE(box);
        ASSERT_TRUE(button(box, QStringLiteral("Create 1 reminder")));
        ways[i](box);
        EXPECT_EQ(calls, QStringList{"dismiss:1"});
        EXPECT_TRUE(scheduled.empty());
        EXPECT_EQ(vm.state().status.statusMessage(), QStringLiteral("Review finished. You can add reminders later in Work Inbox."));
        EXPECT_FALSE(host->reminderOfferDialog());
    }
    // The view model emptying the offer itself closes the dialog without a dismissal of its own.
    calls.clear();
    offer(2);
    ASSERT_TRUE(host->reminderOfferDialog());
    vm.state().review.pendingLocalReminderOfferItems = {};
    test::runUntilIdle();
    EXPECT_FALSE(host->reminderOfferDialog());
    // The box closed because its offer was gone, not because the user declined, so no call may be
    // recorded.
    EXPECT_TRUE(calls.isEmpty());
}

// Both answers reset the cell; only the recorded call tells them apart. Cancel goes first, while
// the call list is still empty.
TEST_F(ConfirmationDialogHostTest, TheFreshRequestStartsANewRequestOnlyWhenConfirmed) {
    state->isFreshOutcomeConfirmationPresented = true;
    ASSERT_TRUE(host->freshOutcomeDialog());
    press(host->freshOutcomeDialog(), QStringLiteral("Cancel"));
    EXPECT_FALSE(state->isFreshOutcomeConfirmationPresented());
    EXPECT_TRUE(calls.isEmpty());

    state->isFreshOutcomeConfirmationPresented = true;
    press(host->freshOutcomeDialog(), QStringLiteral("Start new output"));
    EXPECT_FALSE(state->isFreshOutcomeConfirmationPresented());
    EXPECT_EQ(calls, QStringList{"summarize:1:none"});
}

// Names that look like markup or contain an ampersand must reach the user unchanged, and the
// chosen button must lead back to the right profile.
TEST_F(ConfirmationDialogHostTest, TheReplacementPickerContinuesWithTheChosenProfileShownAsStored) {
    const ConversationProfile sales = test::ViewModelHarness::profile(QStringLiteral("Sales <b>bold</b>"), AppLanguage::english(),
                                                                      AppLanguage::vietnamese());
    const ConversationProfile research = test::ViewModelHarness::profile(QStringLiteral("R&D"), AppLanguage::english(), AppLanguage::vietnamese());
    vm.state().profiles.conversationProfiles = {sales, research};
    missingProfileName = QStringLiteral("<i>Legal</i>");
    state->isReplacementProfilePickerPresented = true;
    QMessageBox* box = host->replacementProfileDialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("The <i>Legal</i> Profile was deleted.")));
    // The box's own format is checked above; the informative text sits in a separate label, found
    // by the object name Qt gives it, so its format needs a check of its own.
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "profile names are the user's text, never markup";
    ASSERT_TRUE(button(box, QStringLiteral("R&D")));
    EXPECT_EQ(button(box, QStringLiteral("R&D"))->text(), QStringLiteral("R&&D")); // shown as "R&D", no mnemonic
    press(box, QStringLiteral("R&D"));
    EXPECT_FALSE(state->isReplacementProfilePickerPresented());
    // The second profile was chosen and its ID is expected, so always continuing with the first
    // would fail here.
    EXPECT_EQ(calls, QStringList{QStringLiteral("resume:") + research.id.toString()});

    calls.clear();
    state->isReplacementProfilePickerPresented = true;
    // Escape counts as a refusal: the picker closes and no conversation is resumed.
    QTest::keyClick(host->replacementProfileDialog(), Qt::Key_Escape);
    test::runUntilIdle();
    EXPECT_FALSE(state->isReplacementProfilePickerPresented());
    EXPECT_TRUE(calls.isEmpty());
}

// A request made while the host is inactive waits for activation. Deactivating with the box open
// closes it and resets the cell, and this must not count as a confirmation, hence the empty call
// list.
TEST_F(ConfirmationDialogHostTest, DialogsShowOnlyOverTheSignedInInterface) {
    host->setActive(false);
    state->isFreshOutcomeConfirmationPresented = true;
    EXPECT_FALSE(host->freshOutcomeDialog());
    host->setActive(true);
    ASSERT_TRUE(host->freshOutcomeDialog());
    host->setActive(false);
    test::runUntilIdle();
    EXPECT_FALSE(host->freshOutcomeDialog());
    EXPECT_FALSE(state->isFreshOutcomeConfirmationPresented());
    EXPECT_TRUE(calls.isEmpty());
}
