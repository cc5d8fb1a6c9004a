#pragma once

#include <QObject>
#include <functional>

namespace ombrelo {

class AuthenticationManager;
class InterfaceLanguageManager;
class TranslatorViewModel;

// Calls `refresh` once on a later main-thread turn after the view model announced a change (it
// announces before it changes), after a change of the account's published state, and after a
// change of interface language. Several announcements in one turn give one refresh. Owned by the
// widget it refreshes: gone with it, it unsubscribes and nothing runs.
class ViewModelChangeWatcher final : public QObject {
    Q_OBJECT
public:
    ViewModelChangeWatcher(TranslatorViewModel& viewModel, AuthenticationManager* account, InterfaceLanguageManager* language,
                           std::function<void()> refresh, QObject* parent);
    ~ViewModelChangeWatcher() override;

    // Asks for a refresh on a later turn.
    void schedule();
    // Runs a refresh that waits for its turn now; the turn then runs none.
    void refreshNow();
    // Runs the waiting refreshes of the watchers under `root`.
    static void refreshPending(QObject& root);
    // A page built before it shows: the refreshes of the watchers under `root` wait until
    // `releaseUnder`, which runs them, once each, however many changes came meanwhile.
    static void holdUnder(QObject& root);
    static void releaseUnder(QObject& root);

private:
    bool isHeld() const;

    TranslatorViewModel& m_viewModel;
    std::function<void()> m_refresh;
    int m_subscription = 0;
    bool m_posted = false;
};

} // namespace ombrelo
