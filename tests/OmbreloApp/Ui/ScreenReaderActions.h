#pragma once

#include <QAbstractButton>
#include <QAccessible>

#include <gtest/gtest.h>

namespace ombrelo::test {

// A checkable button offers a screen reader "Toggle" only, which flips it without a click.
inline void toggleAsAScreenReaderDoes(QAbstractButton* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

} // namespace ombrelo::test
