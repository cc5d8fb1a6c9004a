/*
 * Declares the Updates page, a view on an updater that it neither owns nor copies.
 */
#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ombrelo {

class AppUpdater;

class UpdateSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    UpdateSettingsPage(MainWindowContext& window, AppUpdater& updater, QWidget* parent = nullptr);
    QCheckBox* automaticSwitch() const { return m_switch; }
    QPushButton* checkNowButton() const { return m_check; }

protected:
    void refresh() override;

private:
    // Held by reference, so the updater must outlive any use of it by the page; SettingsSheet
    // keeps a shared pointer to it.
    AppUpdater& m_updater;
    QCheckBox* m_switch;
    QLabel* m_description;
    QPushButton* m_check;
};

} // namespace ombrelo
