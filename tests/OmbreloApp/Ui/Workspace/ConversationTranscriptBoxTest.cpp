/*
 * Runs a real, shown ConversationTranscriptBox and checks its pages, row geometry, scrolling,
 * painted colours and editors. A test fills the fixture's entries, markers and inputs, then
 * publishes them to the box; clicks and keys on the row controls come back through the box's
 * actions as strings in a shared list. Nothing feeds those actions back into the entries, so a
 * test that needs the result of a correction or label must change the entry itself and publish
 * again. Row controls exist only for rows in view and are looked up again by entry id after the
 * box has changed.
 */
#include "../../ViewModel/ViewModelHarness.h"
#include "TranscriptFixtures.h"
#include "../Window/ScreenReaderEdit.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Workspace/ConversationTranscriptBox.h"
#include "OmbreloApp/Ui/Workspace/ReplySuggestionCards.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Ui/Workspace/TranscriptListModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QListView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <climits>

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

using test::transcriptEntry;
using test::transcriptOf;
using test::withTranslation;

// The data fields stand in for the box's owner: changing one has no effect on the box until
// publish() is called.
struct TranscriptBoxFixture : ::testing::Test {
    TranscriptBoxFixture() { buildBox(); }

    // A new box, as the window builds one: it takes the application's palette of that moment.
    void buildBox() {
        // The tester watches the old box's model, so it goes before that box is replaced below.
        tester.reset();
        TranscriptBoxActions actions;
        // Each action is logged as a verb, the entry's position and any payload, since the ids are
        // random and could not be written into an expected string. Correcting the first entry to
        // "Hi" gives "correct:0:Hi". The typed text is filled in last, so a "%2" inside it would
        // stay as typed.
        actions.correctEntry = [this](QUuid id, QString text) { calls << QStringLiteral("correct:%1:%2").arg(indexOf(id)).arg(text); };
        actions.labelSpeaker = [this](QUuid id, std::optional<QString> label) {
            calls << QStringLiteral("label:%1:%2").arg(indexOf(id)).arg(label.value_or(QStringLiteral("<none>")));
        };
        actions.toggleMarker = [this](QUuid id, ConversationSessionMarkerKind kind) {
            calls << QStringLiteral("mark:%1:%2").arg(indexOf(id)).arg(toWire(kind));
        };
        actions.requestSuggestion = [this](QUuid id) { calls << QStringLiteral("suggest:%1").arg(indexOf(id)); };
        actions.speakSuggestion = [this] { calls << QStringLiteral("speak"); };
        actions.dismissSuggestion = [this] { calls << QStringLiteral("dismiss"); };
        actions.openURL = [this](QUrl url) { calls << QStringLiteral("open:") + url.toString(); };
        box = std::make_unique<ConversationTranscriptBox>(InterfaceLanguageManager::shared(), actions);
        // Without animation the scroll bar holds its final value as soon as a publish is done, so
        // tests can compare positions directly.
        box->setScrollAnimated(false);
        box->resize(700, 500);
        // Qt reports a child as visible only if its window is shown, and many tests ask
        // isVisible().
        box->show();
        // From here on a change that breaks the item model rules, such as rows added without
        // notice, ends the test program at once.
        tester = std::make_unique<QAbstractItemModelTester>(&box->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    int indexOf(const QUuid& id) const {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].id() == id) return static_cast<int>(i);
        // An id that is not in the list is logged as -1, so an action for a wrong entry fails the
        // comparison instead of passing unseen.
        return -1;
    }

    // Hands over the current data, lets queued work run, then has the box finish its update at
    // once. Geometry, scroll position and controls are read only after all three steps.
    void publish() {
        box->setInputs(entries, markers, inputs);
        test::runUntilIdle();
        box->syncNow();
    }

    QScrollBar* bar() const { return box->listView()->verticalScrollBar(); }

    std::vector<ConversationTranscriptEntry> entries;
    std::vector<ConversationSessionMarker> markers;
    TranscriptBoxInputs inputs;
    // Declared before the box, so it outlives the box whose actions write to it.
    QStringList calls;
    std::unique_ptr<ConversationTranscriptBox> box;
    // Declared after the box, so it is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TranscriptBoxFixture, ShowsLoadingEmptyOrTheEntries) {
    inputs.emptyStateMessage = QStringLiteral("Start voice translation to create a bilingual transcript.");
    publish();
    EXPECT_EQ(box->page(), ConversationTranscriptBox::Page::empty);
    EXPECT_EQ(box->emptyTitle(), QStringLiteral("No conversation yet"));
    EXPECT_EQ(box->emptyMessage(), inputs.emptyStateMessage);
    EXPECT_TRUE(box->showsStartHint());
    // The hint to start goes away once the session runs, even with no entries yet.
    inputs.isRunning = true;
    publish();
    EXPECT_FALSE(box->showsStartHint());

