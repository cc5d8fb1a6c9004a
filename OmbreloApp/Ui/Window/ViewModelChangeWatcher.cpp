/*
 * Folds bursts of change announcements into single queued refreshes. A change sets m_posted and
 * queues one call, which clears the flag and refreshes, unless refreshNow() came first or an
 * ancestor is held. Held roots are kept in one set that all watchers share.
 */
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QSet>


namespace ombrelo {

ViewModelChangeWatcher::ViewModelChangeWatcher(TranslatorViewModel& viewModel, AuthenticationManager* account,
                                               InterfaceLanguageManager* language, std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_refresh(std::move(refresh)) {
    // Unsubscribed in the destructor, so the watcher lives whenever this runs.
    m_subscription = viewModel.objectWillChange().subscribe([this] { schedule(); });
    // Account and language may be null; their changes then go unwatched.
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
            // The queued call cannot be taken back, so refreshNow() clears the flag and the call
            // finds nothing to do.
            if (!m_posted) return; // refreshed meanwhile
            // m_posted stays true here, so further changes queue nothing until refreshNow() clears
            // it.
            if (isHeld()) return;  // stays waiting for its page's release
            // Cleared before the refresh runs, so a change announced during it queues another turn
            // instead of being lost.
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

namespace {

QSet<const QObject*>& heldRoots() {
    static QSet<const QObject*> roots;
    return roots;
}

} // namespace

void ViewModelChangeWatcher::holdUnder(QObject& root) {
    if (heldRoots().contains(&root)) return;
    heldRoots().insert(&root);
    // The set holds bare addresses; without this, a later object at the same address would count
    // as held.
    connect(&root, &QObject::destroyed, [root = &root] { heldRoots().remove(root); });
}

void ViewModelChangeWatcher::releaseUnder(QObject& root) {
    // Removed before the refreshes run, so a change they cause is no longer held back by this
    // root.
    heldRoots().remove(&root);
    refreshPending(root);
}

bool ViewModelChangeWatcher::isHeld() const {
    const QSet<const QObject*>& roots = heldRoots();
    if (roots.isEmpty()) return false;
    // The walk covers every ancestor, so a watcher deep inside a held page waits too.
    for (const QObject* ancestor = parent(); ancestor; ancestor = ancestor->parent())
        if (roots.contains(ancestor)) return true;
    return false;
}

} // namespace ombrelo
