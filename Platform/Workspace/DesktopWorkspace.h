#pragma once

#include "OmbreloCore/Desktop/SavePanel.h"
#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Foundation/ExecutableSearch.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace ombrelo {

// Links and mail through the desktop's default applications (xdg-open), the
// clipboard through the window system's, applications from the desktop entries and /proc, their
// windows raised on the X server (X11WindowActivation). Needs a QGuiApplication.
class DesktopWorkspace final : public Workspace {
public:
    struct Locations {
        QStringList applicationFolders; // least important first
        QString searchPath;             // where programs are looked up
        QString procRoot;
        uint userIdentifier;
        QString display = {};           // the X server whose windows are raised; empty: none
    };
    // The desktop's own locations ($XDG_DATA_DIRS, $XDG_DATA_HOME, $PATH, /proc, this user, $DISPLAY).
    static Locations systemLocations();

    DesktopWorkspace();
    explicit DesktopWorkspace(Locations locations);

    bool openURL(const QUrl& url) override;
    bool setPasteboardString(const QString& text) override;
    std::vector<DesktopApplicationEntry> installedApplications() override;
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> launchApplication(const DesktopApplicationEntry& entry) override;
    bool activateApplication(qint32 processIdentifier, const QStringList& windowClasses) override;
    bool openAccessibilitySettings() override;
    bool terminateApplication(qint32 processIdentifier) override;

    // Hands the link to the desktop's opener, xdg-open from the search path (never the working
    // folder); false when there is none or it could not start. Checks nothing of the link itself.
    static bool openWithDesktopOpener(const QUrl& url, const QString& searchPath = ExecutableSearch::processSearchPath());

    // The toolkits' accessibility switches, added to the
    // environment of a program this workspace starts.
    static void addAccessibilitySwitches(QProcessEnvironment& environment);

private:
    Locations m_locations;
};

// The desktop's save and open dialogs, offering the one file type of the request. Qt's own dialog
// (never a platform one), window-modal over the active window, so a screen reader and a test reach it
// the same way.
class FileDialogSavePanel final : public SavePanel {
public:
    std::optional<QString> chooseSaveLocation(const SavePanelRequest& request) override;
    std::optional<QString> chooseFileToOpen(const OpenPanelRequest& request) override;
};

} // namespace ombrelo
