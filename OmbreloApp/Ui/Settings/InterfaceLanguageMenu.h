#pragma once

class QString;
class QToolButton;
class QWidget;

namespace ombrelo {

class InterfaceLanguageManager;

// The reusable interface-language menu: a borderless menu button of the given width.
QToolButton* makeInterfaceLanguageMenu(InterfaceLanguageManager& language, int width, const QString& accessibleLabel, QWidget* parent);

} // namespace ombrelo
