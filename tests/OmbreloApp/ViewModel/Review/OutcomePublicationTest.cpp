// Copying and exporting a reviewed result, and the publication receipt each success leaves: which
// work items it covers, the gate in front of it, the desktop's answers and the store's failures.
#include "ReviewHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// Each test starts from a completed review with one confirmed action item and a save panel that
// answers with a file in a temporary folder. Tests then change the harness's store, workspace,
// panel or state and read the status message and the stored receipts.
class OutcomePublication : public ::testing::Test {
protected:
    // The order matters: the outcome is shown before its item is built, and item must be set
    // before setItems, which files the list under item's session.
    void SetUp() override {
        h.launch();
        h.showOutcome(OutcomeReviewStatus::completed);
        item = h.confirmedActionItem(outcomes::uuid(1));
        setItems({item});
        h.savePanel->answer = folder.filePath(QStringLiteral("exported"));
    }
    ViewModelState& s() { return h.state(); }
    // Puts the same list in the store and in the view-model state, so that a reload from the store
    // cannot bring back items a test has replaced. The store is filled by copy first because the
    // second assignment moves the list away.
    void setItems(std::vector<WorkItem> items) {
        h.store->itemsBySession[item.sessionID] = items;
        s().review.conversationWorkItems = std::move(items);
    }
    // A set, so comparisons do not depend on the order of the items.
    QSet<QUuid> ids(const std::vector<WorkItem>& items) {
        QSet<QUuid> out;
        for (const WorkItem& w : items) out.insert(w.id);
        return out;
    }
    // Reads the file at the path SetUp gives to the save panel. Each export to that path replaces
    // the one before, so call this right after the export in question. A missing file reads as an
    // empty string, which fails the content checks instead of ending the test.
    QString exported() {
        QFile file(folder.filePath(QStringLiteral("exported")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Edits its own copy of the built-in general template. With the actions section gone, the
    // copied result shows no work items, and its receipt must list none.
    OutcomeTemplate withoutActions() {
        OutcomeTemplate t = *BuiltInOutcomeTemplates::templateWithID(BuiltInOutcomeTemplates::generalID);
        std::erase(t.sections, OutcomeTemplateSection::actions);
        return t;
    }

    test::ReviewHarness h;
    WorkItem item;
    QTemporaryDir folder;
};

TEST_F(OutcomePublication, OnlyTheOneConfirmedWorkItemOfAConfirmedActionIsPublished) {
    // The baseline: the fixture's item counts as confirmed before the rows below alter it.
    EXPECT_EQ(ids(h.ops().currentOutcomeConfirmedWorkItems()), QSet<QUuid>{item.id});
    // confirmed and publishable are separate because the two queries can differ. An item whose
    // review still stands but whose status is dismissed stays in the first set and leaves the
    // second.
    struct Case {
        const char* name;
        // A function, so each row builds its items when its turn comes, from the fixture's
        // untouched item.
        std::function<std::vector<WorkItem>()> items;
        QSet<QUuid> confirmed;
        QSet<QUuid> publishable;
    };
    const Case cases[] = {
        {"two items of one action: neither", [&] { return std::vector<WorkItem>{item, h.confirmedActionItem(outcomes::uuid(2))}; }, {}, {}},
        {"its review state dismissed", [&] {
             WorkItem w = item;
             w.reviewState = WorkItemReviewState::dismissed;
             w.status = WorkItemStatus::dismissed;
             return std::vector<WorkItem>{w};
         }, {}, {}},
        {"from an earlier outcome", [&] {
             WorkItem w = item;
             w.sourceOutcomeID = outcomes::uuid(77);
             return std::vector<WorkItem>{w};
         }, {}, {}},
        {"dismissed later: listed, not publishable", [&] {
             WorkItem w = item;
             w.status = WorkItemStatus::dismissed;
             return std::vector<WorkItem>{w};
         }, {item.id}, {}},
    };
    for (const Case& c : cases) {
        setItems(c.items());
        EXPECT_EQ(ids(h.ops().currentOutcomeConfirmedWorkItems()), c.confirmed) << c.name;
        EXPECT_EQ(h.ops().currentOutcomePublishableWorkItemIDs(), c.publishable) << c.name;
    }
}

TEST_F(OutcomePublication, ACopyIsMarkdownUnlessTheProfileAsksForPlainTextAndLeavesAReceipt) {
    test::run(h.ops().copyCurrentOutcomeResult(std::nullopt));
    // Stops the test if nothing was copied, because the next line reads through the optional.
    ASSERT_TRUE(h.workspace->pasteboard);
    EXPECT_TRUE(h.workspace->pasteboard->startsWith(QStringLiteral("# ")));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Work result copied."));
    ASSERT_EQ(h.store->receipts.size(), 1u);
    EXPECT_EQ(h.store->receipts[0].destination, OutcomePublicationDestination::copy);
    EXPECT_EQ(h.store->receipts[0].status, OutcomePublicationStatus::completed);
    EXPECT_EQ(h.store->receipts[0].includedWorkItemIDs, std::vector<QUuid>{item.id});
    EXPECT_EQ(h.publicationsRecorded, 1);

    // A changed copy of the profile list is assigned back as a whole, so the state sees one
    // complete new list.
    std::vector<ConversationProfile> profiles = s().profiles.conversationProfiles();
    ProfileAutomationPreferences preferences = profiles.front().resolvedAutomationPreferences();
    preferences.defaultLocalFormat = LocalOutcomeFormat::plainText;
    profiles.front().automationPreferences = preferences;
    s().profiles.conversationProfiles = profiles;
    // Changes two things at once: the profile now asks for plain text, so the Markdown heading
    // must be gone, and the template has no actions, so the receipt must cover no items.
    test::run(h.ops().copyCurrentOutcomeResult(withoutActions()));
    EXPECT_FALSE(h.workspace->pasteboard->startsWith(QStringLiteral("# ")));
    ASSERT_EQ(h.store->receipts.size(), 2u);
    EXPECT_TRUE(h.store->receipts[1].includedWorkItemIDs.empty());
    EXPECT_NE(h.store->receipts[0].id, h.store->receipts[1].id);
    // The key is the receipt's own id in lower case without braces. Copying the same result twice
    // therefore leaves two receipts, and the second is not taken for a repeat of the first.
    EXPECT_NE(h.store->receipts[0].idempotencyKey, h.store->receipts[1].idempotencyKey);
    EXPECT_EQ(h.store->receipts[1].idempotencyKey, h.store->receipts[1].id.toString(QUuid::WithoutBraces).toLower());

    test::run(h.ops().exportCurrentOutcomeResult(std::nullopt));
    EXPECT_TRUE(exported().startsWith(QStringLiteral("# "))); // the file is Markdown whatever the profile says
    EXPECT_EQ(h.savePanel->requests.back(), (SavePanelRequest{QStringLiteral("call-outcome.md"), QStringLiteral("md"), QStringLiteral("text/markdown")}));
}

TEST_F(OutcomePublication, SectionsAreCopiedWithTheirOwnReceiptsAndAnEmptyOneTouchesNothing) {
    // The summary shows no work items, so its receipt lists none, while the actions section below
    // covers the confirmed one.
    test::run(h.ops().copyCurrentOutcomeSection(OutcomeTemplateSection::summary));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Section copied."));
    test::run(h.ops().copyCurrentOutcomeSection(OutcomeTemplateSection::actions));
    ASSERT_EQ(h.store->receipts.size(), 2u);
    EXPECT_TRUE(h.store->receipts[0].includedWorkItemIDs.empty());
    EXPECT_EQ(h.store->receipts[1].includedWorkItemIDs, std::vector<QUuid>{item.id});

    // Dismissing the review of the bundle's first risk leaves the risks section without reviewed
    // content. As above, a changed copy is assigned back.
    OutcomeReviewRecord review = *s().review.currentOutcomeReview();
    for (OutcomeItemReview& r : review.itemReviews)
        if (r.itemID == outcomes::bundle().risks.front().id) r.resolution = OutcomeItemReviewResolution::dismissed;
    s().review.currentOutcomeReview = review;
    // A marker text: finding it again afterwards shows that the empty section did not clear or
    // overwrite the pasteboard.
    h.workspace->pasteboard = QStringLiteral("before");
    test::run(h.ops().copyCurrentOutcomeSection(OutcomeTemplateSection::risks));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("This result has no reviewed content in that section."));
    EXPECT_EQ(h.workspace->pasteboard, QStringLiteral("before"));
    EXPECT_EQ(h.store->receipts.size(), 2u);

    // Now there is content but the desktop refuses it. That is reported in red, whereas having
    // nothing to copy is orange, and the receipt count stays at 2 in both situations.
    h.workspace->acceptsPasteboard = false;
    test::run(h.ops().copyCurrentOutcomeSection(OutcomeTemplateSection::summary));
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The reviewed section could not be copied."));
    test::run(h.ops().copyCurrentOutcomeResult(std::nullopt));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The reviewed result could not be copied."));
    EXPECT_EQ(h.store->receipts.size(), 2u);
}

TEST_F(OutcomePublication, TheActionFilesNeedConfirmedItemsAndTheCalendarOneADueValue) {
    test::run(h.ops().exportCurrentOutcomeActionsCSV());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Action items exported."));
    EXPECT_TRUE(exported().contains(QStringLiteral("Write the release notes")));
    test::run(h.ops().exportCurrentOutcomeCalendar());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Calendar events exported."));
    // The calendar export went to the same file as the CSV, so this also shows that the earlier
    // content was replaced.
    EXPECT_TRUE(exported().startsWith(QStringLiteral("BEGIN:VCALENDAR")));
    ASSERT_EQ(h.store->receipts.size(), 2u);
    EXPECT_EQ(h.store->receipts[0].destination, OutcomePublicationDestination::actionCSV);
    EXPECT_EQ(h.store->receipts[1].destination, OutcomePublicationDestination::calendar);
    EXPECT_EQ(h.store->receipts[1].includedWorkItemIDs, std::vector<QUuid>{item.id});
    // The number of save panels after the two successful exports. The refusals below must leave it
    // unchanged, which means they are decided before the user is asked for a path.
    const std::size_t panels = h.savePanel->requests.size();

    // Precision, date and time zone are cleared together, so no leftover part can pass for a due
    // value.
    WorkItem undated = item;
    undated.duePrecision = WorkItemDuePrecision::unspecified;
    undated.dueDate = std::nullopt;
    undated.dueTimezone = std::nullopt;
    setItems({undated});
    test::run(h.ops().exportCurrentOutcomeCalendar());
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Add or confirm a due date before exporting calendar events."));

    // Keeps its due date and changes just the status, so the refusal comes from the dismissal.
    WorkItem dismissed = item;
    dismissed.status = WorkItemStatus::dismissed;
    setItems({dismissed});
    test::run(h.ops().exportCurrentOutcomeActionsCSV());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("There are no confirmed actions to export."));
    EXPECT_EQ(h.savePanel->requests.size(), panels);
    EXPECT_EQ(h.store->receipts.size(), 2u);
}

TEST_F(OutcomePublication, AnEmailDraftGoesToTheMailAppWhenItCanElseToAMessageFile) {
    test::run(h.ops().exportCurrentOutcomeEmail(std::nullopt));
    ASSERT_EQ(h.workspace->openedURLs.size(), 1);
    EXPECT_EQ(h.workspace->openedURLs.front().scheme(), QStringLiteral("mailto"));
    // Decoded in full because the space in the title is percent-encoded inside the link.
    EXPECT_EQ(QUrlQuery(h.workspace->openedURLs.front()).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Weekly sync"));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Email draft opened in the default mail app."));

