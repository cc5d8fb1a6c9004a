/*
 * Finds the installed calling applications, obtains accessibility access, brings the chosen
 * application up and has the configurator set its audio on an executor. Setup, restart and manual
 * opening are coroutines whose waits go through a guard taken from m_lifetime, which the
 * destructor ends. They share m_isConfiguring as a lock: each returns at once while it is set, and
 * clears it when it finishes. Progress and outcome reach the page through setStatus, which
 * replaces the previous status and emits changed. Process identifiers of applications launched
 * here are kept, because they decide whether an unreachable one is offered a restart.
 */
#include "OmbreloApp/CallingApps/CallingAppSetupModel.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloCore/CallingApps/CallingAppPolicies.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <QFileInfo>
#include <QSet>
#include <map>
#include <thread>

namespace ombrelo {

namespace {

QString setupText(const char* english) { return InterfaceLanguageManager::shared().localized(QString::fromUtf8(english)); }

// The arguments stand in the order of the %@ marks in the English text.
QString setupFormat(const char* english, std::vector<FormatArgument> arguments) {
    return InterfaceLanguageManager::shared().localizedFormat(QString::fromUtf8(english), arguments);
}

// Shared by every model in the process and not stored, so a new model does not forget the request
// but a new start of the program does.
bool s_didRequestSystemPrompt = false;

// The window classes a sandboxed application's windows may carry: its desktop entry's name and its program's.
QStringList callingAppWindowClasses(const InstalledCallingApp& app) {
    // Empty parts are left out and equal ones listed once: identifier "caller" with program
    // /usr/bin/caller gives just "caller".
    QStringList classes;
    if (!app.application.identifier.isEmpty()) classes << app.application.identifier;
    const QString program = QFileInfo(app.application.executablePath).fileName();
    if (!program.isEmpty() && !classes.contains(program)) classes << program;
    return classes;
}

// Blocks the calling thread, which is acceptable because the configurator runs on the executor.
void realAccessibilitySleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Returns a reference so that the setter can replace the pointer held here; it is null until then.
std::shared_ptr<AccessibilityAutomation>& sharedCallingAppAccessibility() {
    static std::shared_ptr<AccessibilityAutomation> automation;
    return automation;
}

// What the page works with when the program installed no backend (tests of other surfaces).
class CallingAppNoAccessibility final : public AccessibilityAutomation {
public:
    // Never trusted, so setUpSelectedAppAudio ends at the permission status and does not get as
    // far as the configurator.
    bool isProcessTrusted() override { return false; }
    void requestTrust() override {}
    AccessibilityElement applicationElement(qint32, const QStringList&, const std::function<bool(qint32)>&) override { return {}; }
    std::optional<AccessibilityValue> copyAttribute(const AccessibilityElement&, const QString&) override { return std::nullopt; }
    bool setAttribute(const AccessibilityElement&, const QString&, const AccessibilityValue&) override { return false; }
    AccessibilityActionResult performAction(const AccessibilityElement&, const QString&) override { return AccessibilityActionResult::failed; }
    bool postKeyPress(AccessibilityKeyPress, qint32) override { return false; }
};

// Takes the place of a workspace that was not supplied, so the model can call it without null
// checks. Opening a web address then ends in the failure status.
class CallingAppNoWorkspace final : public Workspace {
public:
    bool openURL(const QUrl&) override { return false; }
    bool setPasteboardString(const QString&) override { return false; }
};

} // namespace

// The enum value doubles as the error code. The message is the same whatever case is passed, so a
// further case would need a text of its own.
CallingAppSetupError::CallingAppSetupError(CallingAppSetupErrorCase errorCase)
    : TypedAppError(errorCase, QStringLiteral("dev.ombrelo.calling-app-setup"), static_cast<int>(errorCase),
                    QStringLiteral("The calling app did not finish launching. Open it manually and try again.")) {}

// The model's constructor works with the automation in its dependencies and does not look here, so
// replacing this one leaves an existing model unchanged.
void CallingAppSetupModel::setSharedAccessibility(std::shared_ptr<AccessibilityAutomation> automation) {
    sharedCallingAppAccessibility() = std::move(automation);
}

std::shared_ptr<AccessibilityAutomation> CallingAppSetupModel::sharedAccessibility() { return sharedCallingAppAccessibility(); }

bool CallingAppAccessibilityPromptSession::didRequestSystemPrompt() { return s_didRequestSystemPrompt; }
void CallingAppAccessibilityPromptSession::markRequested() { s_didRequestSystemPrompt = true; }
void CallingAppAccessibilityPromptSession::resetForTesting() { s_didRequestSystemPrompt = false; }

// One executor for the whole process, created on first use. A configurator keeps the windows of
// its current run in a member, so two runs on the same one must not overlap.
SerialExecutor& callingAppAccessibilityExecutor() {
    static SerialExecutor executor(QStringLiteral("dev.ombrelo.calling-app-accessibility"));
    return executor;
}

// Every dependency used without a check later gets a fallback here. The accessibility fallback has
// to be in place before the configurator is built, since that takes its own pointer to it.
CallingAppSetupModel::CallingAppSetupModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    if (!m_dependencies.workspace) m_dependencies.workspace = std::make_shared<CallingAppNoWorkspace>();
    if (!m_dependencies.accessibility) m_dependencies.accessibility = std::make_shared<CallingAppNoAccessibility>();
    CallingAppAccessibilityConfigurator::Sleep sleep = m_dependencies.sleep ? m_dependencies.sleep : &realAccessibilitySleep;
    m_configurator = std::make_shared<CallingAppAccessibilityConfigurator>(m_dependencies.accessibility, std::move(sleep), 2400);
}

