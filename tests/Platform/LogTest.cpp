#include "Platform/Foundation/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(Log, WritesEventLinesWithQuotedValues) {
    test::LogCapture capture;
    Log::event(QStringLiteral("bypass_started"), {{QStringLiteral("route"), QStringLiteral("microphone bypass")},
                                                  {QStringLiteral("frames"), 512},
                                                  {QStringLiteral("ok"), true}});
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines().front(), QStringLiteral("event=bypass_started route=\"microphone bypass\" frames=512 ok=true"));
}