    inputs.isLoading = true;
    publish();
    EXPECT_EQ(box->page(), ConversationTranscriptBox::Page::loading);
    // A suggestion being prepared is something to show, also while loading.
    inputs.isReplySuggestionLoading = true;
    publish();
    EXPECT_EQ(box->page(), ConversationTranscriptBox::Page::list);
    EXPECT_TRUE(box->suggestionCards()->isVisible());
    inputs.isReplySuggestionLoading = false;
    // Loading is still set here, so this shows that entries, too, win over the loading page.
    entries = transcriptOf(2);
    publish();
    EXPECT_EQ(box->page(), ConversationTranscriptBox::Page::list);
    EXPECT_EQ(box->listView()->accessibleName(), QStringLiteral("Conversation transcript"));
    EXPECT_TRUE(box->model().index(0).data(Qt::AccessibleTextRole).toString().contains(entries[0].originalText()));
}

TEST_F(TranscriptBoxFixture, OnlyTheRowsInViewHaveWidgetsAndTheListFollowsChangesToTheBottom) {
    entries = transcriptOf(300);
    // Attached before the first publish, so that a scroll during the first fill would be counted.
    QSignalSpy scrolled(box.get(), &ConversationTranscriptBox::scrolledBy);
    publish();
    EXPECT_EQ(scrolled.count(), 0) << "nothing scrolls for the values the list is first shown with";
    EXPECT_GT(box->liveRowWidgetCount(), 0);
    // 300 entries but fewer than 30 row widgets: their number follows the height of the view, not
    // the length of the session.
    EXPECT_LT(box->liveRowWidgetCount(), 30);
    EXPECT_EQ(bar()->value(), 0);

    entries.push_back(transcriptEntry(QStringLiteral("newest"), ConversationParticipant::partner,
                                      ConversationTranscriptTranslationStatus::pending, 1000));
    publish();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    ASSERT_NE(box->controlsFor(entries.back().id()), nullptr);
    // The first row has left the view, so it has no controls and the lookup gives null. Callers
    // must expect that for a row out of view.
    EXPECT_EQ(box->controlsFor(entries.front().id()), nullptr);

    // Correcting an old entry also pulls the list to the bottom.
    bar()->setValue(0);
    entries[0] = entries[0].correctingOriginalText(QStringLiteral("fixed"), QDateTime::currentDateTimeUtc());
    publish();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    // One for the added entry and one for the correction. Moving the bar by hand, as done above,
    // is not reported.
    EXPECT_EQ(scrolled.count(), 2);
    // The cache lays out only what changed.
    const std::uint64_t layouts = box->delegate().layoutCount();
    entries.back() = withTranslation(entries.back(), QStringLiteral("neueste"), ConversationTranscriptTranslationStatus::completed);
    publish();
    // The translation touches one entry of 301; a count near the number of rows would mean that
    // the whole cache was dropped.
    EXPECT_LT(box->delegate().layoutCount() - layouts, 40u);
}

