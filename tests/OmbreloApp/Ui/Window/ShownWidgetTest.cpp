#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QLabel>
#include <QStackedLayout>
#include <QStackedWidget>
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

// A stack's pages are laid out with their window, at its size, not as they are added (the first
// is shown at once); and the stack still shows the first one, with a layout that works.
TEST(ShownWidgetTest, StackPageIsLaidOutOnlyWithItsWindow) {
    for (const bool widgetStack : {true, false}) {
        SCOPED_TRACE(widgetStack ? "stacked widget" : "stacked layout");
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* holder = new QWidget(&window);
        QStackedWidget* stackWidget = widgetStack ? new QStackedWidget(&window) : nullptr;
        QStackedLayout* stackLayout = widgetStack ? nullptr : new QStackedLayout(holder);
        QWidget* parent = widgetStack ? static_cast<QWidget*>(stackWidget) : holder;
        column->addWidget(widgetStack ? static_cast<QWidget*>(stackWidget) : holder);
        QWidget* pages[2];
        QLabel* labels[2];
        for (int i = 0; i < 2; ++i) {
            pages[i] = new QWidget(parent);
            auto* inner = new QVBoxLayout(pages[i]);
            labels[i] = new QLabel(QStringLiteral("A line long enough to wrap in a narrow page"), pages[i]);
            labels[i]->setWordWrap(true);
            inner->addWidget(labels[i]);
            if (widgetStack) addStackPage(*stackWidget, *pages[i]);
            else addStackPage(*stackLayout, *pages[i]);
        }
        EXPECT_FALSE(pages[0]->layout()->geometry().isValid());
        EXPECT_TRUE(pages[0]->layout()->isEnabled());
        window.resize(400, 300);
        window.show();
        QWidget* current = widgetStack ? stackWidget->currentWidget() : stackLayout->currentWidget();
        EXPECT_EQ(current, pages[0]);
        EXPECT_TRUE(pages[0]->isVisible());
        EXPECT_FALSE(pages[1]->isVisible());
        EXPECT_GT(labels[0]->width(), 300);
        // The later page takes its turn, laid out at the stack's size.
        if (widgetStack) stackWidget->setCurrentIndex(1);
        else stackLayout->setCurrentIndex(1);
        EXPECT_TRUE(pages[1]->isVisible());
        EXPECT_GT(labels[1]->width(), 300);
    }
}

} // namespace
} // namespace ombrelo