// Runs before any member is destroyed, so the lifetime is over by the time the state the
// coroutines use goes away.
CallingAppSetupModel::~CallingAppSetupModel() { m_lifetime.end(); }

// Returns a copy, which stays valid when refresh replaces the list. An identifier that is no
// longer in the list gives nothing.
std::optional<InstalledCallingApp> CallingAppSetupModel::selectedApp() const {
    if (!m_selectedAppID) return std::nullopt;
    for (const InstalledCallingApp& app : m_installedApps)
        if (app.id() == *m_selectedAppID) return app;
    return std::nullopt;
}

// Also drops the mark for the steps by hand, since that mark describes the status being replaced.
// Code that wants it set must do so after this call.
void CallingAppSetupModel::setStatus(std::optional<CallingAppSetupStatus> status) {
    m_status = std::move(status);
    m_showsAccessibilityStepsByHand = false;
    emit changed();
}

void CallingAppSetupModel::setConfiguring(bool configuring) {
    m_isConfiguring = configuring;
    emit changed();
}

// Rebuilds the list in catalog order from the desktop's entries and the running processes, then
// makes sure the selection is still in it.
void CallingAppSetupModel::refresh() {
    const std::vector<DesktopApplicationEntry> entries = m_dependencies.workspace->installedApplications();
    // Later entries win: the desktop lists the user's own last.
    std::map<QString, DesktopApplicationEntry> byName;
    for (const DesktopApplicationEntry& entry : entries) {
        // Each entry is filed under its identifier as well as its name, so a catalog name can
        // match either one.
        byName[CallingAppTitleKey::applicationNameKey(entry.identifier)] = entry;
        byName[CallingAppTitleKey::applicationNameKey(entry.name)] = entry;
    }
    // Identifiers are looked up exactly as written here, unlike the normalized keys above.
    std::map<QString, DesktopApplicationEntry> byIdentifier;
    for (const DesktopApplicationEntry& entry : entries) byIdentifier[entry.identifier] = entry;

    // Running means a process runs the entry's program (RunningApplication::runsProgramOf).
    QSet<QString> runningPrograms;
    for (const RunningApplication& running : m_dependencies.workspace->runningApplications())
        if (!running.executablePath.isEmpty()) runningPrograms.insert(canonicalProgramPath(running.executablePath));

    std::vector<InstalledCallingApp> installed;
    for (const CallingAppDefinition& definition : CallingAppCatalog::all()) {
        // Identifiers are tried first, in the definition's order, and one whose entry file no
        // longer exists is passed over for the next. Names are consulted only when no identifier
        // matched.
        std::optional<DesktopApplicationEntry> found;
        for (const QString& identifier : definition.bundleIdentifiers) {
            auto hit = byIdentifier.find(identifier);
            if (hit != byIdentifier.end() && QFileInfo::exists(hit->second.path)) {
                found = hit->second;
                break;
            }
        }
        for (const QString& name : definition.applicationNames) {
            if (found) break;
            if (auto hit = byName.find(CallingAppTitleKey::applicationNameKey(name)); hit != byName.end()) found = hit->second;
        }
        if (!found) continue;
        // An empty identifier is stored as absent rather than as an empty string.
        InstalledCallingApp app{definition, *found, found->identifier.isEmpty() ? std::nullopt : std::optional<QString>(found->identifier), false};
        // An entry without a program path counts as not running, as there is nothing to compare.
        // Both paths go through canonicalProgramPath so that they are compared in the same form.
        app.isRunning = !found->executablePath.isEmpty() && runningPrograms.contains(canonicalProgramPath(found->executablePath));
        installed.push_back(std::move(app));
    }
    m_installedApps = std::move(installed);
    emit changed();
    // A selection that is still installed keeps its status. The setup actions depend on this: they
    // set their outcome first and refresh afterwards, and the message stays. When the selected
    // application is gone, the first in the list takes its place and the old status is cleared; an
    // empty list leaves no selection.
    if (!selectedApp()) {
        m_selectedAppID = m_installedApps.empty() ? std::nullopt : std::optional<QString>(m_installedApps.front().id());
        setStatus(std::nullopt);
    }
}

