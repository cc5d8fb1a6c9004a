/*
 * Reports speech starts and ends to the tracker and checks the time range it assigns to each
 * committed piece of text. Consuming a segment returns its range and decides where the next one
 * begins. A default-constructed tracker serves as the idle state to compare with.
 */
#include "OmbreloCore/Speech/SpeechSegmentTimingTracker.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {
SpeechTimePoint speechAt(double seconds) { return std::chrono::duration_cast<SpeechTimePoint>(std::chrono::duration<double>(seconds)); }
}

TEST(SpeechSegmentTimingTracker, SpansOfCommittedText) {
    SpeechSegmentTimingTracker t;
    t.speechStarted(speechAt(0));
    t.speechEnded(speechAt(3));
    // The range ends at the reported end of speech, 3, not at the commit time, 4.
    EXPECT_EQ(t.consumeSegment(speechAt(4)), SpeechSegmentTimeRange(speechAt(0), speechAt(3)));
    EXPECT_EQ(t, SpeechSegmentTimingTracker{});

    // committed while still talking: the next piece starts where this one ended
    t.speechStarted(speechAt(10));
    // No end has been reported yet, so the commit time 12 closes this piece and opens the next.
    EXPECT_EQ(t.consumeSegment(speechAt(12)), SpeechSegmentTimeRange(speechAt(10), speechAt(12)));
    t.speechEnded(speechAt(15));
    EXPECT_EQ(t.consumeSegment(speechAt(16)), SpeechSegmentTimeRange(speechAt(12), speechAt(15)));

    // With no segment open, the result is an empty range at the commit time.
    EXPECT_EQ(t.consumeSegment(speechAt(17)), SpeechSegmentTimeRange(speechAt(17), speechAt(17)));

    // a pause inside one utterance keeps the start
    t.speechStarted(speechAt(20));
    t.speechEnded(speechAt(21));
    t.speechStarted(speechAt(21.5));
    t.speechEnded(speechAt(23));
    EXPECT_EQ(t.consumeSegment(speechAt(24)), SpeechSegmentTimeRange(speechAt(20), speechAt(23)));
}

TEST(SpeechSegmentTimingTracker, IgnoresStrayReportsAndDropsUncommittedCycles) {
    SpeechSegmentTimingTracker t;
    // An end without a start must not open a segment.
    t.speechEnded(speechAt(1));
    EXPECT_EQ(t, SpeechSegmentTimingTracker{});

    t.speechStarted(speechAt(2));
    t.recognitionCycleEnded(); // still talking: kept
    EXPECT_EQ(t.segmentStartedAt, speechAt(2));
    t.speechEnded(speechAt(3));
    t.recognitionCycleEnded(); // over without text: dropped
    EXPECT_EQ(t, SpeechSegmentTimingTracker{});

    // An end before the start is raised to the start, so a range never has a negative length.
    const SpeechSegmentTimeRange clamped(speechAt(5), speechAt(1));
    EXPECT_EQ(clamped.startedAt, speechAt(5));
    EXPECT_EQ(clamped.endedAt, speechAt(5));
}