// Opening a long session lays out only the rows in view; the others are placed by an estimate.
// Whatever comes into view (the bottom the list follows, a search target, rows scrolled to) is laid
// out before it is drawn, sits where its own height puts it, and rows never overlap.
TEST_F(TranscriptBoxFixture, ALongSessionLaysOutOnlyWhatIsInView) {
    // Checks the rows that touch the viewport: each is as tall as its finished layout and starts
    // right under the one before. A QRect's bottom is its last pixel, so a row with top 0 and
    // height 40 ends at 39 and the next must start at 40.
    const auto rowsInViewFitTheirLayout = [this](const char* where) {
        QListView* list = box->listView();
        const int height = list->viewport()->height();
        int checked = 0, previousBottom = INT_MIN;
        for (int row = 0; row < box->model().rowCount(); ++row) {
            const QRect rect = list->visualRect(box->model().index(row));
            // Rows wholly above or below the view may still have an estimated height, so they are
            // not compared.
            if (rect.bottom() < 0 || rect.top() >= height) continue;
            EXPECT_EQ(rect.height(), box->delegate().rowGeometry(row).height) << where << " row " << row;
            if (previousBottom != INT_MIN) {
                EXPECT_EQ(rect.top(), previousBottom + 1) << where << " row " << row;
            }
            previousBottom = rect.bottom();
            ++checked;
        }
        // Without this the check would pass if no row were in view at all.
        EXPECT_GT(checked, 0) << where;
    };
    // Entries of very different lengths, so an estimate is never right by chance.
    for (int i = 0; i < 3000; ++i) {
        // The phrase is repeated 0 to 32 times in steps of four: entry 0 has none, entry 1 has 4,
        // entry 8 has 32 and entry 9 has none again.
        const QString text = QStringLiteral("Entry %1 ").arg(i) + QString(QStringLiteral("long words here ")).repeated(i % 9 * 4);
        entries.push_back(transcriptEntry(text, i % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                          ConversationTranscriptTranslationStatus::pending, i));
    }
    const std::uint64_t before = box->delegate().layoutCount();
    publish();
    EXPECT_LT(box->delegate().layoutCount() - before, 200u) << "only the rows in view are laid out";
    // An average of more than 20 pixels for each of the 3000 rows, so the scroll range covers the
    // rows that were not laid out too.
    EXPECT_GT(bar()->maximum(), 3000 * 20) << "every row is placed";
    rowsInViewFitTheirLayout("top");

    entries.push_back(transcriptEntry(QStringLiteral("newest"), ConversationParticipant::partner,
                                      ConversationTranscriptTranslationStatus::pending, 5000));
    publish();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    rowsInViewFitTheirLayout("bottom");
    const QRect last = box->listView()->visualRect(box->model().index(box->model().rowCount() - 1));
    EXPECT_LE(last.bottom(), box->listView()->viewport()->height()) << "the newest entry shows whole";
    ASSERT_NE(box->controlsFor(entries.back().id()), nullptr);

    // The middle entry is far from the top and the bottom seen so far, so the jump has to cross
    // rows whose heights are still estimates.
    inputs.searchJump = ConversationTranscriptSearchJump::to(entries[1500].id());
    publish();
    rowsInViewFitTheirLayout("search");
    EXPECT_NE(box->controlsFor(entries[1500].id()), nullptr);

    bar()->setValue(bar()->maximum() / 3);
    // The bar was moved without a publish, so the last two steps of publish() are done by hand
    // here.
    test::runUntilIdle();
    box->syncNow();
    rowsInViewFitTheirLayout("scrolled");
    // Counted from before the first publish: the top, the bottom, the search target and the
    // scrolled view together stay under 600 layouts for 3001 entries.
    EXPECT_LT(box->delegate().layoutCount() - before, 600u);
}

TEST_F(TranscriptBoxFixture, SearchJumpCentresAndRingsItsEntryUntilCleared) {
    entries = transcriptOf(200);
    publish();
    inputs.searchJump = ConversationTranscriptSearchJump::to(entries[100].id());
    publish();
    EXPECT_EQ(box->rowFlags().searchFocusedEntryID, entries[100].id());
    const QRect rect = box->listView()->visualRect(box->model().index(100));
    // The entry's middle may be two pixels off the view's middle, which leaves room for rounding.
    EXPECT_NEAR(rect.center().y(), box->listView()->viewport()->height() / 2, 2);
    EXPECT_TRUE(box->delegate().viewFor(entries[100]).isSearchFocused);

    // The same entry asked for again (a new request) scrolls again; clearing does not scroll.
    QSignalSpy scrolled(box.get(), &ConversationTranscriptBox::scrolledBy);
    // Moves away from the entry first, so that the repeated request has a distance to scroll.
    bar()->setValue(0);
    inputs.searchJump = ConversationTranscriptSearchJump::to(entries[100].id());
    publish();
    EXPECT_EQ(scrolled.count(), 1);
    // Kept to show that clearing the jump leaves the view where the user was reading.
    const int position = bar()->value();
    inputs.searchJump.reset();
    publish();
    EXPECT_EQ(scrolled.count(), 1);
    EXPECT_EQ(bar()->value(), position);
    EXPECT_FALSE(box->delegate().viewFor(entries[100]).isSearchFocused);
}

