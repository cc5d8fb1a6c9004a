/*
 * Edits session markers through a launched view model and compares the shown list, the lists the
 * scripted store recorded, and the status line. An edit only starts a save, so a test calls
 * finish() before it reads the outcome. Holding "saveMarkers" keeps a save in flight, which lets a
 * test place a second edit or a change of selection before its end. Each test starts with one
 * selected session and a transcript of one entry.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Library/SessionMarkers.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;

namespace {

class SessionMarkersTest : public ::testing::Test {
public:
    // The selection and transcript are written straight into the state instead of going through a
    // session open. Toggling needs both: the entry's id must be found in the shown transcript, and
    // the record supplies the session id that markers and saves carry.
    void SetUp() override {
        h.launchWithSessionFamilies();
        record = fixture::record(1);
        entry = fixture::entry(1, QStringLiteral("Hello"));
        s().library.selectedConversationSession = record;
        s().transcript.conversationTranscript = std::vector{entry};
    }
    ViewModelState& s() { return h.state(); }
    SessionMarkers& markers() { return h.viewModel->markers(); }
    // Runs until the queued marker saves are done, then drains the event loop, so that work posted
    // at the end of a save has also run before anything is asserted. With a held save, release it
    // first, or this waits on it.
    void finish() {
        test::run(markers().markerSavesFinished());
        test::runUntilIdle();
    }
    // Returns a copy, so front() and back() refer to a temporary that ends with the statement.
    // Don't keep a reference into it.
    std::vector<ConversationSessionMarker> shown() { return s().library.conversationSessionMarkers(); }

    test::ViewModelHarness h;
    ConversationSessionRecord record;
    // This value is a placeholder that SetUp replaces before a test body runs.
    ConversationTranscriptEntry entry = fixture::entry(0, QString());
};

TEST_F(SessionMarkersTest, TogglingAMomentAddsThenRemovesItAndKindsAreIndependent) {
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    finish();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().front().transcriptEntryID, std::optional(entry.id()));
    EXPECT_TRUE(shown().front().note.isEmpty());
    EXPECT_EQ(shown().front().sessionID, record.id);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Saved moments updated."));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);

    // Same entry, other kind: the match is on entry and kind together, so this adds a second
    // marker. Toggling "important" again then removes just that one and leaves "decision".
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::decision);
    finish();
    EXPECT_EQ(shown().size(), 2u);
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    finish();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().front().kind, ConversationSessionMarkerKind::decision);
    // A recorded save is a pair of the full marker list and the id of the session it was written
    // for.
    EXPECT_EQ(h.store->savedMarkers.back().second, record.id);
}

TEST_F(SessionMarkersTest, EditsThatHaveNothingToWorkOnDoNothing) {
    markers().toggleConversationSessionMarker(QUuid::createUuid(), ConversationSessionMarkerKind::important); // not shown
    markers().addConversationSessionQuickNote(QStringLiteral(" \n\t "), ConversationSessionMarkerKind::note);
    // Without a selection even a known entry and a non-empty note have no session to belong to, so
    // the three edits below must stop before a save.
    s().library.selectedConversationSession = std::nullopt;
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    markers().deleteConversationSessionMarker(QUuid::createUuid());
    markers().addConversationSessionQuickNote(QStringLiteral("A note"), ConversationSessionMarkerKind::note);
    finish();
    EXPECT_TRUE(h.store->savedMarkers.empty());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
}

TEST_F(SessionMarkersTest, QuickNotesAreTrimmedCutAndAppendedAndRemovingAnUnknownIDRewritesTheList) {
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::risk);
    finish();
    // 2 + 1500 + 1 characters go in, trimming leaves 1500 and the cut leaves 1000. Cutting first
    // would keep the two leading spaces and give only 998 letters.
    markers().addConversationSessionQuickNote(QStringLiteral("  ") + QString(1500, u'n') + QStringLiteral(" "), ConversationSessionMarkerKind::action);
    finish();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown().back().note, QString(1000, u'n'));
    EXPECT_FALSE(shown().back().transcriptEntryID.has_value());
    EXPECT_EQ(shown().back().kind, ConversationSessionMarkerKind::action);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Note saved."));

    markers().deleteConversationSessionMarker(QUuid::createUuid());
    finish();
    EXPECT_EQ(shown().size(), 2u);
    // Toggle, note and delete make three saves: the delete writes the list even though no marker
    // matched.
    EXPECT_EQ(h.store->savedMarkers.size(), 3u);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Saved item removed."));
}

TEST_F(SessionMarkersTest, AFailedSaveShowsRedAndKeepsThePublishedList) {
    h.store->failures[QStringLiteral("saveMarkers")] = QStringLiteral("Disk full.");
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    finish();
    // Nothing was shown before the edit, so an empty list means the unsaved marker is not left on
    // screen.
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The session note could not be saved: Disk full."));
}

// The lost-update fault: a second edit made while the first save is in flight must start from the
// list the first one asked for, so both end up stored and shown.
TEST_F(SessionMarkersTest, AnEditDuringAnEarlierSaveOfTheSameSessionKeepsBothChanges) {
    h.store->hold(QStringLiteral("saveMarkers"));
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    test::runUntilIdle();
    // A held call is counted when it reaches the store, so 1 here means started, not finished.
    ASSERT_EQ(h.store->calls.count(QStringLiteral("saveMarkers")), 1);
    markers().addConversationSessionQuickNote(QStringLiteral("Call back"), ConversationSessionMarkerKind::note);
    test::runUntilIdle();
    EXPECT_EQ(h.store->calls.count(QStringLiteral("saveMarkers")), 1) << "the second save waits for the first";
    h.store->release(QStringLiteral("saveMarkers"));
    finish();

    ASSERT_EQ(h.store->savedMarkers.size(), 2u);
    // The second save carries both markers. Built from a list without the first edit, it would
    // hold the note alone and overwrite the marker.
    EXPECT_EQ(h.store->savedMarkers.back().first.size(), 2u);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown().front().kind, ConversationSessionMarkerKind::important);
    EXPECT_EQ(shown().back().note, QStringLiteral("Call back"));
}

// A failed save is not carried by the queued edit after it, and the queued one still lands.
TEST_F(SessionMarkersTest, AFailedEarlierSaveDoesNotRideOnTheNextOne) {
    h.store->hold(QStringLiteral("saveMarkers"));
    // Fails one call only: the held first save gets the error and the queued second one goes
    // through.
    h.store->failuresOnce[QStringLiteral("saveMarkers")] = QStringLiteral("Disk full.");
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    test::runUntilIdle();
    markers().addConversationSessionQuickNote(QStringLiteral("Call back"), ConversationSessionMarkerKind::note);
    test::runUntilIdle();
    h.store->release(QStringLiteral("saveMarkers"));
    finish();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().front().note, QStringLiteral("Call back"));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Note saved."));
}

TEST_F(SessionMarkersTest, ASaveThatEndsAfterTheSelectionChangedWritesItsOwnSessionOnly) {
    h.store->hold(QStringLiteral("saveMarkers"));
    markers().toggleConversationSessionMarker(entry.id(), ConversationSessionMarkerKind::important);
    test::runUntilIdle();
    // Stands in for a move to another session while the save is held. The emptied list and the
    // "Other" status act as probes: a late save that published into the current view would change
    // one of them.
    s().library.selectedConversationSession = fixture::record(2);
    s().library.conversationSessionMarkers = {};
    s().setStatus(StatusColor::secondary, QStringLiteral("Other"));
    h.store->release(QStringLiteral("saveMarkers"));
    finish();
    ASSERT_EQ(h.store->savedMarkers.size(), 1u);
    EXPECT_EQ(h.store->savedMarkers.front().second, record.id);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Other"));
}

} // namespace
