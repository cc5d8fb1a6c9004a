/*
 * Shows the physical microphone and speaker choices, the microphone level and the state of the
 * background audio service. The constructor builds the widgets once and connects them, then
 * refresh() copies the routing and live state into them. User actions go the other way, to the
 * view model's routing object, and the two device menus and the turn-on button then ask for
 * another refresh. The widgets therefore hold no truth of their own: what they show is overwritten
 * from the view model on the next refresh.
 */
#include "OmbreloApp/Ui/Settings/AudioSettingsPage.h"

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace ombrelo {

AudioSettingsPage::AudioSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(5);
    QLabel* headline = makePlainLabel(tr_(QStringLiteral("Physical audio devices")), this, false);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    titles->addWidget(headline);
    QLabel* body = makePlainLabel(
        tr_(QStringLiteral("Choose the microphone OmbriAI listens to and the speaker it plays through. Your system defaults are not changed.")), this);
    settingsSecondary(body, false);
    titles->addWidget(body);
    header->addLayout(titles, 1);
    m_reload = new QPushButton(SymbolIcons::icon(QStringLiteral("view-refresh")), tr_(QStringLiteral("Reload devices")), this);
    m_reload->setAccessibleName(tr_(QStringLiteral("Reload devices")));
    header->addWidget(m_reload, 0, Qt::AlignTop);
    column()->addLayout(header);

    // The helper's user unit is masked or disabled: say so in Linux terms and offer the fix.
    m_approvalRow = new QWidget(this);
    auto* approvalColumn = new QVBoxLayout(m_approvalRow);
    approvalColumn->setContentsMargins(0, 0, 0, 0);
    approvalColumn->setSpacing(6);
    auto* approval = new QHBoxLayout();
    approval->setSpacing(10);
    m_approvalNotice = makePlainLabel(tr_(QStringLiteral("The background audio service is turned off for this user.")), m_approvalRow);
    settingsColoured(m_approvalNotice, kSettingsOrange);
    approval->addWidget(m_approvalNotice, 1);
    m_turnOn = new QPushButton(tr_(QStringLiteral("Turn On Background Audio")), m_approvalRow);
    m_turnOn->setAccessibleName(tr_(QStringLiteral("Turn On Background Audio")));
    approval->addWidget(m_turnOn);
    approvalColumn->addLayout(approval);
    // The command sits inside the approval row, so it can be seen only while that row is shown,
    // and it starts hidden until an attempt to turn the service on has failed. Its text can be
    // selected so that it can be copied into a terminal.
    m_turnOnCommand = makePlainLabel(
        tr_(QStringLiteral("It could not be turned on. Run this in a terminal, then reload devices: %1")).arg(BackgroundAudioHelperClient::turnOnCommand()),
        m_approvalRow);
    m_turnOnCommand->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_turnOnCommand->setVisible(false);
    approvalColumn->addWidget(m_turnOnCommand);
    column()->addWidget(m_approvalRow);
    m_failureNotice = makePlainLabel(tr_(QStringLiteral("Background audio could not be enabled. Reload devices to retry.")), this);
    settingsColoured(m_failureNotice, kSettingsOrange);
    column()->addWidget(m_failureNotice);

    auto* card = new SettingsCard(14, this);
    // One label column, so both device boxes start at the same place whatever the labels' widths.
    auto* pickers = new QGridLayout();
    pickers->setHorizontalSpacing(12);
    pickers->setVerticalSpacing(card->column()->spacing());
    pickers->setColumnStretch(1, 1);
    card->column()->addLayout(pickers);
    int pickerRow = 0;
    // Adds one labelled device box and returns it. The counter gives each call its own grid row,
    // so the microphone lands in row 0 and the speaker in row 1. The buddy link ties the label to
    // its box.
    const auto picker = [&](const QString& title) {
        const int row = pickerRow++;
        QLabel* label = makePlainLabel(tr_(title), card, false);
        pickers->addWidget(label, row, 0);
        auto* menu = new QComboBox(card);
        menu->setAccessibleName(tr_(title));
        menu->setMinimumWidth(FontUnits::px(320));
        label->setBuddy(menu);
        pickers->addWidget(menu, row, 1);
        return menu;
    };
    m_microphone = picker(QStringLiteral("Physical microphone"));
    m_speaker = picker(QStringLiteral("Physical speaker"));
    auto* meterRow = new QHBoxLayout();
    QLabel* levelTitle = makePlainLabel(tr_(QStringLiteral("Microphone level")), card, false);
    settingsSecondary(levelTitle);
    meterRow->addWidget(levelTitle);
    meterRow->addStretch(1);
    m_liveHint = makePlainLabel(tr_(QStringLiteral("Device changes apply live")), card, false);
    settingsColoured(m_liveHint, kSettingsGreen);
    meterRow->addWidget(m_liveHint);
    card->column()->addLayout(meterRow);
    m_level = new QProgressBar(card);
    m_level->setRange(0, 1000);
    m_level->setTextVisible(false);
    m_level->setAccessibleName(tr_(QStringLiteral("Microphone input level")));
    card->column()->addWidget(m_level);
    column()->addWidget(card);
    m_reloadHint = addNote(column(), QStringLiteral("Reload or choose a device to apply it without restarting the session."),
                           QStringLiteral("emblem-synchronizing"));
    column()->addStretch(1);

    TranslatorViewModel& vm = window.viewModel;
    // Both buttons start work that belongs to the view model, so it is guarded by the view model's
    // lifetime and not by this page's.
    const OwnerGuard guard = vm.guard();
    connect(m_reload, &QPushButton::clicked, this, [&vm, guard] {
        startAsyncAction(guard, [&vm, guard]() -> QCoro::Task<> {
            QCoro::Task<> reloading = vm.routing().reloadAudioDevices();
            co_await std::move(reloading);
        });
    });
    connect(m_turnOn, &QPushButton::clicked, this, [this, &vm, guard] {
        // The button stays disabled until the answer arrives, so a second click cannot start the
        // same work twice. A command line left from an earlier failure is hidden for the new
        // attempt.
        m_turnOn->setEnabled(false);
        m_turnOnCommand->setVisible(false);
        // The view model's work, whose answer comes back to the page while it lives.
        const OwnerGuard pageGuard = OwnerGuard::of(this);
        startAsyncAction(guard, [&vm, pageGuard, page = this]() -> QCoro::Task<> {
            QCoro::Task<bool> turningOn = vm.routing().turnOnBackgroundAudioService();
            // The page is touched only after this await, which goes through the page's own guard
            // because the page may be closed while the service is starting.
            const bool on = co_await pageGuard(std::move(turningOn));
            page->m_turnOn->setEnabled(true);
            page->m_turnOnCommand->setVisible(!on);
            page->scheduleRefresh();
        });
    });
    // Connects one box to its setter. The activated signal comes from a user's choice, even of the
    // row already chosen, and m_applying also keeps out anything that arrives while refresh()
    // refills the box.
    const auto chooser = [this, &vm](QComboBox* menu, bool input) {
        connect(menu, &QComboBox::activated, this, [this, &vm, menu, input](int index) {
            if (m_applying) return;
            const QVariant data = menu->itemData(index);
            // A row without a device ID carries an invalid QVariant and becomes nullopt, while ID
            // 0 is a valid value and stays 0. Testing the number alone would mix the two up.
            const std::optional<std::uint32_t> choice = data.isValid() ? std::optional<std::uint32_t>(data.toUInt()) : std::nullopt;
            if (input) vm.routing().selectPhysicalInputDevice(choice);
            else vm.routing().selectPhysicalOutputDevice(choice);
            scheduleRefresh();
        });
    };
    chooser(m_microphone, true);
    chooser(m_speaker, false);
    // This must come last, since refresh() writes to nearly every widget built above.
    refresh();
}