// Choosing the same application again returns early and so keeps its status. The identifier is not
// checked against the list; an unknown one makes selectedApp() empty until refresh chooses
// another.
void CallingAppSetupModel::selectApp(const std::optional<QString>& id) {
    if (id == m_selectedAppID) return;
    m_selectedAppID = id;
    setStatus(std::nullopt);
    // The permission text depends on the application's setup strategy, so it is built again for
    // the new selection. The status was just cleared, so this shows something only if access was
    // asked for earlier.
    if (!m_isAccessibilityAccessActive) refreshAccessibilityAccess(false);
}

void CallingAppSetupModel::refreshAccessibilityAccess(bool afterReturningFromSettings) {
    m_isAccessibilityAccessActive = m_dependencies.accessibility->isProcessTrusted();
    emit changed();
    // Worked out before any setStatus below, which would clear the mark it reads. Statuses about
    // other things, such as a finished setup, are left alone when access turns out to be active.
    const bool showsPermissionStatus = m_status && (m_status->offersAccessibilitySettings || m_showsAccessibilityStepsByHand);
    if (m_isAccessibilityAccessActive) {
        if (showsPermissionStatus)
            setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::success, setupText("Accessibility access is ready"),
                                            setupText("OmbriAI can now open or configure audio settings for the selected calling app."), false});
        return;
    }
    // Keeps the steps by hand on the page; the usual permission status would offer the settings
    // that could not be opened.
    if (m_showsAccessibilityStepsByHand) return;
    // The restart text needs both a return from the settings and an earlier request. After a
    // system prompt, returning gives "Restart", while selecting another application, which passes
    // false, gives "Allow".
    const bool wasAsked = m_didOpenAccessibilitySettings || CallingAppAccessibilityPromptSession::didRequestSystemPrompt();
    if (wasAsked || showsPermissionStatus) setAccessibilityPermissionStatus(afterReturningFromSettings && wasAsked);
}