// The ring of a search jump stands out from every bubble's fill (the user's own is filled with the
// accent, the partner's with a wash of the text colour), in the light and the dark palette.
TEST_F(TranscriptBoxFixture, TheSearchRingIsVisibleOnEveryBubbleColour) {
    // Row 0 is the partner's bubble and row 1 the user's own; the colour checks below rely on this
    // order.
    entries = {transcriptEntry(QStringLiteral("Where is the report"), ConversationParticipant::partner),
               transcriptEntry(QStringLiteral("On its way"), ConversationParticipant::local, ConversationTranscriptTranslationStatus::completed, 3)};
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // Set as the program sets the dark style: for the whole application before the window is built,
    // so it reaches every widget the grab paints. Put back afterwards for the tests that follow.
    const QPalette usual = QApplication::palette();
    const auto restore = qScopeGuard([&usual] { QApplication::setPalette(usual); });
    for (const QPalette& palette : {fusion->standardPalette(), WindowColors::darkPalette()}) {
        QApplication::setPalette(palette);
        buildBox();
        test::runUntilIdle();
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(testing::Message() << (WindowColors::isDark(palette) ? "dark" : "light") << " palette, row " << row);
            // The inputs outlive the rebuilt box and still hold the last row's jump, so it is
            // cleared before the plain colour is read.
            inputs.searchJump.reset();
            publish();
            // The delegate gives the bubble relative to its row; adding the row's corner puts it
            // in the viewport's coordinates, which the grabbed picture uses. A bubble 8 pixels
            // down in a row that starts at 60 is found at 68.
            const QRect bubble = box->delegate().rowGeometry(row).bubble.translated(box->listView()->visualRect(box->model().index(row)).topLeft());
            // One pixel in from the left and half way down: on the line of the ring and away from
            // the corners. The same point is read without and with the ring.
            const QPoint edge(bubble.left() + 1, bubble.center().y());
            const QColor plain = box->listView()->viewport()->grab().toImage().pixelColor(edge);
            // A bubble's fill reads under its text (a style sheet's transparent list once made them
            // black), and the fill is the palette's own (a dark palette gives a dark partner bubble).
            EXPECT_GE(WindowColors::contrast(BubbleColours::of(palette, row == 1).text, plain), 4.5) << qPrintable(plain.name());
            // Only the partner's bubble follows the palette's lightness; the user's own takes the
            // accent, which need not be dark in a dark palette.
            if (row == 0) {
                EXPECT_EQ(WindowColors::isDark(palette), plain.lightnessF() < 0.5) << qPrintable(plain.name());
            }
            inputs.searchJump = ConversationTranscriptSearchJump::to(entries[static_cast<std::size_t>(row)].id());
            publish();
            const QImage ringed = box->listView()->viewport()->grab().toImage();
            EXPECT_GE(WindowColors::contrast(ringed.pixelColor(edge), plain), 3.0) << qPrintable(ringed.pixelColor(edge).name()) << " on "
                                                                                   << qPrintable(plain.name());
            // Beside the ring the bubble keeps its fill.
            EXPECT_EQ(ringed.pixelColor(edge + QPoint(4, 0)), plain);
        }
    }
}

