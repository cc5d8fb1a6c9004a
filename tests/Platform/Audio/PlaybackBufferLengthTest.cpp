/*
 * Feeds a table of underruns and passing time to a PlaybackBufferLength and checks the reported
 * change and the new length after each step. Each case gets a fresh object, but its steps share
 * that object, so their order matters. Time is passed in as an argument, so a 30 s step takes no
 * real waiting.
 */
#include "Platform/Audio/PlaybackBufferLength.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

enum class Event { underrun, elapse };

struct Step {
    // Counted from the start of the case, not from the step before.
    std::chrono::milliseconds at;
    Event event;
    std::chrono::milliseconds lengthAfter;
    // What the call must return: false when the length stays, as for an underrun already at 40 ms.
    bool changed;
};

struct LengthCase {
    const char* name;
    std::vector<Step> steps;
};

// A 5 ms period (a device made by software), at most 40 ms, a period back after each 5 s without an underrun.
const std::vector<LengthCase> kLengthCases{
    {"an underrun adds a period", {{0ms, Event::underrun, 15ms, true}}},
    {"one late wakeup told twice counts once",
     {{0ms, Event::underrun, 15ms, true}, {0ms, Event::underrun, 15ms, false}, {4ms, Event::underrun, 15ms, false}}},
    {"a stall that keeps underrunning grows once a period",
     {{0ms, Event::underrun, 15ms, true}, {3ms, Event::underrun, 15ms, false}, {6ms, Event::underrun, 20ms, true},
      {9ms, Event::underrun, 20ms, false}, {12ms, Event::underrun, 25ms, true}}},
    {"never beyond the maximum",
     {{0ms, Event::underrun, 15ms, true}, {10ms, Event::underrun, 20ms, true}, {20ms, Event::underrun, 25ms, true},
      {30ms, Event::underrun, 30ms, true}, {40ms, Event::underrun, 35ms, true}, {50ms, Event::underrun, 40ms, true},
      {60ms, Event::underrun, 40ms, false}}},
    {"a quiet while takes a period back, down to two periods",
     {{0ms, Event::elapse, 10ms, false}, {0ms, Event::underrun, 15ms, true}, {100ms, Event::underrun, 20ms, true},
      {5099ms, Event::elapse, 20ms, false}, {5100ms, Event::elapse, 15ms, true}, {9000ms, Event::elapse, 15ms, false},
      {10100ms, Event::elapse, 10ms, true}, {30000ms, Event::elapse, 10ms, false}}},
    {"an underrun starts the quiet while again",
     {{0ms, Event::underrun, 15ms, true}, {4000ms, Event::underrun, 20ms, true}, {5000ms, Event::elapse, 20ms, false},
      {8999ms, Event::elapse, 20ms, false}, {9000ms, Event::elapse, 15ms, true}}},
};

TEST(PlaybackBufferLength, GrowsAfterUnderrunsAndComesBackAfterQuietWhiles) {
    for (const auto& c : kLengthCases) {
        SCOPED_TRACE(c.name);
        PlaybackBufferLength length(5ms, 40ms, 5s);
        // Two periods of 5 ms, also the floor that quiet time shrinks back to.
        ASSERT_EQ(length.current(), 10ms);
        const auto start = PlaybackBufferLength::Clock::time_point() + 1h;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            // Growth is spaced from the last underrun that counted: after one at 0 ms, 3 ms is
            // ignored, yet 6 ms counts, being over 5 ms later.
            const bool changed = step.event == Event::underrun ? length.underrun(start + step.at) : length.elapse(start + step.at);
            EXPECT_EQ(changed, step.changed);
            EXPECT_EQ(length.current(), std::chrono::microseconds(step.lengthAfter));
        }
    }
}

} // namespace
