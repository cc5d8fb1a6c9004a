/*
 * Declares the settings page for the app's interface language, which exposes its menu button and
 * has no refresh work.
 */
#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QToolButton;

namespace ombrelo {

class AppearanceSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    AppearanceSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QToolButton* languageMenu() const { return m_menu; }

protected:
    void refresh() override;

private:
    QToolButton* m_menu;
};

} // namespace ombrelo