// True means access is active now. On false the status has already been set, so the caller only
// has to return.
bool CallingAppSetupModel::requestAccessibilityAccessIfNeeded() {
    m_isAccessibilityAccessActive = m_dependencies.accessibility->isProcessTrusted();
    emit changed();
    if (m_isAccessibilityAccessActive) return true;
    if (CallingAppAccessibilityPromptPolicy::shouldRequestSystemPrompt(false, CallingAppAccessibilityPromptSession::didRequestSystemPrompt())) {
        // Marked for the whole process, so a later attempt, even from another model, tells the
        // policy that the prompt was already requested.
        CallingAppAccessibilityPromptSession::markRequested();
        m_dependencies.accessibility->requestTrust();
    }
    // Read again because the request may have changed the answer; without this, access granted at
    // once would still be reported as missing.
    m_isAccessibilityAccessActive = m_dependencies.accessibility->isProcessTrusted();
    emit changed();
    if (!m_isAccessibilityAccessActive) {
        setAccessibilityPermissionStatus(false);
        return false;
    }
    return true;
}

void CallingAppSetupModel::setAccessibilityPermissionStatus(bool requiresRestart) {
    // The last field offers the accessibility settings, and it is also how
    // refreshAccessibilityAccess recognizes this status later.
    CallingAppSetupStatus status{CallingAppSetupStatus::Kind::attention, {}, {}, true};
    if (requiresRestart) {
        status.title = setupText("Restart OmbriAI to apply access");
        status.detail = setupText("After turning on assistive technologies in your desktop's accessibility settings, quit and reopen the app once, "
                                  "then try again.");
    } else {
        const std::optional<InstalledCallingApp> app = selectedApp();
        // With no application selected this is false, and the text speaks of opening audio
        // settings.
        const bool picksDevices = app && app->definition.setupStrategy == CallingAppSetupStrategy::deviceMenus;
        const QString action = picksDevices ? setupText("select audio devices in the calling app") : setupText("open the calling app's audio settings");
        status.title = setupText("Allow Accessibility access");
        status.detail = setupFormat("OmbriAI needs this permission to %@. This access is optional; open the app manually and follow the displayed "
                                    "steps if you prefer not to grant it.",
                                    {action});
    }
    setStatus(status);
}

void CallingAppSetupModel::openAccessibilitySettings() {
    if (m_dependencies.workspace->openAccessibilitySettings()) {
        // Makes the next refresh treat access as asked for, even if the system prompt was never
        // requested.
        m_didOpenAccessibilitySettings = true;
        return;
    }
    // Nothing opened (a desktop without a known settings panel): returning here must not read as
    // if the user had been there, so the page says what to do by hand instead.
    setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::attention, setupText("Open accessibility settings manually"),
                                    setupText("OmbriAI could not open your desktop's accessibility settings. Open them yourself, turn on "
                                              "assistive technologies, then quit and reopen OmbriAI. Manual setup works without this access."),
                                    false});
    // Has to follow setStatus, which resets this mark. Set earlier, it would be lost and the next
    // refresh could replace these steps.
    m_showsAccessibilityStepsByHand = true;
}

// Asks the workspace anew on each call, which is what lets the restart loop see the application go
// away.
std::vector<RunningApplication> CallingAppSetupModel::runningCopies(const InstalledCallingApp& app) const {
    std::vector<RunningApplication> copies;
    for (const RunningApplication& candidate : m_dependencies.workspace->runningApplications())
        if (candidate.runsProgramOf(app.application)) copies.push_back(candidate);
    return copies;
}

std::optional<RunningApplication> CallingAppSetupModel::runningApplication(const InstalledCallingApp& app) const {
    const std::vector<RunningApplication> copies = runningCopies(app);
    if (copies.empty()) return std::nullopt;
    return copies.front();
}

// Takes the application by value so that the coroutine owns its copy. `launched` may be null;
// otherwise it must outlive the task, and it is left untouched when the launch fails. That failure
// is thrown, so callers await the task inside a try block.
QCoro::Task<RunningApplication> CallingAppSetupModel::activate(InstalledCallingApp app, bool* launched) {
    if (std::optional<RunningApplication> running = runningApplication(app)) {
        // The run goes on when the desktop raises nothing: menus are driven without the keyboard, and
        // key presses are sent only while the application's window is active.
        if (!m_dependencies.workspace->activateApplication(running->processIdentifier, callingAppWindowClasses(app)))
            Log::event("calling_app_not_activated", {{"app", app.id()}});
        // Started from this page before (its "Open App"): it got all a start from here gives.
        if (launched) *launched = m_startedProcesses.contains(running->processIdentifier);
        co_return *running;
    }
    std::optional<RunningApplication> started = m_dependencies.workspace->launchApplication(app.application);
    if (!started) throw CallingAppSetupError(CallingAppSetupErrorCase::applicationDidNotLaunch);
    // Lets a later run recognize the process. If manual opening starts process 4321 and setup then
    // finds it running, `launched` becomes true, and an unreachable result leads to the manual
    // steps instead of a restart offer.
    m_startedProcesses.insert(started->processIdentifier);
    if (launched) *launched = true;
    co_return *started;
}

