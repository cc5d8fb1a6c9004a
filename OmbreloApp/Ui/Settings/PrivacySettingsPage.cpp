/*
 * Shows the switch for detailed diagnostics and the privacy policy button, and records the user's
 * choice. A toggle goes to recordDetailedDiagnosticsChoice(), which updates the view model's state
 * and the stored options together. refresh() brings the state back to the switch with signals
 * blocked, so only a real toggle is recorded.
 */
#include "OmbreloApp/Ui/Settings/PrivacySettingsPage.h"

#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ombrelo {

// Answers the prompt as well as setting the option: a choice made on the page marks the prompt as
// answered and closes it if it is open.
void recordDetailedDiagnosticsChoice(TranslatorViewModel& viewModel, bool enabled) {
    ConversationSetupState& setup = viewModel.state().setup;
    AppOptionStorage& options = *viewModel.services().optionStorage;
    setup.isDetailedDiagnosticsEnabled = enabled;
    // Saves the value read back from the state, so storage and state hold the same choice.
    options.saveDetailedDiagnosticsEnabled(setup.isDetailedDiagnosticsEnabled());
    setup.hasAnsweredDetailedDiagnosticsPrompt = true;
    options.saveDetailedDiagnosticsPromptAnswered(true);
    setup.isDetailedDiagnosticsPromptPresented = false;
}

PrivacySettingsPage::PrivacySettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    column()->setSpacing(13);
    auto* header = new QHBoxLayout();
    QLabel* title = makePlainLabel(tr_(QStringLiteral("Diagnostic sharing")), this, false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    m_policy = new QPushButton(SymbolIcons::icon(QStringLiteral("web-browser")), tr_(QStringLiteral("Privacy policy")), this);
    m_policy->setAccessibleName(tr_(QStringLiteral("Privacy policy")));
    header->addWidget(m_policy);
    column()->addLayout(header);
    m_switch = addSwitch(column(), QStringLiteral("Share detailed diagnostics"),
                         QStringLiteral("Off: automatic error reports use only minimal technical fields. On: reports can also include sanitized error "
                                        "messages, selected device names, and request correlation."));
    addNote(column(), QStringLiteral("Audio, transcripts, translations, and conversation context are never included in automatic error reports."),
            QStringLiteral("check-shield-filled"));
    TranslatorViewModel& vm = window.viewModel;
    connect(m_switch, &QCheckBox::toggled, this, [&vm](bool on) { recordDetailedDiagnosticsChoice(vm, on); });
    connect(m_policy, &QPushButton::clicked, this, [&vm] {
        // The address is worked out again at the click; without an address or a workspace the
        // click does nothing.
        if (const std::optional<QUrl> url = settingsSiteURL(QStringLiteral("privacy")))
            if (const auto workspace = vm.services().workspace) workspace->openURL(*url);
    });
    // Called here, once both controls exist, because the base constructor does not refresh.
    refresh();
}

void PrivacySettingsPage::refresh() {
    // A new check box is off, so showing a stored "on" would send toggled and record an answer the
    // user never gave.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(m_window.viewModel.state().setup.isDetailedDiagnosticsEnabled());
    m_policy->setEnabled(settingsSiteURL(QStringLiteral("privacy")).has_value());
}

} // namespace ombrelo
