#pragma once

#include "OmbreloApp/Updates/AppVersionManifest.h"
#include "OmbreloApp/ViewModel/NeighbourState.h"
#include "OmbreloCore/Foundation/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include <QDialog>

namespace ombrelo {

class AppUpdater;
class AppVersionManifestManager;
class InterfaceLanguageSetupSheetHost;
class MainWindow;
class RequiredUpdateOverlay;
class TaskHandle;
class ViewModelChangeWatcher;
class Workspace;
struct MainWindowContext;

// The main window's launch tasks and change hooks: the manifest check, the required-update block
// and the optional-update offer, the first-run language sheet, the per-user start-up work (the
// diagnostics question, the automatic review prompt), the feedback form's hooks, the reminder set
// and a tapped reminder, and what sign-out, activation and maintenance change. Main thread; the
// window and its context outlive it.
class MainWindowLaunchTasks final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReviewPromptDelay{700};

    struct Parts {
        AppUpdater* updater = nullptr;
        AppVersionManifestManager* manifest = nullptr;
        std::shared_ptr<Workspace> workspace;   // opens the manifest's addresses; none: they stay closed
        // The work items with a pending reminder; none while no reminder scheduler exists.
        std::function<QCoro::Task<std::optional<QSet<QUuid>>>()> scheduledReminderWorkItemIDs;
        // The view model's signed-out preparation (the live engine's); none: nothing to prepare.
        std::function<void()> prepareForSignedOutState;
        QString appShortVersion;                // the bundle's short version; empty: "unknown"
    };

    MainWindowLaunchTasks(MainWindowContext& window, MainWindow& mainWindow, Parts parts);
    ~MainWindowLaunchTasks() override;

    // The window's first display: starts the tasks that run once.
    void start();

    // The derived values of the window.
    std::optional<AppUpdatePolicy> requiredAppUpdate() const;
    std::optional<QString> automaticOptionalUpdateBuild() const;
    QString currentAppShortVersion() const;

    RequiredUpdateOverlay* requiredUpdateOverlay() const { return m_overlay; }
    QDialog* availableUpdateNotice() const { return m_notice; }
    InterfaceLanguageSetupSheetHost* languageSetup() const { return m_languageSetup; }

    // Steps of the flows, public for the tests.
    void closeTransientSurfacesForRequiredUpdate();
    void presentRequiredUpdateFlowIfNeeded(const QString& build);
    QCoro::Task<> presentAutomaticOptionalUpdateFlowIfNeeded(QString build, CancellationToken cancellation);
    QCoro::Task<> presentAutomaticReviewPromptOnLaunchIfNeeded();
    void deferAutomaticUserReportPromptIfNeeded();
    void refreshScheduledReminders();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void visibleUpdateChanged();
    void placeOverlay();
    void optionalBuildChanged();
    void automaticChecksChanged();
    void userChanged();
    void runPerUserStartUp();
    void runReminderNavigation();
    void showAvailableUpdateNotice(const AppUpdatePolicy& policy);
    void closeAvailableUpdateNotice();

    MainWindowContext& m_window;
    MainWindow& m_mainWindow;
    Parts m_parts;
    RequiredUpdateOverlay* m_overlay = nullptr;
    QPointer<QWidget> m_content; // the window's content, which the overlay covers

    InterfaceLanguageSetupSheetHost* m_languageSetup = nullptr;
    ViewModelChangeWatcher* m_watcher = nullptr;
    QPointer<QDialog> m_notice;
    std::optional<QString> m_requiredBuildKey;
    std::optional<QString> m_optionalBuildKey;
    bool m_lastAutomaticChecks = false;
    std::optional<qint64> m_userID;
    std::optional<LocalWorkReminderNavigation> m_reminderKey;
    std::shared_ptr<TaskHandle> m_reminderTask; // the opening of the newest tapped reminder
    CancellationToken m_optionalFlow;
    CancellationToken m_perUserTask;
    bool m_started = false;
};

} // namespace ombrelo