// Applications without desktop setup go to their web setup, if they have one, and the rest need
// accessibility access. Both branches end before the configuring flag is set, so neither has to
// clear it.
QCoro::Task<> CallingAppSetupModel::setUpSelectedAppAudio(QString microphoneName, QString speakerName) {
    const std::optional<InstalledCallingApp> selected = selectedApp();
    if (!selected || m_isConfiguring) co_return;
    // The run keeps its own copy, because the selection can change while the coroutine is
    // suspended.
    const InstalledCallingApp app = *selected;
    if (!app.definition.supportsDesktopAudioSetup()) {
        if (app.definition.webAudioSetup) openWebAudioSetup(*app.definition.webAudioSetup);
        co_return;
    }
    if (!requestAccessibilityAccessIfNeeded()) co_return;

    const OwnerGuard guard = m_lifetime.guard();
    setConfiguring(true);
    if (app.definition.setupStrategy == CallingAppSetupStrategy::preferences)
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::progress, setupFormat("Opening %@ audio settings", {app.definition.name}),
                                        setupText("Opening the app and its audio device settings."), false});
    else
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::progress, setupFormat("Configuring %@", {app.definition.name}),
                                        setupText("Locating its microphone and speaker menus."), false});

    RunningApplication running;
    bool launched = false;
    try {
        QCoro::Task<RunningApplication> activating = activate(app, &launched);
        running = co_await guard(std::move(activating));
    } catch (const std::exception& error) {
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::failure, setupText("Setup could not start"), L10n::userFacing(describeError(error)),
                                        false});
        setConfiguring(false);
        co_return;
    }

    // Applies to a raised application as well as a launched one: the configurator starts no sooner
    // than 350 ms after activation.
    QCoro::Task<> settling = m_dependencies.clock->sleep(std::chrono::milliseconds(350));
    co_await guard(std::move(settling));

    // The worker gets its own pointer and copies of all other values and touches no member of the
    // model, so a run already submitted does not depend on the model staying alive.
    std::shared_ptr<CallingAppAccessibilityConfigurator> configurator = m_configurator;
    const CallingAppDefinition definition = app.definition;
    const qint32 processIdentifier = running.processIdentifier;
    // An application found by its name alone is driven only when its process is the application's:
    // any program may carry the name.
    QSet<qint32> ownProcesses;
    // Collected before the work is submitted, so the worker does not call the workspace. It is a
    // snapshot: a process that starts later is not in the set and is refused.
    for (const RunningApplication& candidate : m_dependencies.workspace->runningApplications())
        if (candidate.comesFrom(app.application)) ownProcesses.insert(candidate.processIdentifier);
    QFuture<CallingAppConfigurationResult> configuring = callingAppAccessibilityExecutor().submit(
        [configurator, definition, processIdentifier, microphoneName, speakerName, ownProcesses] {
            return configurator->configure(processIdentifier, definition, microphoneName, speakerName,
                                           [ownProcesses](qint32 candidate) { return ownProcesses.contains(candidate); });
        });
    const CallingAppConfigurationResult result = co_await guard(std::move(configuring));
    // The order matters: apply sets the outcome, refresh keeps it while the application is still
    // installed, and the flag is cleared last so that no other action starts in between.
    apply(result, app, microphoneName, speakerName, launched);
    refresh();
    setConfiguring(false);
}

