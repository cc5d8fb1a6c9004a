#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace ombrelo {
namespace {

// What a view's refresh asks of a part, in turn, before and after its window first shows: the part
// ends visible exactly when the last ask was to show it.
TEST(ShownWidgetTest, PartShowsAfterItsWindowExactlyWhenLastAskedTo) {
    struct Case {
        const char* name;
        std::vector<bool> beforeShow;
        std::vector<bool> afterShow;
    };
    const Case cases[] = {
        {"never asked", {}, {}},
        {"shown while built", {true}, {}},
        {"hidden while built", {false}, {}},
        {"hidden, then shown while built", {false, true}, {}},
        {"shown, then hidden while built", {true, false}, {}},
        {"hidden while built, shown later", {false}, {true}},
        {"shown while built, hidden later", {true}, {false}},
        {"hidden and shown again later", {}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* part = new QWidget(&window);
        bool expected = true;
        for (bool shown : c.beforeShow) {
            setShown(part, shown);
            expected = shown;
        }
        window.show();
        for (bool shown : c.afterShow) {
            setShown(part, shown);
            expected = shown;
        }
        EXPECT_EQ(part->isVisible(), expected);
        EXPECT_EQ(part->isVisibleTo(&window), expected);
    }
}

// A part added once the window shows starts hidden and needs its show.
TEST(ShownWidgetTest, PartAddedToShownWindowShowsWhenAsked) {
    QWidget window;
    window.show();
    auto* part = new QWidget(&window);
    EXPECT_FALSE(part->isVisible());
    setShown(part, true);
    EXPECT_TRUE(part->isVisible());
}

// The point of it: a part shown while its window is hidden is laid out once the window shows, not
// at its unplaced size first.
TEST(ShownWidgetTest, PartShownWhileBuiltIsLaidOutOnlyWithItsWindow) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* part = new QWidget(&window);
    auto* inner = new QVBoxLayout(part);
    auto* label = new QLabel(QStringLiteral("A line long enough to wrap in a narrow part"), part);
    label->setWordWrap(true);
    inner->addWidget(label);
    column->addWidget(part);
    setShown(part, true);
    EXPECT_FALSE(inner->geometry().isValid());
    window.resize(400, 300);
    window.show();
    EXPECT_TRUE(part->isVisible());
    EXPECT_TRUE(inner->geometry().isValid());
    EXPECT_GT(label->width(), 0);
}

} // namespace
} // namespace ombrelo
