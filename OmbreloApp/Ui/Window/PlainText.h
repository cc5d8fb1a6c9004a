#pragma once

#include <QString>

class QMessageBox;

namespace ombrelo {

// Text from the user's data or from outside never acts as markup or as a keyboard mnemonic.

// A button's or a menu entry's text shown as given: "&" would otherwise mark the next letter as a
// mnemonic ("R&D" shown as "RD" with Alt+D).
QString literalMnemonicText(const QString& text);

// A message box's informative text as plain text: the box's text format governs its main text
// only, and the informative label would read "<b>…</b>" as markup.
void setPlainInformativeText(QMessageBox& box, const QString& text);

// A tooltip text that Qt would read as markup ("<b>Bold</b>" as a title) shown as its characters;
// any other text is returned as it is, for Qt to show plain.
QString plainToolTipText(const QString& text);

// Shows every widget's and item view row's tooltip through plainToolTipText, for the whole
// process; call once after the application object exists.
void installPlainToolTips();

} // namespace ombrelo