    h.workspace->opensURLs = false; // the mail app refuses
    // Without a session title there is nothing to take the subject from, and the draft is expected
    // to fall back to "General". The proposed file name does not depend on the title.
    ConversationSessionRecord untitled = test::ReviewHarness::sessionRecord();
    untitled.title.clear();
    s().library.selectedConversationSession = untitled;
    test::run(h.ops().exportCurrentOutcomeEmail(std::nullopt));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Email draft exported."));
    EXPECT_EQ(h.savePanel->requests.back().proposedName, QStringLiteral("call-outcome.eml"));
    EXPECT_TRUE(exported().contains(QStringLiteral("Subject: General")));

    WorkOutcomeBundle longOne = *s().outcome.currentWorkOutcome();
    // 9000 characters make the summary alone too long for a mail link. The mail app is set to
    // accept links again below, so the length is the one remaining reason to take the file path.
    longOne.summary = QString(9000, u'x');
    s().outcome.currentWorkOutcome = longOne;
    // Taken before the export, so the later comparison shows that the mail app was not even tried.
    const qsizetype tried = h.workspace->openedURLs.size();
    h.workspace->opensURLs = true;
    test::run(h.ops().exportCurrentOutcomeEmail(std::nullopt));
    EXPECT_EQ(h.workspace->openedURLs.size(), tried); // too long for a link: straight to the file
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Email draft exported."));

