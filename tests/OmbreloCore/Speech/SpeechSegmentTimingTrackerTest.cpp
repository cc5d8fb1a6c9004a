#include "OmbreloCore/Speech/SpeechSegmentTimingTracker.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {
SpeechTimePoint at(double seconds) { return std::chrono::duration_cast<SpeechTimePoint>(std::chrono::duration<double>(seconds)); }
}

TEST(SpeechSegmentTimingTracker, SpansOfCommittedText) {
    SpeechSegmentTimingTracker t;
    t.speechStarted(at(0));
    t.speechEnded(at(3));
    EXPECT_EQ(t.consumeSegment(at(4)), SpeechSegmentTimeRange(at(0), at(3)));
    EXPECT_EQ(t, SpeechSegmentTimingTracker{});

    // committed while still talking: the next piece starts where this one ended
    t.speechStarted(at(10));
    EXPECT_EQ(t.consumeSegment(at(12)), SpeechSegmentTimeRange(at(10), at(12)));
    t.speechEnded(at(15));
    EXPECT_EQ(t.consumeSegment(at(16)), SpeechSegmentTimeRange(at(12), at(15)));

    EXPECT_EQ(t.consumeSegment(at(17)), SpeechSegmentTimeRange(at(17), at(17)));

    // a pause inside one utterance keeps the start
    t.speechStarted(at(20));
    t.speechEnded(at(21));
    t.speechStarted(at(21.5));
    t.speechEnded(at(23));
    EXPECT_EQ(t.consumeSegment(at(24)), SpeechSegmentTimeRange(at(20), at(23)));
}

TEST(SpeechSegmentTimingTracker, IgnoresStrayReportsAndDropsUncommittedCycles) {
    SpeechSegmentTimingTracker t;
    t.speechEnded(at(1));
    EXPECT_EQ(t, SpeechSegmentTimingTracker{});

    t.speechStarted(at(2));
    t.recognitionCycleEnded(); // still talking: kept
    EXPECT_EQ(t.segmentStartedAt, at(2));
    t.speechEnded(at(3));
    t.recognitionCycleEnded(); // over without text: dropped
    EXPECT_EQ(t, SpeechSegmentTimingTracker{});

    const SpeechSegmentTimeRange clamped(at(5), at(1));
    EXPECT_EQ(clamped.startedAt, at(5));
    EXPECT_EQ(clamped.endedAt, at(5));
}
