#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace ombrelo {

// An application the desktop offers to start: one desktop entry.
struct DesktopApplicationEntry {
    QString identifier;     // the desktop entry's identifier ("org.telegram.desktop" for ".../org.telegram.desktop.desktop")
    QString name;           // its untranslated name
    QString path;           // the entry's file
    QStringList command;    // what starting it runs, as an argument list
    QString iconName;       // a theme icon name or an absolute icon file; may be empty
    QString executablePath; // the program it runs, found on the search path; empty when unknown

    friend bool operator==(const DesktopApplicationEntry&, const DesktopApplicationEntry&) = default;
};

// A process of this user.
struct RunningApplication {
    qint32 processIdentifier = 0;
    QString executablePath;           // empty when it cannot be read
    QString desktopEntryIdentifier;   // the entry its launcher named, empty when none did

    // Whether it runs the entry's program (links resolved): a copy of that application. The
    // launcher's entry alone never makes it one: every program the application starts inherits it.
    bool runsProgramOf(const DesktopApplicationEntry& entry) const;
    // Whether it is the application or something started under its entry: it runs the entry's
    // program or its launcher named that entry.
    bool comesFrom(const DesktopApplicationEntry& entry) const;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// A program's path with its links resolved (cleaned only when it cannot be resolved); empty for none.
QString canonicalProgramPath(const QString& path);

// The desktop's default applications for links and mail, its clipboard, and its applications.
// Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Only an https link with a host and no user information, and a mailto link, are ever handed
    // to the desktop.
    static bool isOpenable(const QUrl& url);

    // False when the link is refused here or the desktop could not open it.
    virtual bool openURL(const QUrl& url) = 0;
    // Replaces the clipboard's contents with the text, as plain text; false when the clipboard refused it.
    virtual bool setPasteboardString(const QString& text) = 0;

    // The installed applications, least important first: of two entries with one key, the later wins.
    virtual std::vector<DesktopApplicationEntry> installedApplications() { return {}; }
    // This user's processes now.
    virtual std::vector<RunningApplication> runningApplications() { return {}; }
    // Starts the entry's command (never through a shell); the started process, or nothing when it could not start.
    virtual std::optional<RunningApplication> launchApplication(const DesktopApplicationEntry& entry) {
        Q_UNUSED(entry);
        return std::nullopt;
    }
    // Brings the process's windows forward where the desktop lets another program do so; false when
    // it shows none here or the desktop has no way to. A sandboxed program's windows carry the process
    // number of its sandbox: they are found by one of the window classes given instead.
    virtual bool activateApplication(qint32 processIdentifier, const QStringList& windowClasses) {
        Q_UNUSED(processIdentifier);
        Q_UNUSED(windowClasses);
        return false;
    }
    // Asks one of this user's processes to quit (SIGTERM), as the desktop's own "quit" would; false
    // when it is not one of this user's or could not be asked.
    virtual bool terminateApplication(qint32 processIdentifier) {
        Q_UNUSED(processIdentifier);
        return false;
    }
    // Opens the desktop's accessibility settings, where it has them.
    virtual bool openAccessibilitySettings() { return false; }
};

} // namespace ombrelo
