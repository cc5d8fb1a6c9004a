#include "OmbreloApp/Ui/Window/CheckedScrollAreaAccessible.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// A screen reader counts a scroll area's children, the page shrinks and its scroll bar hides, then
// the reader asks for the last child it counted: the answer is nothing, not freed memory.
TEST(CheckedScrollAreaAccessible, ChildrenFollowTheAreaAsItIsNowAndAnIndexOutOfRangeAnswersNothing) {
    installCheckedScrollAreaAccessibility();
    QScrollArea area;
    area.resize(200, 100);
    auto* page = new QLabel(QStringLiteral("page"));
    page->setMinimumSize(180, 600);
    area.setWidget(page);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.show();

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(iface, nullptr);
    const int before = iface->childCount();
    ASSERT_GE(before, 2); // the viewport and the vertical scroll bar's holder
    for (int i = 0; i < before; ++i) {
        QAccessibleInterface* child = iface->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(iface->indexOfChild(child), i);
    }

    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every index the reader counted before is answered as the area is now: a child while the
    // count still holds it, nothing past it.
    const int after = iface->childCount();
    for (int i = 0; i < before; ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (i < after) {
            ASSERT_NE(child, nullptr) << i;
            EXPECT_NE(child->object(), nullptr) << i;
        } else {
            EXPECT_EQ(child, nullptr) << i;
        }
    }
    EXPECT_EQ(iface->child(-1), nullptr);
    EXPECT_EQ(iface->child(before + 10), nullptr);
}

TEST(CheckedScrollAreaAccessible, LeavesItemViewsAndOtherClassesToTheirOwnInterfaces) {
    QScrollArea area;
    EXPECT_EQ(checkedScrollAreaAccessible(QStringLiteral("QListView"), &area), nullptr);
    EXPECT_EQ(checkedScrollAreaAccessible(QStringLiteral("QScrollArea"), nullptr), nullptr);
    QLabel label;
    EXPECT_EQ(checkedScrollAreaAccessible(QStringLiteral("QScrollArea"), &label), nullptr);
}

} // namespace
} // namespace ombrelo
