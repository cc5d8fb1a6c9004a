#pragma once

#include <chrono>
#include <optional>

namespace ombrelo {

// A point on the monotonic clock (Clock::monotonicNow); the consumer maps it to wall time.
using SpeechTimePoint = std::chrono::nanoseconds;

struct SpeechSegmentTimeRange {
    SpeechTimePoint startedAt{};
    SpeechTimePoint endedAt{};

    SpeechSegmentTimeRange(SpeechTimePoint startedAt, SpeechTimePoint endedAt)
        : startedAt(startedAt), endedAt(std::max(startedAt, endedAt)) {}

    friend bool operator==(const SpeechSegmentTimeRange&, const SpeechSegmentTimeRange&) = default;
};

// Joins speech activity reports with committed text: each commit gets the span its words were spoken in.
struct SpeechSegmentTimingTracker {
    std::optional<SpeechTimePoint> segmentStartedAt;
    std::optional<SpeechTimePoint> speechEndedAt;
    bool isSpeechActive = false;

    void speechStarted(SpeechTimePoint at);
    void speechEnded(SpeechTimePoint at);
    SpeechSegmentTimeRange consumeSegment(SpeechTimePoint at);
    void recognitionCycleEnded();
    void reset();

    friend bool operator==(const SpeechSegmentTimingTracker&, const SpeechSegmentTimingTracker&) = default;
};

} // namespace ombrelo
