#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"


namespace ombrelo {

ViewModelChangeWatcher::ViewModelChangeWatcher(TranslatorViewModel& viewModel, AuthenticationManager* account,
                                               InterfaceLanguageManager* language, std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_refresh(std::move(refresh)) {
    // Unsubscribed in the destructor, so the watcher lives whenever this runs.
    m_subscription = viewModel.objectWillChange().subscribe([this] { schedule(); });
    if (account) {
        for (auto signal : {&AuthenticationManager::userChanged, &AuthenticationManager::isServerUnderMaintenanceChanged,
                            &AuthenticationManager::aiAccessChanged})
            connect(account, signal, this, &ViewModelChangeWatcher::schedule);
    }
    if (language) connect(language, &InterfaceLanguageManager::selectionChanged, this, &ViewModelChangeWatcher::schedule);
}

ViewModelChangeWatcher::~ViewModelChangeWatcher() { m_viewModel.objectWillChange().unsubscribe(m_subscription); }

void ViewModelChangeWatcher::schedule() {
    if (m_posted) return;
    m_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_posted) return; // refreshed meanwhile
            m_posted = false;
            if (m_refresh) m_refresh();
        },
        Qt::QueuedConnection);
}

void ViewModelChangeWatcher::refreshNow() {
    if (!m_posted) return;
    m_posted = false;
    if (m_refresh) m_refresh();
}

void ViewModelChangeWatcher::refreshPending(QObject& root) {
    for (ViewModelChangeWatcher* watcher : root.findChildren<ViewModelChangeWatcher*>()) watcher->refreshNow();
}

} // namespace ombrelo