// An application that is not running skips the quitting part and is simply launched.
QCoro::Task<> CallingAppSetupModel::restartSelectedApp() {
    const std::optional<InstalledCallingApp> selected = selectedApp();
    if (!selected || m_isConfiguring) co_return;
    const InstalledCallingApp app = *selected;
    // Several copies (another session of this user, say): which one the user means is not known,
    // so none is asked to quit.
    if (runningCopies(app).size() > 1) co_return;
    const OwnerGuard guard = m_lifetime.guard();
    setConfiguring(true);
    setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::progress, setupFormat("Restarting %@", {app.definition.name}),
                                    setupText("Waiting for the app to quit."), false});
    if (std::optional<RunningApplication> running = runningApplication(app)) {
        m_dependencies.workspace->terminateApplication(running->processIdentifier);
        // An application may ask its user before it quits: it gets ten seconds, and is never killed.
        for (int poll = 0; poll < 50 && runningApplication(app); ++poll) {
            // Fifty waits of 200 ms make up the ten seconds, and the check before each ends the
            // loop early. An application gone after 1.1 seconds is noticed at the check after the
            // sixth wait, at 1.2 seconds.
            QCoro::Task<> waiting = m_dependencies.clock->sleep(std::chrono::milliseconds(200));
            co_await guard(std::move(waiting));
        }
        // The loop ends both when the application quit and when time ran out, so the two are told
        // apart here. Launching is skipped while the old process is still there.
        if (runningApplication(app)) {
            setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::failure, setupFormat("%@ did not quit", {app.definition.name}),
                                            setupText("Quit it yourself, then open it again with the button below."), false});
            refresh();
            setConfiguring(false);
            co_return;
        }
    }
    const std::optional<RunningApplication> restarted = m_dependencies.workspace->launchApplication(app.application);
    // With the new process remembered, a following setup that still cannot reach it shows the
    // manual steps and does not offer the same restart again.
    if (restarted) m_startedProcesses.insert(restarted->processIdentifier);
    if (!restarted) {
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::failure, setupText("App could not be opened"),
                                        L10n::userFacing(describeError(CallingAppSetupError(CallingAppSetupErrorCase::applicationDidNotLaunch))),
                                        false});
    } else {
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::success, setupFormat("%@ restarted", {app.definition.name}),
                                        setupText("Automatic setup can reach it now: open its audio settings again."), false});
    }
    refresh();
    setConfiguring(false);
}

