#pragma once

#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QCheckBox;
class QPushButton;

namespace ombrelo {

class TranslatorViewModel;

class PrivacySettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    PrivacySettingsPage(MainWindowContext& window, QWidget* parent = nullptr);
    QCheckBox* diagnosticsSwitch() const { return m_switch; }
    QPushButton* policyButton() const { return m_policy; }

protected:
    void refresh() override;

private:
    QCheckBox* m_switch;
    QPushButton* m_policy;
};

// The privacy choice, recorded the one way the page and the prompt both use.
void recordDetailedDiagnosticsChoice(TranslatorViewModel& viewModel, bool enabled);

} // namespace ombrelo
