#include "Platform/Workspace/DesktopWorkspace.h"

#include "OmbreloCore/Foundation/ExecutableSearch.h"
#include "OmbreloCore/Foundation/Log.h"
#include "Platform/Workspace/DesktopApplications.h"
#include "Platform/Workspace/X11WindowActivation.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace ombrelo {

void DesktopWorkspace::addAccessibilitySwitches(QProcessEnvironment& environment) {
    // What a started program needs to be reachable over the accessibility bus: the switches of
    // toolkits that keep their accessibility off until asked (Qt without a screen reader running,
    // GTK 2 through its modules, Chromium and Electron). The bus itself every toolkit finds through
    // the session bus (org.a11y.Bus) and the X root window; its address is not added here, because
    // a Qt 6.4 program given AT_SPI_BUS_ADDRESS connects to the bus but never registers on it.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ACCESSIBILITY_ENABLED"), QStringLiteral("1"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    QStringList modules = environment.value(QStringLiteral("GTK_MODULES")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& module : {QStringLiteral("gail"), QStringLiteral("atk-bridge")})
        if (!modules.contains(module)) modules << module;
    environment.insert(QStringLiteral("GTK_MODULES"), modules.join(QLatin1Char(':')));
}

DesktopWorkspace::Locations DesktopWorkspace::systemLocations() {
    // A Wayland session's own windows are out of any other program's reach; XWayland's are not.
    return {DesktopApplications::applicationFolders(), ExecutableSearch::processSearchPath(), QStringLiteral("/proc"), static_cast<uint>(::getuid()),
            qEnvironmentVariable("DISPLAY")};
}

DesktopWorkspace::DesktopWorkspace() : m_locations(systemLocations()) {}

DesktopWorkspace::DesktopWorkspace(Locations locations) : m_locations(std::move(locations)) {}

std::vector<DesktopApplicationEntry> DesktopWorkspace::installedApplications() {
    return DesktopApplications::scan(m_locations.applicationFolders, m_locations.searchPath);
}

std::vector<RunningApplication> DesktopWorkspace::runningApplications() {
    return DesktopApplications::runningProcesses(m_locations.procRoot, m_locations.userIdentifier);
}

std::optional<RunningApplication> DesktopWorkspace::launchApplication(const DesktopApplicationEntry& entry) {
    if (entry.command.isEmpty()) return std::nullopt;
    const QString program = ExecutableSearch::find(entry.command.front(), m_locations.searchPath);
    if (program.isEmpty()) return std::nullopt;
    // The entry's own argument list, never a shell; the launcher's mark lets the process be found again.
    QProcess process;
    process.setProgram(program);
    process.setArguments(entry.command.mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), entry.path);
    addAccessibilitySwitches(environment);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) return std::nullopt;
    return RunningApplication{static_cast<qint32>(pid), entry.executablePath, entry.identifier};
}

bool DesktopWorkspace::activateApplication(qint32 processIdentifier, const QStringList& windowClasses) {
    if (m_locations.display.isEmpty()) {
        Log::event("application_not_activated", {{"pid", processIdentifier}, {"reason", QStringLiteral("no_x_display")}});
        return false;
    }
    X11WindowActivation windows(m_locations.display);
    const X11WindowActivation::Outcome outcome = windows.activate(processIdentifier, windowClasses);
    if (X11WindowActivation::succeeded(outcome)) return true;
    const char* reason = outcome == X11WindowActivation::Outcome::noWindow ? "no_window"
                         : outcome == X11WindowActivation::Outcome::refused ? "focus_refused"
                                                                            : "no_x_display";
    Log::event("application_not_activated", {{"pid", processIdentifier}, {"reason", reason}});
    return false;
}

bool DesktopWorkspace::terminateApplication(qint32 processIdentifier) {
    if (processIdentifier <= 1) return false;
    bool ours = false;
    for (const RunningApplication& process : runningApplications()) ours = ours || process.processIdentifier == processIdentifier;
    return ours && ::kill(processIdentifier, SIGTERM) == 0;
}

bool DesktopWorkspace::openAccessibilitySettings() {
    const std::pair<const char*, const char*> panels[] = {{"gnome-control-center", "universal-access"}, {"systemsettings", "kcm_access"}};
    for (const auto& [program, panel] : panels) {
        const QString path = ExecutableSearch::find(QString::fromLatin1(program), m_locations.searchPath);
        if (!path.isEmpty()) return QProcess::startDetached(path, {QString::fromLatin1(panel)});
    }
    return false;
}

bool DesktopWorkspace::openURL(const QUrl& url) {
    if (!Workspace::isOpenable(url)) return false;
    return openWithDesktopOpener(url, m_locations.searchPath);
}

bool DesktopWorkspace::openWithDesktopOpener(const QUrl& url, const QString& searchPath) {
    // Qt's own opener looks for xdg-open in relative PATH folders too, the working folder among them.
    const QString opener = ExecutableSearch::find(QStringLiteral("xdg-open"), searchPath);
    if (opener.isEmpty()) {
        Log::warning(QStringLiteral("link_opener_not_found"));
        return false;
    }
    return QProcess::startDetached(opener, {QString::fromUtf8(url.toEncoded())});
}

bool DesktopWorkspace::setPasteboardString(const QString& text) {
    // A program without a window system (a QCoreApplication) has no clipboard to take it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    clipboard->setText(text);
    // The window system may refuse ownership; what it holds now is the answer.
    return clipboard->text() == text;
}

namespace {

// The dialog waits for the user's decision, so it is the frontmost thing: while a window of the
// program stays on top (the floating captions panel), the dialog does too, shown above it.
void keepFileDialogAboveStayOnTopWindows(QFileDialog& dialog) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &dialog || !window->isVisible() || !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return;
    }
}

} // namespace

std::optional<QString> FileDialogSavePanel::chooseSaveLocation(const SavePanelRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setMimeTypeFilters({request.contentType});
    dialog.setDefaultSuffix(request.fileExtension);
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(request.proposedName);
    keepFileDialogAboveStayOnTopWindows(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

std::optional<QString> FileDialogSavePanel::chooseFileToOpen(const OpenPanelRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setMimeTypeFilters({request.contentType});
    dialog.setDirectory(QDir::homePath());
    keepFileDialogAboveStayOnTopWindows(dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

} // namespace ombrelo