// Turns a configurator result into the status on the page. The device names shown are the ones the
// run was asked to select, not names read back from the application.
void CallingAppSetupModel::apply(const CallingAppConfigurationResult& result, const InstalledCallingApp& app, const QString& microphoneName,
                                 const QString& speakerName, bool launched) {
    using Kind = CallingAppSetupStatus::Kind;
    const QString& name = app.definition.name;
    switch (result.kind) {
    case CallingAppConfigurationResult::Kind::configured:
        setStatus(CallingAppSetupStatus{Kind::success, setupText("Audio configured"),
                                        setupFormat("%@ now uses %@ and %@.", {name, microphoneName, speakerName}), false});
        return;
    case CallingAppConfigurationResult::Kind::settingsOpened:
        setStatus(CallingAppSetupStatus{Kind::success, setupText("Audio settings opened"),
                                        setupFormat("In %@, choose %@ for Microphone or Input, then choose %@ for Speaker or Output.",
                                                    {name, microphoneName, speakerName}),
                                        false});
        return;
    case CallingAppConfigurationResult::Kind::partiallyConfigured: {
        // Names the side that worked, while the next line names the device of the other side. With
        // the microphone selected and the speaker not, the role is "microphone" and the missing
        // device is speakerName. This relies on exactly one of the two being set.
        const QString role = result.microphoneSelected ? setupText("microphone") : setupText("speaker");
        const QString missing = result.speakerSelected ? microphoneName : speakerName;
        setStatus(CallingAppSetupStatus{Kind::attention, setupText("Setup partially completed"),
                                        setupFormat("The %@ was configured, but %@ did not expose %@. Choose it manually in the app's audio controls.",
                                                    {role, name, missing}),
                                        false});
        return;
    }
    case CallingAppConfigurationResult::Kind::applicationUnreachable:
        // A restart is offered only when it could change something: the process was not started
        // from here, and there is exactly one copy, which is also what restartSelectedApp requires
        // before it acts.
        if (!launched && runningCopies(app).size() == 1) {
            // Started before, without the accessibility it needs: only a restart makes it reachable.
            // With several copies running, which one to restart is not known: the manual steps.
            CallingAppSetupStatus restart{Kind::attention, setupFormat("Restart %@ for automatic setup", {name}),
                                          setupFormat("%@ was started without accessibility, so OmbriAI cannot reach its menus. Restart it from "
                                                      "here, or follow the manual steps.",
                                                      {name}),
                                          false};
            // Set on the finished status by name, since the braces above fill only the first four
            // fields.
            restart.offersRestart = true;
            setStatus(restart);
            return;
        }
        // Reached when the application was started from here, or when the number of running copies
        // is not one.
        [[fallthrough]];
    case CallingAppConfigurationResult::Kind::manualSetupRequired:
        // The strategy decides the advice: devices chosen straight from a menu, or a settings page
        // the user has to open.
        if (app.definition.setupStrategy == CallingAppSetupStrategy::deviceMenus)
            setStatus(CallingAppSetupStatus{Kind::attention, setupText("Choose the devices in FaceTime"),
                                            setupFormat("OmbriAI could not select both devices. In FaceTime's Video menu, choose %@ and %@.",
                                                        {microphoneName, speakerName}),
                                            false});
        else
            setStatus(CallingAppSetupStatus{Kind::attention, setupText("Open audio settings manually"),
                                            setupFormat("OmbriAI opened %@, but could not locate its audio settings page. Open that page and choose %@ and %@.",
                                                        {name, microphoneName, speakerName}),
                                            false});
        return;
    }
}

// Needs no accessibility access, because it only raises or launches the application and leaves its
// menus alone. It does not ask whether the application was launched here, as no restart is offered
// from this path.
QCoro::Task<> CallingAppSetupModel::openSelectedAppForManualSetup() {
    const std::optional<InstalledCallingApp> selected = selectedApp();
    if (!selected || m_isConfiguring) co_return;
    const InstalledCallingApp app = *selected;
    const OwnerGuard guard = m_lifetime.guard();
    setConfiguring(true);
    setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::progress, setupFormat("Opening %@", {app.definition.name}),
                                    setupText("Accessibility access is not required for manual setup."), false});
    try {
        QCoro::Task<RunningApplication> activating = activate(app);
        co_await guard(std::move(activating));
    } catch (const std::exception& error) {
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::failure, setupText("App could not be opened"), L10n::userFacing(describeError(error)),
                                        false});
        setConfiguring(false);
        co_return;
    }
    setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::success, setupFormat("%@ opened", {app.definition.name}),
                                    setupText("Follow the manual audio steps shown here to choose the OmbriAI devices."), false});
    refresh();
    setConfiguring(false);
}

// Runs to its end without suspending, so it uses neither the configuring flag nor a guard.
void CallingAppSetupModel::openWebAudioSetup(const CallingAppWebAudioSetup& setup) {
    // Strict parsing rejects a malformed address, where the tolerant mode would try to repair it.
    const QUrl url(setup.urlString, QUrl::StrictMode);
    // An address with no scheme, or with one such as http or file, is refused before the workspace
    // is asked to open anything.
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https")) {
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::failure, setupText("Web setup could not be opened"),
                                        setupText("The saved web address is invalid."), false});
        return;
    }
    // When opening fails, the status carries the address itself so that the user can open it by
    // hand.
    if (!m_dependencies.workspace->openURL(url)) {
        setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::failure, setupText("Web setup could not be opened"),
                                        setupFormat("Open %@ in a supported browser.", {setup.urlString}), false});
        return;
    }
    setStatus(CallingAppSetupStatus{CallingAppSetupStatus::Kind::success, setupFormat("%@ opened", {setup.name}),
                                    setupText("Follow the web setup steps shown here to choose the OmbriAI devices."), false});
}

} // namespace ombrelo