TEST_F(TranscriptBoxFixture, CorrectionAndLabelEditorsHandUpWhatWasTyped) {
    entries = {transcriptEntry(QStringLiteral("Helo world")), transcriptEntry(QStringLiteral("Mine"), ConversationParticipant::local)};
    inputs.canCorrectEntries = true;
    publish();
    BubbleRowControls* partner = box->controlsFor(entries[0].id());
    BubbleRowControls* local = box->controlsFor(entries[1].id());
    ASSERT_TRUE(partner && local);
    EXPECT_TRUE(partner->labelButton()->isVisible());
    // Only the partner's entries can be given a speaker label.
    EXPECT_FALSE(local->labelButton()->isVisible());
    EXPECT_EQ(partner->correctButton()->accessibleName(), QStringLiteral("Correct transcript text"));

    const int before = box->listView()->visualRect(box->model().index(0)).height();
    QTest::mouseClick(partner->correctButton(), Qt::LeftButton);
    box->syncNow();
    // Opening the editor changes the row, so its controls are looked up again instead of using the
    // earlier pointer.
    partner = box->controlsFor(entries[0].id());
    ASSERT_TRUE(partner->correctionField());
    EXPECT_EQ(partner->correctionField()->toPlainText(), QStringLiteral("Helo world"));
    EXPECT_GT(box->listView()->visualRect(box->model().index(0)).height(), before);
    partner->correctionField()->selectAll();
    // The spaces replace the selected text. A correction of blanks alone cannot be saved.
    QTest::keyClicks(partner->correctionField(), QStringLiteral("   "));
    EXPECT_FALSE(partner->saveButton()->isEnabled());
    partner->correctionField()->setPlainText(QStringLiteral(" Hello world "));
    EXPECT_TRUE(partner->saveButton()->isEnabled());
    QTest::mouseClick(partner->saveButton(), Qt::LeftButton);
    // The text is handed up as typed, with its outer spaces; the box does not trim it.
    EXPECT_EQ(calls, QStringList{QStringLiteral("correct:0: Hello world ")});
    // Saving closes the editor at once, though the entry still holds its old text here.
    EXPECT_TRUE(box->rowFlags().editors.isEmpty());

    // Opening the label editor starts empty; switching editors reloads from the entry.
    box->openLabel(entries[0].id());
    partner = box->controlsFor(entries[0].id());
    EXPECT_TRUE(partner->labelField()->isVisible());
    EXPECT_TRUE(partner->labelField()->text().isEmpty());
    // With no label set there is nothing to take back, so this button stays hidden.
    EXPECT_FALSE(partner->usePartnerButton()->isVisible());
    QTest::keyClicks(partner->labelField(), QStringLiteral("Dana"));
    // Leaves the label editor without saving, so the "Dana" typed above must be gone when it opens
    // again.
    box->openCorrection(entries[0].id());
    box->openLabel(entries[0].id());
    EXPECT_TRUE(box->controlsFor(entries[0].id())->labelField()->text().isEmpty());
    QTest::keyClicks(box->controlsFor(entries[0].id())->labelField(), QStringLiteral("Dana"));
    QTest::mouseClick(box->controlsFor(entries[0].id())->saveButton(), Qt::LeftButton);
    EXPECT_EQ(calls.last(), QStringLiteral("label:0:Dana"));

    // The label action was only logged, so the test applies the label itself, as the owner of the
    // entries would.
    entries[0] = entries[0].labelingSpeaker(QStringLiteral("Dana"));
    publish();
    box->openLabel(entries[0].id());
    EXPECT_EQ(box->controlsFor(entries[0].id())->labelField()->text(), QStringLiteral("Dana"));
    EXPECT_TRUE(box->controlsFor(entries[0].id())->usePartnerButton()->isVisible());
    QTest::mouseClick(box->controlsFor(entries[0].id())->usePartnerButton(), Qt::LeftButton);
    // Going back to the plain partner hands up no label at all, not an empty string.
    EXPECT_EQ(calls.last(), QStringLiteral("label:0:<none>"));
}

TEST_F(TranscriptBoxFixture, EditorsSetByAScreenReaderSaveWhatTheyShow) {
    entries = {transcriptEntry(QStringLiteral("Helo world"))};
    inputs.canCorrectEntries = true;
    publish();
    box->openLabel(entries[0].id());
    BubbleRowControls* row = box->controlsFor(entries[0].id());
    // Sets the text by the screen reader helper instead of key events, so Save must go by what the
    // field holds and not by keys it has seen.
    test::setTextAsScreenReader(row->labelField(), QStringLiteral("Dana"));
    QTest::mouseClick(row->saveButton(), Qt::LeftButton);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), QStringLiteral("label:0:Dana"));

    box->openCorrection(entries[0].id());
    box->syncNow();
    row = box->controlsFor(entries[0].id());
    // Blank text must disable Save on this path as well, and real text must enable it again.
    test::setTextAsScreenReader(row->correctionField(), QStringLiteral("   "));
    EXPECT_FALSE(row->saveButton()->isEnabled()) << "blank, though set by a screen reader";
    test::setTextAsScreenReader(row->correctionField(), QStringLiteral("Hello world"));
    ASSERT_TRUE(row->saveButton()->isEnabled());
    QTest::mouseClick(row->saveButton(), Qt::LeftButton);
    EXPECT_EQ(calls.last(), QStringLiteral("correct:0:Hello world"));
}

