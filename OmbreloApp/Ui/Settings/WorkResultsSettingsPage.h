#pragma once

#include "OmbreloApp/Ui/Settings/OutcomeTemplatesSettingsView.h"
#include "OmbreloApp/Ui/Settings/SettingsPage.h"

class QLabel;

namespace ombrelo {

class OutcomeTemplateLibraryController;
struct MainWindowContext;

// The work results page of the settings sheet: the templates pane over the window's controller,
// and the controller's error under it.
class WorkResultsSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    explicit WorkResultsSettingsPage(MainWindowContext& window, QWidget* parent = nullptr);

    OutcomeTemplatesSettingsView* pane() const noexcept { return m_pane; }
    QLabel* errorLabel() const noexcept { return m_error; }

protected:
    void refresh() override;

private:
    OutcomeTemplateLibraryController& m_controller;
    OutcomeTemplatesSettingsView* m_pane;
    QLabel* m_error;
};

} // namespace ombrelo
