#include "Platform/Workspace/RecordingWorkspace.h"

namespace ombrelo {

bool RecordingWorkspace::openURL(const QUrl& url) {
    if (!Workspace::isOpenable(url)) {
        refusedURLs << url;
        return false;
    }
    openedURLs << url;
    return opensURLs;
}

std::optional<RunningApplication> RecordingWorkspace::launchApplication(const DesktopApplicationEntry& entry) {
    // Recorded before the outcome is chosen, so a scripted failure still shows in launches.
    launches.push_back(entry);
    if (!launchedProcessIdentifier) return std::nullopt;
    RunningApplication started{*launchedProcessIdentifier, entry.executablePath, entry.identifier};
    // Later runningApplications calls list it until a termination removes it.
    running.push_back(started);
    return started;
}

bool RecordingWorkspace::setPasteboardString(const QString& text) {
    if (!acceptsPasteboard) return false;
    pasteboard = text;
    return true;
}

} // namespace ombrelo
