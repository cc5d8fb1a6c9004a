/*
 * Shows the automatic-check switch and the Check now button, both driven by the AppUpdater that is
 * passed in. User actions go straight to the updater, and its changed signal brings the result
 * back through refresh. The page keeps no copy of the settings, so what it shows comes from the
 * updater at each refresh.
 */
#include "OmbreloApp/Ui/Settings/UpdateSettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"

#include "OmbreloApp/Ui/Settings/AppUpdater.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

UpdateSettingsPage::UpdateSettingsPage(MainWindowContext& window, AppUpdater& updater, QWidget* parent)
    : SettingsPage(window, parent), m_updater(updater) {
    column()->setSpacing(13);
    auto* header = new QHBoxLayout();
    QLabel* title = makePlainLabel(tr_(QStringLiteral("Update preferences")), this, false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    m_check = new QPushButton(SymbolIcons::icon(QStringLiteral("view-refresh")), tr_(QStringLiteral("Check now")), this);
    m_check->setAccessibleName(tr_(QStringLiteral("Check now")));
    header->addWidget(m_check);
    column()->addLayout(header);
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    m_switch = new QCheckBox(tr_(QStringLiteral("Automatically check for updates")), this);
    m_switch->setAccessibleName(tr_(QStringLiteral("Automatically check for updates")));
    QFont sbold = m_switch->font();
    sbold.setBold(true);
    m_switch->setFont(sbold);
    box->addWidget(m_switch);
    // Left empty here, because refresh fills in the text that depends on whether the updater is
    // configured.
    m_description = makePlainLabel(QString(), this);
    settingsSecondary(m_description);
    m_description->setContentsMargins(24, 0, 0, 0);
    box->addWidget(m_description);
    column()->addLayout(box);
    addNote(column(), QStringLiteral("Required updates from the server still block old builds even when automatic checks are off."), QStringLiteral("changes-prevent"));
    // Reacts to toggled, which a setChecked from code can emit too, so refresh has to block the
    // switch's signals.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_updater.setAutomaticallyChecksForUpdates(on); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_updater.checkForUpdates(); });
    // Picks up changes from elsewhere, such as the button becoming available again once
    // canCheckForUpdates is true.
    connect(&m_updater, &AppUpdater::changed, this, [this] { refresh(); });
    refresh();
}

void UpdateSettingsPage::refresh() {
    const UpdateSettingsView view = updateSettingsView(m_updater.isConfigured(), m_updater.automaticallyChecksForUpdates(), m_updater.canCheckForUpdates());
    // Matters most without a configured updater: the switch is then shown off even if automatic
    // checks are on, and an unblocked setChecked would store that off as the user's choice.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(view.switchOn);
    m_switch->setEnabled(view.switchEnabled);
    m_description->setText(tr_(view.description));
    // The visible description is a separate label, so its text is also attached to the switch for
    // screen readers.
    m_switch->setAccessibleDescription(tr_(view.description));
    m_check->setEnabled(view.checkNowEnabled);
}

} // namespace ombrelo
