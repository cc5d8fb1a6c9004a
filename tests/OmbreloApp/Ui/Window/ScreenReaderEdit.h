#pragma once

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QWidget>
#include <gtest/gtest.h>

namespace ombrelo::test {

// Sets a field's whole text as a screen reader does (AT-SPI's set-text: the accessible editable
// text's replaceText): no key is typed and no textEdited is sent.
inline void setTextAsScreenReader(QWidget* field, const QString& text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr) << "not editable by a screen reader";
    ASSERT_NE(accessible->textInterface(), nullptr);
    accessible->editableTextInterface()->replaceText(0, accessible->textInterface()->characterCount(), text);
}

} // namespace ombrelo::test
