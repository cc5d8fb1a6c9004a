/*
 * Checks the arithmetic that sizes and places the captions panel, and the snapshot logic that
 * feeds it, without opening a window. The docking functions take the screen as an optional
 * rectangle, so the tables cover a missing or empty one next to widths outside the limits. The
 * state tests check that six entries at most are kept and that update signals only a real
 * difference.
 */
#include "CaptionsFixtures.h"

#include "OmbreloApp/Ui/Captions/CaptionsPanelDocking.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ombrelo;
namespace Docking = CaptionsPanelDocking;

TEST(CaptionsPanelDockingTest, TheStartingWidthIsTheStoredOneWithinTheLimitsAndTheScreen) {
    struct Case {
        std::optional<QRect> available;
        double stored;
        QSize expected;
    };
    const QRect wide(0, 25, 1440, 875);
    // A stored width of zero or less gives the default 390. Others are held between 340 and 500,
    // so 600 becomes 500 and 200 becomes 340. The screen has the last word: one 300 wide gives
    // 300, below the minimum. With no screen, or one of zero width, even a stored 450 is passed
    // over for the fallback of 390 by 900.
    const Case cases[] = {
        {wide, 0, {390, 875}},
        {wide, -20, {390, 875}},
        {wide, 450, {450, 875}},
        {wide, 600, {500, 875}},
        {wide, 200, {340, 875}},
        {QRect(0, 0, 300, 700), 0, {300, 700}},
        {QRect(0, 0, 0, 700), 450, {390, 900}},
        {std::nullopt, 450, {390, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Docking::startingSize(c.available, c.stored), c.expected);
    }
}

TEST(CaptionsPanelDockingTest, DockingStandsTheWholeAvailableHeightAgainstTheChosenEdge) {
    struct Case {
        int width;
        std::optional<QRect> available;
        ConversationOverlayPosition position;
        std::optional<QRect> expected;
    };
    const QRect screen(100, 25, 1440, 875);
    // The right edge is the screen's left plus its width, so a panel of 390 starts at 100 + 1440 -
    // 390 = 1150. A requested 900 is cut to 500 first and starts at 1040. A screen without height
    // gives no frame at all, so callers must be ready for an empty result.
    const Case cases[] = {
        {390, screen, ConversationOverlayPosition::right, QRect(1150, 25, 390, 875)},
        {390, screen, ConversationOverlayPosition::left, QRect(100, 25, 390, 875)},
        {200, screen, ConversationOverlayPosition::left, QRect(100, 25, 340, 875)},
        {900, screen, ConversationOverlayPosition::right, QRect(1040, 25, 500, 875)},
        {390, QRect(0, 0, 300, 600), ConversationOverlayPosition::right, QRect(0, 0, 300, 600)},
        {390, QRect(0, 0, 300, 0), ConversationOverlayPosition::right, std::nullopt},
        {390, std::nullopt, ConversationOverlayPosition::left, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Docking::dockedFrame(c.width, Docking::kMinimumWidth, Docking::kMaximumWidth, c.available, c.position), c.expected);
    }
}

TEST(CaptionsPanelDockingTest, AResizeKeepsItsWidthAndTakesTheScreensHeight) {
    EXPECT_EQ(Docking::resizedSize({450, 300}, QRect(0, 0, 1440, 875)), QSize(450, 875));
    // With no height from either the screen or the proposal, the result is still 1 high. Without a
    // screen the proposed size passes through as it is.
    EXPECT_EQ(Docking::resizedSize({450, 0}, QRect(0, 0, 1440, 0)), QSize(450, 1));
    EXPECT_EQ(Docking::resizedSize({450, 300}, std::nullopt), QSize(450, 300));
    EXPECT_TRUE(Docking::isStorableWidth(450));
    EXPECT_FALSE(Docking::isStorableWidth(0));
    EXPECT_FALSE(Docking::isStorableWidth(std::numeric_limits<double>::infinity()));
    // NaN compares false with every number, so limits alone would not stop it from being stored.
    EXPECT_FALSE(Docking::isStorableWidth(std::numeric_limits<double>::quiet_NaN()));
}

TEST(ConversationOverlayStateTest, OnlyTheTranscriptsLastSixEntriesReachThePanel) {
    std::vector<ConversationTranscriptEntry> transcript;
    for (int i = 1; i <= 11; ++i) transcript.push_back(test::caption(ConversationParticipant::partner, QString::number(i)));
    const auto texts = [](const std::vector<ConversationTranscriptEntry>& entries) {
        QStringList out;
        for (const auto& entry : entries) out << entry.originalText();
        return out.join(u',');
    };
    const auto first = [&](int count) { return std::vector<ConversationTranscriptEntry>(transcript.begin(), transcript.begin() + count); };
    EXPECT_EQ(texts(ConversationOverlaySnapshot::lastEntries({})), QString());
    // Six is the last count at which nothing is dropped. At seven the oldest entry goes, and the
    // rest keep their order.
    EXPECT_EQ(texts(ConversationOverlaySnapshot::lastEntries(first(6))), QStringLiteral("1,2,3,4,5,6"));
    EXPECT_EQ(texts(ConversationOverlaySnapshot::lastEntries(first(7))), QStringLiteral("2,3,4,5,6,7"));
    EXPECT_EQ(texts(ConversationOverlaySnapshot::lastEntries(first(10))), QStringLiteral("5,6,7,8,9,10"));
    EXPECT_EQ(texts(ConversationOverlaySnapshot::lastEntries(transcript)), QStringLiteral("6,7,8,9,10,11"));
}

TEST(ConversationOverlayStateTest, AnUnchangedReadAnnouncesNothingAndOnlyContentChangesScroll) {
    ConversationOverlayState state;
    QSignalSpy changed(&state, &ConversationOverlayState::changed);
    QSignalSpy content(&state, &ConversationOverlayState::contentChanged);
    ConversationOverlaySnapshot next;
    // A default snapshot equals the one the state starts with, so this first update is no change.
    EXPECT_FALSE(state.update(next));
    next.canSpeakSuggestion = true;
    EXPECT_TRUE(state.update(next));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(content.count(), 0);
    next.entries = {test::caption(ConversationParticipant::local, QStringLiteral("Hello"))};
    EXPECT_TRUE(state.update(next));
    next.isReplySuggestionLoading = true;
    EXPECT_TRUE(state.update(next));
    // Three updates differed, but being able to speak is not content. Only the new entry and the
    // loading flag count for scrolling, which gives 3 against 2.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(content.count(), 2);
}
