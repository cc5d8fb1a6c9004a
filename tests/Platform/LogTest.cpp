/*
 * Checks the text of a log line and the two ways out of the logger: a sink that takes the line,
 * and a backend that is also given priority and identifier. Both are set through static calls and
 * outlast a test unless they are set again.
 */
#include "OmbreloCore/Foundation/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(Log, WritesEventLinesWithQuotedValues) {
    test::LogCapture capture;
    // The value with a space is quoted, while the number and the boolean stay bare, in the order
    // given.
    Log::event(QStringLiteral("bypass_started"), {{QStringLiteral("route"), QStringLiteral("microphone bypass")},
                                                  {QStringLiteral("frames"), 512},
                                                  {QStringLiteral("ok"), true}});
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines().front(), QStringLiteral("event=bypass_started route=\"microphone bypass\" frames=512 ok=true"));
}

TEST(Log, BackendReceivesPriorityAndIdentifier) {
    struct Seen {
        Log::Priority priority;
        QString identifier;
        QString line;
    };
    std::vector<Seen> seen;
    Log::setSink(nullptr);
    Log::setBackend([&](Log::Priority p, const QString& id, const QString& line) { seen.push_back({p, id, line}); });
    Log::setIdentifier(QStringLiteral("ombriai-test"));
    Log::error(QStringLiteral("write_failed"));
    Log::warning(QStringLiteral("file_skipped"));
    Log::event(QStringLiteral("started"));
    // The backend holds a reference to the local seen, so it must go before the test returns. The
    // resets precede ASSERT_EQ because a failed assertion returns at once and would skip them.
    Log::setBackend(nullptr);
    Log::setIdentifier(QStringLiteral("ombriai"));
    Log::setSink([](const QString&) {});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].priority, Log::Priority::error);
    EXPECT_EQ(seen[1].priority, Log::Priority::warning);
    EXPECT_EQ(seen[2].priority, Log::Priority::info);
    EXPECT_EQ(seen[0].identifier, QStringLiteral("ombriai-test"));
    EXPECT_EQ(seen[0].line, QStringLiteral("event=write_failed"));
}
