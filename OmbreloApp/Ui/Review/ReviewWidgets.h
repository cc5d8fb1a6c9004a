#pragma once

#include "OmbreloApp/Ui/Review/OutcomeReviewPresenter.h"

#include <QColor>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace ombrelo {

struct ButtonView;

// Small drawing helpers the review and inbox screens share.
namespace ReviewWidgets {

QColor tintColor(ReviewTint tint, const QWidget* widget);
// A plain-text label coloured with the tint; `small` for caption sizes.
void applyTint(QLabel* label, ReviewTint tint);
void setSmallFont(QWidget* widget, double scale = 0.85, bool bold = false);
// Text, enabled state, accessible name and tooltip of a button.
void applyButton(QAbstractButton* button, const ButtonView& view);
// A text for a button or menu entry, its "&" shown as itself rather than read as a shortcut mark.
QString literalMenuText(const QString& text);
// A rounded card frame drawn by a style sheet on an object name.
void styleCard(QWidget* widget, const QString& objectName, const QString& background, const QString& border);

} // namespace ReviewWidgets

} // namespace ombrelo
