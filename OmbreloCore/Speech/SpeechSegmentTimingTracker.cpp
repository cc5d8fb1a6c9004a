/*
 * Keeps the start and end of the current stretch of speech and hands them out as a span when text
 * is committed. Start and end reports may alternate several times before consumeSegment() takes
 * the span.
 */
#include "OmbreloCore/Speech/SpeechSegmentTimingTracker.h"

namespace ombrelo {

void SpeechSegmentTimingTracker::speechStarted(SpeechTimePoint at) {
    if (!segmentStartedAt) segmentStartedAt = at; // a pause within one utterance keeps its start
    speechEndedAt.reset();
    isSpeechActive = true;
}

void SpeechSegmentTimingTracker::speechEnded(SpeechTimePoint at) {
    // An end without a start is ignored, so a late report cannot leave a lone end time behind.
    if (!segmentStartedAt) return;
    speechEndedAt = at;
    isSpeechActive = false;
}

SpeechSegmentTimeRange SpeechSegmentTimingTracker::consumeSegment(SpeechTimePoint at) {
    const SpeechTimePoint start = segmentStartedAt ? *segmentStartedAt : speechEndedAt ? *speechEndedAt : at;
    SpeechTimePoint end = speechEndedAt ? *speechEndedAt : at;
    if (end < start) end = start;
    if (isSpeechActive) {
        // For speech started at 10 s and committed at 14 s while still active, the answer is 10 to
        // 14 and the next span begins at 14, leaving no gap.
        segmentStartedAt = end; // the speaker talks on: the next piece starts here
        speechEndedAt.reset();
    } else {
        segmentStartedAt.reset();
        speechEndedAt.reset();
        isSpeechActive = false;
    }
    return {start, end};
}

void SpeechSegmentTimingTracker::recognitionCycleEnded() {
    if (isSpeechActive) return;
    reset();
}

void SpeechSegmentTimingTracker::reset() {
    segmentStartedAt.reset();
    speechEndedAt.reset();
    isSpeechActive = false;
}

} // namespace ombrelo