    ASSERT_EQ(h.store->receipts.size(), 3u);
    for (const OutcomePublicationReceipt& receipt : h.store->receipts) {
        EXPECT_EQ(receipt.destination, OutcomePublicationDestination::emailDraft);
        // A draft has only been prepared, whether opened in the mail app or saved as a file, so
        // its receipt does not say completed. It lists no work items although the fixture's item
        // is confirmed.
        EXPECT_EQ(receipt.status, OutcomePublicationStatus::draftPrepared);
        EXPECT_TRUE(receipt.includedWorkItemIDs.empty());
    }
}

TEST_F(OutcomePublication, ACancelledOrFailedSaveLeavesNoReceipt) {
    // No answer from the panel means the user cancelled. That is not an error, so the status set
    // on the next line has to survive.
    h.savePanel->answer = std::nullopt;
    s().setStatus(StatusColor::secondary, QStringLiteral("before"));
    test::run(h.ops().exportCurrentOutcomeResult(std::nullopt));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("before"));

    // The parent folder does not exist, so the write itself fails after a path was chosen. Unlike
    // a cancel, this has to be reported.
    h.savePanel->answer = folder.filePath(QStringLiteral("missing/folder/call-outcome.md"));
    test::run(h.ops().exportCurrentOutcomeResult(std::nullopt));
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("The file could not be exported: ")));
    EXPECT_TRUE(h.store->receipts.empty());
}