// Runs from start to end without a return in between, so m_applying is always cleared again. An
// early return added here would leave the flag set and make the device boxes ignore the user.
void AudioSettingsPage::refresh() {
    const AudioRoutingState& r = m_window.viewModel.state().routing;
    const bool running = m_window.viewModel.state().live.isRunning();
    m_applying = true;
    m_reload->setEnabled(!r.isBusy());
    m_approvalRow->setVisible(r.backgroundAudioHelperNeedsApproval());
    // At most one of the two notices shows. If the service needs approval and its registration
    // failed as well, only the approval row appears, since that one offers a button.
    m_failureNotice->setVisible(!r.backgroundAudioHelperNeedsApproval() && r.backgroundAudioHelperRegistrationFailed());
    // Refills a box from the presenter's rows. Clearing it loses the current row, so the choice is
    // set again from the view at the end.
    const auto apply = [this](QComboBox* menu, const AudioDeviceMenuView& view) {
        menu->clear();
        auto* model = qobject_cast<QStandardItemModel*>(menu->model());
        for (const AudioDeviceMenuRow& row : view.rows) {
            // Device names and the assembled system-default row are shown as they are; only the
            // fixed row of an empty list is a text of ours.
            const bool isPlaceholderRow = row.deviceID == std::optional<std::uint32_t>(0u) && !row.isEnabled;
            const QString text = isPlaceholderRow ? tr_(row.text) : row.text;
            menu->addItem(text, row.deviceID ? QVariant(static_cast<uint>(*row.deviceID)) : QVariant());
            if (model && !row.isEnabled) model->item(menu->count() - 1)->setEnabled(false);
        }
        // Qt selects the first item added to an empty box by itself. Index -1 undoes that when the
        // presenter names no chosen row, so the box does not claim a device nobody chose.
        menu->setCurrentIndex(view.chosenRow.value_or(-1));
        menu->setEnabled(view.isEnabled);
    };
    apply(m_microphone, AudioSettingsPresenter::deviceMenu(AudioScope::input, r.physicalInputDevices(), r.systemDefaultInputDevice(),
                                                           r.selectedPhysicalInputDeviceID(), r.isBusy()));
    apply(m_speaker, AudioSettingsPresenter::deviceMenu(AudioScope::output, r.physicalOutputDevices(), r.systemDefaultOutputDevice(),
                                                        r.selectedPhysicalOutputDeviceID(), r.isBusy()));
    m_liveHint->setVisible(running);
    // The label's parent is hidden, not just the label, so everything addNote put around the text
    // goes with it.
    m_reloadHint->parentWidget()->setVisible(running);
    // The level is clamped to 0 to 1 and scaled to the bar's range of 0 to 1000, dropping the
    // fraction: 0.4375 becomes 437, and 1.3 is cut to 1 and shows 1000.
    m_level->setValue(static_cast<int>(std::clamp(static_cast<double>(m_window.viewModel.state().live.inputLevel()), 0.0, 1.0) * 1000.0));
    m_applying = false;
}

} // namespace ombrelo
