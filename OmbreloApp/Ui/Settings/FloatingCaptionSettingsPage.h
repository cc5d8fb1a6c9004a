/*
 * Declares the floating captions page, whose three controls are reachable through accessors.
 */
#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QCheckBox;
class QPushButton;

namespace ombrelo {

class FloatingCaptionSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    FloatingCaptionSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* overlaySwitch() const { return m_switch; }
    QPushButton* leftButton() const { return m_left; }
    QPushButton* rightButton() const { return m_right; }

protected:
    void refresh() override;

private:
    // None of these pointers has an initialiser; the constructor sets all three before its first
    // refresh().
    QCheckBox* m_switch;
    QPushButton* m_left;
    QPushButton* m_right;
};

} // namespace ombrelo
