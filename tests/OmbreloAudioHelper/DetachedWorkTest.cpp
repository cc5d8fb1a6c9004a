#include "OmbreloAudioHelper/DetachedWork.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace ombrelo {

// Work that throws on its own thread used to end the helper (std::terminate): now the awaiting
// coroutine gets the exception, and the log says what it was.
TEST(DetachedWork, AThrowIsLoggedAndReachesTheAwaitingCoroutine) {
    const struct {
        const char* name;
        std::function<void()> await;
    } cases[] = {
        {"work with a value", [] { test::run(runDetached([]() -> int { throw std::runtime_error("device list unreadable"); })); }},
        {"work without one", [] { test::run(runDetached([] { throw std::runtime_error("device list unreadable"); })); }},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        const auto thrown = test::caught<std::runtime_error>(c.await);
        ASSERT_TRUE(thrown) << c.name;
        EXPECT_STREQ(thrown->what(), "device list unreadable") << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("event=detached_work_failed error=\"device list unreadable\"")))
            << c.name << ": " << log.lines().join(u'\n').toStdString();
    }
    test::LogCapture quiet;
    EXPECT_EQ(test::run(runDetached([] { return 42; })), 42);
    EXPECT_TRUE(quiet.lines().isEmpty());
}

} // namespace ombrelo