TEST_F(TranscriptBoxFixture, SuggestionCardsStandUnderTheirEntryAndActThroughTheirButtons) {
    entries = transcriptOf(4);
    inputs.canMarkEntries = true;
    inputs.manualReplySuggestionEntryIDs = {entries[2].id()};
    publish();
    BubbleRowControls* asking = box->controlsFor(entries[2].id());
    ASSERT_TRUE(asking);
    ASSERT_TRUE(asking->suggestionButton()->isVisible());
    // Being listed for a manual suggestion shows the button; whether it can be pressed is a
    // separate input, set next.
    EXPECT_FALSE(asking->suggestionButton()->isEnabled());
    inputs.canRequestManualReplySuggestion = true;
    publish();
    QTest::mouseClick(box->controlsFor(entries[2].id())->suggestionButton(), Qt::LeftButton);
    EXPECT_EQ(calls.last(), QStringLiteral("suggest:2"));

    // Two sources, one https and one plain http. Only the https one gets a button below.
    inputs.replySuggestion = ReplySuggestion{QStringLiteral("Yes."), QStringLiteral("Ja."), QStringLiteral("en-US"), QStringLiteral("de-DE"),
                                             {{QStringLiteral("Docs"), QStringLiteral("https://example.com/docs")},
                                              {QStringLiteral("Plain"), QStringLiteral("http://example.com")}}};
    inputs.replySuggestionSourceEntryID = entries[1].id();
    inputs.showsSpeakAction = true;
    inputs.canSpeakSuggestion = true;
    publish();
    // The source is entry 1, so the suggestion takes model row 2 and entries 2 and 3 move to rows
    // 3 and 4. While a suggestion shows, a model row after it is not the index of its entry.
    EXPECT_EQ(box->model().suggestionRow(), 2);
    ReplySuggestionCard* card = box->suggestionCards()->card();
    ASSERT_TRUE(card->isVisible());
    const QRect cardRow = box->listView()->visualRect(box->model().index(2));
    EXPECT_GE(box->suggestionCards()->geometry().top(), cardRow.top());
    ASSERT_EQ(card->sourceButtons().size(), 1u);
    EXPECT_EQ(card->sourceButtons()[0]->toolTip(), QStringLiteral("https://example.com/docs"));
    QTest::mouseClick(card->sourceButtons()[0], Qt::LeftButton);
    QTest::mouseClick(card->speakButton(), Qt::LeftButton);
    QTest::mouseClick(card->dismissButton(), Qt::LeftButton);
    // Only the last three calls are compared, because the earlier "suggest:2" is still in the
    // list.
    EXPECT_EQ(calls.mid(calls.size() - 3),
              (QStringList{QStringLiteral("open:https://example.com/docs"), QStringLiteral("speak"), QStringLiteral("dismiss")}));

    inputs.isSpeakingSuggestion = true;
    publish();
    // A suggestion that is being spoken cannot be dismissed.
    EXPECT_FALSE(card->dismissButton()->isEnabled());
    EXPECT_EQ(card->speakButton()->text(), QStringLiteral("Sending..."));

    // A suggestion without a listed source stands at the end; one being prepared stands above it.
    inputs.replySuggestionSourceEntryID = QUuid::createUuid();
    inputs.isReplySuggestionLoading = true;
    inputs.pendingReplySuggestionRoute = ReplySuggestionRoute::expert;
    publish();
    // The fresh id matches no entry, so the suggestion row comes after entries 0 to 3, at row 4.
    EXPECT_EQ(box->model().suggestionRow(), 4);
    EXPECT_TRUE(box->suggestionCards()->loadingCard()->isVisible());
    EXPECT_EQ(box->suggestionCards()->loadingCard()->routeLine(),
              QStringLiteral("Preparing a more considered reply for this specialized question."));
}

TEST_F(TranscriptBoxFixture, TheMarkerMenuChecksTheSetKindsAndToggles) {
    entries = transcriptOf(2);
    inputs.canMarkEntries = true;
    markers = {{QUuid::createUuid(), QUuid::createUuid(), entries[0].id(), ConversationSessionMarkerKind::risk, QString(),
                QDateTime::currentDateTimeUtc()}};
    publish();
    QToolButton* marker = box->controlsFor(entries[0].id())->markerButton();
    ASSERT_TRUE(marker->isVisible());
    EXPECT_EQ(marker->accessibleName(), QStringLiteral("Mark this moment"));
    const QList<QAction*> actions = marker->menu()->actions();
    // The checks below go by position in the menu: risk, the kind marked above, is at 4 and
    // decision at 1. A new order of the menu has to be carried over here.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_TRUE(actions[4]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
    actions[1]->trigger();
    // The box only reports the toggle; the markers change when their owner publishes new ones.
    EXPECT_EQ(calls.last(), QStringLiteral("mark:0:decision"));
}

} // namespace
} // namespace ombrelo
