/*
 * Feeds numbered events to the buffer out of order and checks which ones each insert hands back.
 * An insert returns the run that has become complete, or nothing while a lower number is missing.
 * The next expected number moves past whatever was released, and a new buffer expects 0.
 */
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {
// Each event gets a fresh UUID, so two events with the same number are still different events.
SequencedSpeechTranscriptEvent event(std::uint64_t sequence, bool closes = false, QString text = QStringLiteral("x")) {
    return {7, sequence, text, closes, true, QUuid::createUuid(), false};
}
std::vector<std::uint64_t> sequences(const std::vector<SequencedSpeechTranscriptEvent>& events) {
    std::vector<std::uint64_t> out;
    for (const auto& e : events) out.push_back(e.sequence);
    return out;
}
} // namespace

TEST(SequencedSpeechTranscriptBuffer, ReleasesInOrderAndHoldsBehindAGap) {
    SequencedSpeechTranscriptBuffer buffer;
    EXPECT_EQ(sequences(buffer.insert(event(0))), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(buffer.nextExpectedSequence(), 1u);
    EXPECT_FALSE(buffer.hasPendingEvents());

    EXPECT_TRUE(buffer.insert(event(2)).empty());
    EXPECT_TRUE(buffer.insert(event(3)).empty());
    EXPECT_TRUE(buffer.hasPendingEvents());
    // The missing 1 frees itself and the waiting 2 and 3 in one call, which moves the next
    // expected number from 1 to 4.
    EXPECT_EQ(sequences(buffer.insert(event(1))), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(buffer.nextExpectedSequence(), 4u);
    EXPECT_TRUE(buffer.insert(event(2)).empty()); // already released
}

TEST(SequencedSpeechTranscriptBuffer, KeepsTheFirstOfTwoWaitingDuplicates) {
    SequencedSpeechTranscriptBuffer buffer;
    EXPECT_TRUE(buffer.insert(event(1, false, QStringLiteral("first"))).empty());
    EXPECT_TRUE(buffer.insert(event(1, false, QStringLiteral("second"))).empty());
    // Number 1 could not leave before 0, so both duplicates arrived while it was waiting; the
    // release shows which text was kept.
    const auto released = buffer.insert(event(0));
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1].text, QStringLiteral("first"));
}

TEST(SequencedSpeechTranscriptBuffer, ClosingEventDiscardsWhatWaitsBehindIt) {
    SequencedSpeechTranscriptBuffer buffer;
    buffer.insert(event(1));
    buffer.insert(event(2));
    // Only the closing 0 comes out. The waiting 1 and 2 are dropped rather than released, so the
    // next expected number stops at 1 and not at 3.
    EXPECT_EQ(sequences(buffer.insert(event(0, true))), (std::vector<std::uint64_t>{0}));
    EXPECT_FALSE(buffer.hasPendingEvents());
    EXPECT_EQ(buffer.nextExpectedSequence(), 1u);

    // A closing event out of order waits and releases with those before it.
    SequencedSpeechTranscriptBuffer other;
    EXPECT_TRUE(other.insert(event(1, true)).empty());
    EXPECT_EQ(sequences(other.insert(event(0))), (std::vector<std::uint64_t>{0, 1}));
}
