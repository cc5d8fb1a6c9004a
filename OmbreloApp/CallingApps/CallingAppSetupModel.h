#pragma once

#include "OmbreloApp/CallingApps/CallingAppAccessibilityConfigurator.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/CallingApps/CallingAppCatalog.h"
#include "OmbreloCore/Desktop/AccessibilityAutomation.h"
#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QObject>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class SerialExecutor;

// A catalogued calling application found among the desktop's applications.
struct InstalledCallingApp {
    CallingAppDefinition definition;
    DesktopApplicationEntry application;         // the desktop entry that was found
    std::optional<QString> bundleIdentifier;     // that entry's identifier
    bool isRunning = false;                      // at the last refresh

    const QString& id() const { return definition.id; }
    friend bool operator==(const InstalledCallingApp&, const InstalledCallingApp&) = default;
};

struct CallingAppSetupStatus {
    enum class Kind { progress, success, attention, failure };
    Kind kind = Kind::progress;
    QString title;  // already in the interface language
    QString detail;
    bool offersAccessibilitySettings = false;
    bool offersRestart = false; // the application runs unreachable: restarting it from here reaches it

    friend bool operator==(const CallingAppSetupStatus&, const CallingAppSetupStatus&) = default;
};

enum class CallingAppSetupErrorCase { applicationDidNotLaunch = 1 };
class CallingAppSetupError final : public TypedAppError<CallingAppSetupErrorCase> {
public:
    explicit CallingAppSetupError(CallingAppSetupErrorCase errorCase);
};

// Whether the desktop was asked to grant accessibility during this launch: shared by every setup model.
namespace CallingAppAccessibilityPromptSession {
bool didRequestSystemPrompt();
void markRequested();
void resetForTesting();
} // namespace CallingAppAccessibilityPromptSession

// The state and logic behind the calling-app setup page: which catalogued applications are
// installed and running, the selection, accessibility trust, and the three ways of routing the
// selected application through the virtual devices. Main thread; announces every change on `changed`.
class CallingAppSetupModel final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<AccessibilityAutomation> accessibility;
        std::shared_ptr<Clock> clock;
        // The configurator's waits; a real sleep when empty.
        CallingAppAccessibilityConfigurator::Sleep sleep;
    };

    explicit CallingAppSetupModel(Dependencies dependencies, QObject* parent = nullptr);

    // The program's accessibility backend, installed once by its composition root; none: nothing can be driven.
    static void setSharedAccessibility(std::shared_ptr<AccessibilityAutomation> automation);
    static std::shared_ptr<AccessibilityAutomation> sharedAccessibility();
    ~CallingAppSetupModel() override;

    const std::vector<InstalledCallingApp>& installedApps() const { return m_installedApps; }
    const std::optional<QString>& selectedAppID() const { return m_selectedAppID; }
    std::optional<InstalledCallingApp> selectedApp() const;
    bool isConfiguring() const { return m_isConfiguring; }
    bool isAccessibilityAccessActive() const { return m_isAccessibilityAccessActive; }
    const std::optional<CallingAppSetupStatus>& status() const { return m_status; }

    void refresh();
    void selectApp(const std::optional<QString>& id);
    void refreshAccessibilityAccess(bool afterReturningFromSettings);
    QCoro::Task<> setUpSelectedAppAudio(QString microphoneName, QString speakerName);
    QCoro::Task<> openSelectedAppForManualSetup();
    void openWebAudioSetup(const CallingAppWebAudioSetup& setup);
    void openAccessibilitySettings();
    // Quits the selected application and starts it again with accessibility on. The page offers it
    // only while no conversation runs here (a call would end with it).
    QCoro::Task<> restartSelectedApp();

signals:
    void changed();

private:
    // The processes running the application's program: what a restart may ask to quit.
    std::vector<RunningApplication> runningCopies(const InstalledCallingApp& app) const;
    std::optional<RunningApplication> runningApplication(const InstalledCallingApp& app) const;
    QCoro::Task<RunningApplication> activate(InstalledCallingApp app, bool* launched = nullptr);
    bool requestAccessibilityAccessIfNeeded();
    void setAccessibilityPermissionStatus(bool requiresRestart);
    void apply(const CallingAppConfigurationResult& result, const InstalledCallingApp& app, const QString& microphoneName, const QString& speakerName,
               bool launched);
    void setStatus(std::optional<CallingAppSetupStatus> status);
    void setConfiguring(bool configuring);

    Dependencies m_dependencies;
    std::shared_ptr<CallingAppAccessibilityConfigurator> m_configurator;
    std::vector<InstalledCallingApp> m_installedApps;
    std::optional<QString> m_selectedAppID;
    bool m_isConfiguring = false;
    bool m_isAccessibilityAccessActive = false;
    std::optional<CallingAppSetupStatus> m_status;
    bool m_didOpenAccessibilitySettings = false;
    // The applications this page started: they got everything a start from here gives, so a
    // restart would not make them any more reachable.
    QSet<qint32> m_startedProcesses;
    bool m_showsAccessibilityStepsByHand = false; // the settings did not open: the status says what to do instead
    OwnerLifetime m_lifetime;
};

// The one worker on which configurator runs happen, one at a time, for the whole process.
SerialExecutor& callingAppAccessibilityExecutor();

} // namespace ombrelo