// A link planted at the chosen path (by another user in a shared folder) is never followed: neither
// the file it points to nor, for a dangling one, the file it names is written.
TEST_F(OutcomePublication, AnExportRefusesALinkAtTheChosenPath) {
    // A home folder inside the temporary one, so the test does not touch the real files of whoever
    // runs it.
    const QString home = folder.filePath(QStringLiteral("home"));
    // The autostart folder has to exist. Without it, writing through the dangling link would fail
    // for lack of a folder, and the test would pass even if links were followed.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/autostart")));
    QFile rc(home + QStringLiteral("/.bashrc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("the user's own");
    rc.close();
    const struct {
        const char* name;
        QString pointsTo;
    } links[] = {{"a link to an existing file", home + QStringLiteral("/.bashrc")}, {"a dangling link", home + QStringLiteral("/autostart/x.desktop")}};
    for (const auto& link : links) {
        // The distance between the two addresses is the row's index, giving planted-0.md and
        // planted-1.md. This works only because the loop takes each row by reference; a copy would
        // have an unrelated address.
        const QString chosen = folder.filePath(QStringLiteral("planted-%1.md").arg(&link - links));
        ASSERT_TRUE(QFile::link(link.pointsTo, chosen));
        h.savePanel->answer = chosen;
        test::run(h.ops().exportCurrentOutcomeResult(std::nullopt));
        EXPECT_EQ(s().status.statusColor(), StatusColor::red) << link.name;
        EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("The file could not be exported: "))) << link.name;
        // The link is still there and points where it did, so the export did not replace it with a
        // file of its own either.
        EXPECT_EQ(QFileInfo(chosen).symLinkTarget(), link.pointsTo) << link.name;
    }
    ASSERT_TRUE(rc.open(QIODevice::ReadOnly));
    EXPECT_EQ(rc.readAll(), QByteArray("the user's own"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/autostart/x.desktop")));
    EXPECT_TRUE(h.store->receipts.empty());
}

TEST_F(OutcomePublication, NothingLeavesWhileTheResultIsUnfinishedOrNoLongerCurrent) {
    s().outcome.isSummarizing = true;
    test::run(h.ops().copyCurrentOutcomeResult(std::nullopt));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Finish reviewing this result before copying or exporting it."));
    // Cleared so that the second refusal can come from the changed transcript alone.
    s().outcome.isSummarizing = false;

    // One entry more than the transcript the outcome was made from is enough for the result to
    // count as outdated.
    std::vector<ConversationTranscriptEntry> longer = outcomes::transcript();
    longer.push_back(outcomes::entry(3, QStringLiteral("One more thing.")));
    s().transcript.conversationTranscript = longer;
    test::run(h.ops().exportCurrentOutcomeCalendar());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The transcript changed. Create and review a current result before sharing it."));
    // Checked once for both refusals: neither the copy nor the export got as far as the
    // pasteboard, the save panel or the store.
    EXPECT_FALSE(h.workspace->pasteboard);
    EXPECT_TRUE(h.savePanel->requests.empty());
    EXPECT_TRUE(h.store->receipts.empty());
}

TEST_F(OutcomePublication, AReceiptThatFailsOrCannotRefreshTheInboxSaysSoAfterTheSuccess) {
    // The failure is used up by the first commit, so the second copy below can store its receipt.
    h.store->failuresOnce[QStringLiteral("commitOutcomePublication")] = QStringLiteral("The journal could not be written.");
    test::run(h.ops().copyCurrentOutcomeResult(std::nullopt));
    // Orange and not red, because the copy itself worked and just its record is in doubt. The
    // store's own reason ends the message.
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(),
              QStringLiteral("The export succeeded, but its local publication receipt could not be confirmed. Retry the export if you need "
                             "the local marker; any durable pending transaction will recover automatically: The journal could not be written."));
    EXPECT_EQ(h.publicationsRecorded, 0);

    // This time the receipt is committed and the reload of the index after it fails. The
    // publication therefore counts, and the item is marked as published despite the warning.
    h.store->failuresOnce[QStringLiteral("loadWorkItemIndex")] = QStringLiteral("The index is busy.");
    test::run(h.ops().copyCurrentOutcomeResult(std::nullopt));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The publication receipt was saved, but Work Inbox could not refresh yet: The index is busy."));
    EXPECT_EQ(h.publicationsRecorded, 1);
    EXPECT_TRUE(s().review.conversationWorkItems().front().publishedAt);
    // The session's mark for a running change has to be lifted on the failing paths too, or later
    // changes to its work items would find it still set.
    EXPECT_TRUE(s().review.activeWorkItemMutationSessionIDs.isEmpty());
}

// A work-item change of the same session in flight used to drop the receipt while the export
// reported success. The receipt now waits for the change and is stored after it.
TEST_F(OutcomePublication, AReceiptWaitsForTheSessionsWorkItemChangeInsteadOfBeingDropped) {
    // Gives the inbox index a row for the item, so that the ownership change below has an item to
    // act on.
    h.setIndex({h.row(item.id)});
    // Stops the store inside the ownership change until the release below, which keeps the
    // session's work-item change in flight for as long as the test needs.
    h.store->hold(QStringLiteral("ownership"));
    QCoro::Task<> changing = h.ops().updateWorkItemOwnership(item.id, WorkItemOwnerKind::me, std::nullopt);
    h.runUntilIdle();
    // Makes sure the change really is in flight. Otherwise the receipt would have nothing to wait
    // for and the test would prove nothing.
    ASSERT_FALSE(s().review.activeWorkItemMutationSessionIDs.isEmpty());

    QCoro::Task<> copying = h.ops().copyCurrentOutcomeResult(std::nullopt);
    h.runUntilIdle();
    // The copy reports success before its receipt is stored, so the user does not wait for the
    // other change; only the commit is held back.
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Work result copied."));
    EXPECT_TRUE(h.store->receipts.empty());
    EXPECT_FALSE(h.store->calls.contains(QStringLiteral("commitOutcomePublication")));

    h.store->release(QStringLiteral("ownership"));
    // Both tasks are run to their end after the release, since the copy can finish only once the
    // change has.
    test::run(std::move(changing));
    test::run(std::move(copying));
    ASSERT_EQ(h.store->receipts.size(), 1u);
    EXPECT_EQ(h.store->receipts[0].includedWorkItemIDs, std::vector<QUuid>{item.id});
    EXPECT_LT(h.store->calls.indexOf(QStringLiteral("ownership")), h.store->calls.indexOf(QStringLiteral("commitOutcomePublication")));
    EXPECT_TRUE(s().review.activeWorkItemMutationSessionIDs.isEmpty());
}

TEST_F(OutcomePublication, AReceiptCommittedAfterTheSessionWasLeftLeavesTheNewSessionsItemsAlone) {
    // Holds the copy between its success and the commit of its receipt, the moment at which the
    // user switches sessions below.
    h.store->hold(QStringLiteral("commitOutcomePublication"));
    QCoro::Task<> copying = h.ops().copyCurrentOutcomeResult(std::nullopt);
    h.runUntilIdle();
    ConversationSessionRecord other = test::ReviewHarness::sessionRecord();
    // A different id makes this another session; the rest of the record is the same.
    other.id = outcomes::uuid(88);
    s().library.selectedConversationSession = other;
    // The new session starts with no items, so any item written by the late receipt would be
    // noticed.
    s().review.conversationWorkItems = {};
    h.store->release(QStringLiteral("commitOutcomePublication"));
    test::run(std::move(copying));
    // The receipt is still stored and counted, because the copy did take place; leaving the
    // session affects just what is shown.
    EXPECT_EQ(h.store->receipts.size(), 1u);
    EXPECT_TRUE(s().review.conversationWorkItems().empty());
    EXPECT_EQ(h.publicationsRecorded, 1);
}

} // namespace

} // namespace ombrelo
