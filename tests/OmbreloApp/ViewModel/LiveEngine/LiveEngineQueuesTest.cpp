/*
 * Checks when a FIFOQueue moves its items forward or gives up its storage, and at which depths a
 * growing translation queue is written to the log.
 */
#include "LiveEngineHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

FIFOQueue<int> queueOf(int count) {
    FIFOQueue<int> queue;
    for (int i = 0; i < count; ++i) queue.append(i);
    return queue;
}

} // namespace

// A consumed prefix is dropped once it is at least 256 long and at least half of the storage: 256
// of 300 leaves 44, while 256 of 513 stays where it is.
TEST(FIFOQueue, TakesFromTheFrontAndCompactsOnlyLongConsumedPrefixes) {
    FIFOQueue<int> three = queueOf(3);
    EXPECT_TRUE(three.popFirst(0).empty());
    EXPECT_TRUE(three.popFirst(-2).empty());
    EXPECT_EQ(three.head(), 0);
    EXPECT_EQ(three.popFirst(10), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(three.head(), 0);
    EXPECT_EQ(three.storageCount(), 0u);

    FIFOQueue<int> threeHundred = queueOf(300);
    for (int i = 0; i < 255; ++i) threeHundred.popFirst(1);
    EXPECT_EQ(threeHundred.head(), 255); // fewer than 256 consumed: never moved
    threeHundred.popFirst(1);
    EXPECT_EQ(threeHundred.head(), 0);
    EXPECT_EQ(threeHundred.storageCount(), 44u);
    EXPECT_EQ(*threeHundred.first(), 256);

    FIFOQueue<int> large = queueOf(513);
    large.popFirst(256);
    EXPECT_EQ(large.head(), 256); // less than half consumed

    struct Drain {
        int count;
        bool keepsCapacity;
    };
    // Emptied in one go, a queue of 256 keeps its capacity and one of 257 gives it up. Drained one
    // by one, the 257 have been compacted to a single item before the last is taken, so the
    // capacity stays.
    for (const Drain& drain : {Drain{256, true}, Drain{257, false}}) {
        FIFOQueue<int> queue = queueOf(drain.count);
        queue.popFirst(drain.count);
        EXPECT_EQ(queue.capacity() > 0, drain.keepsCapacity) << drain.count;
    }
    FIFOQueue<int> oneByOne = queueOf(257);
    for (int i = 0; i < 256; ++i) oneByOne.popFirst(1);
    EXPECT_EQ(oneByOne.head(), 0);
    EXPECT_EQ(oneByOne.storageCount(), 1u);
    oneByOne.popFirst(1);
    EXPECT_GT(oneByOne.capacity(), 0u);
}

TEST(LiveEngineQueues, TheHighWaterLineIsWrittenAtOneEveryTenAndFromTheLimitOn) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    // The 48th phrase starts the backlog drain and closes the intake, so the last two of the fifty
    // add no depths of 49 and 50.
    for (int i = 0; i < 50; ++i) h.say(SpeechChannel::partner, QStringLiteral("phrase %1").arg(i));
    QList<int> depths;
    for (const QString& line : log.lines())
        if (line.contains(QStringLiteral("event=queue_high_water")))
            depths << line.section(QStringLiteral("depth="), 1).section(u' ', 0, 0).toInt();
    EXPECT_EQ(depths, (QList<int>{1, 10, 20, 30, 40, 48}));
    EXPECT_TRUE(h.state().live.isFinishingBacklog);
}
