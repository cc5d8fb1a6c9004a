/*
 * Places the outcome templates view in the settings sheet with an error line below it. Both use
 * the controller that forWindow gives for this window, and the error line follows that
 * controller's last error message.
 */
#include "OmbreloApp/Ui/Settings/WorkResultsSettingsPage.h"

#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ombrelo {

WorkResultsSettingsPage::WorkResultsSettingsPage(MainWindowContext& window, QWidget* parent)
    : SettingsPage(window, parent), m_controller(OutcomeTemplateLibraryController::forWindow(window)) {
    column()->setSpacing(10);
    m_pane = new OutcomeTemplatesSettingsView(m_controller, window.interfaceLanguage, window.clock, this);
    column()->addWidget(m_pane);
    m_error = settingsSymbolLine(QStringLiteral("dialog-warning"), QString(), this);
    m_error->setAccessibleName(tr_(QStringLiteral("Work results error")));
    WindowColors::applyText(m_error, SemanticRole::warning);
    // The label's parent is added because it is the whole line, and refresh hides that same
    // widget.
    column()->addWidget(m_error->parentWidget());
    column()->addStretch(1);
    connect(&m_controller, &OutcomeTemplateLibraryController::lastErrorMessageChanged, this, [this] { refresh(); });
    refresh();
}

void WorkResultsSettingsPage::refresh() {
    const std::optional<QString>& message = m_controller.lastErrorMessage();
    // Without a message the text is cleared as well as hidden, so an old error cannot linger in
    // the label.
    m_error->setText(message ? L10n::userFacing(*message) : QString());
    m_error->parentWidget()->setVisible(message.has_value());
}

} // namespace ombrelo
