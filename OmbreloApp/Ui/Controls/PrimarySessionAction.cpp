#include "OmbreloApp/Ui/Controls/PrimarySessionAction.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QApplication>

namespace ombrelo {

void PrimarySessionAction::perform(MainWindowContext& window) {
    const PrimarySessionActionInput input = PrimarySessionActionInput::read(window.viewModel, window.account);
    if (PrimarySessionActionPresenter::press(input) == PrimarySessionActionPresenter::Press::openReplacementProfilePicker) {
        window.state.isReplacementProfilePickerPresented = true;
        return;
    }
    TranslatorViewModel* viewModel = &window.viewModel;
    const OwnerGuard guard = viewModel->guard();
    startAsyncAction(guard, [viewModel, guard]() -> QCoro::Task<> {
        QCoro::Task<> toggling = viewModel->engine().toggle();
        co_await guard(std::move(toggling));
    });
}

PrimarySessionActionButton::PrimarySessionActionButton(MainWindowContext& window, QWidget* parent)
    : QPushButton(parent), m_window(window) {
    setObjectName(QStringLiteral("primarySessionAction"));
    setDefault(false);
    setAutoDefault(false);
    setMinimumHeight(FontUnits::px(30));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_watcher = new ViewModelChangeWatcher(window.viewModel, &window.account, &window.interfaceLanguage, [this] { refresh(); }, this);
    connect(this, &QPushButton::clicked, this, [this] { PrimarySessionAction::perform(m_window); });
    refresh();
}

void PrimarySessionActionButton::refresh() {
    apply(PrimarySessionActionPresenter::present(PrimarySessionActionInput::read(m_window.viewModel, m_window.account),
                                                 m_window.interfaceLanguage));
}

void PrimarySessionActionButton::apply(const PrimarySessionActionView& view) {
    if (m_applied && view == m_view) return;
    m_applied = true;
    m_view = view;
    setText(view.title);
    SymbolIcons::setIcon(this, view.symbol);
    setEnabled(view.isEnabled);
    setToolTip(view.hint);
    setAccessibleName(view.title);
    setAccessibleDescription(view.hint);
    // Prominent: filled with red while running, with the accent colour otherwise.
    QPalette tinted = palette();
    const QPalette application = QApplication::palette();
    tinted.setColor(QPalette::Button, WindowColors::solid(view.isRunning ? SemanticRole::danger : SemanticRole::accent, application));
    tinted.setColor(QPalette::ButtonText, application.color(QPalette::HighlightedText));
    setPalette(tinted);
    setProperty("isRunning", view.isRunning);
}

} // namespace ombrelo
