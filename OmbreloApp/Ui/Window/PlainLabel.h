#pragma once

#include <QLabel>

namespace ombrelo {

// A label that never reads its text as markup: what it shows may come from outside (an account's
// name, the backend's words). Wraps by default.
inline QLabel* makePlainLabel(const QString& text = QString(), QWidget* parent = nullptr, bool wraps = true) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setText(text);
    return label;
}

} // namespace ombrelo
