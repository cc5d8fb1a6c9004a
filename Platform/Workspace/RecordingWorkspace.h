#pragma once

#include "OmbreloCore/Desktop/SavePanel.h"
#include "OmbreloCore/Desktop/Workspace.h"

#include <QList>
#include <QUrl>
#include <optional>
#include <vector>

namespace ombrelo {

// The tests' desktop: what was opened and copied is recorded; whether the mail application or the
// clipboard takes it is scripted. Links that are not openable are refused as the real one does.
class RecordingWorkspace final : public Workspace {
public:
    bool opensURLs = true;
    bool acceptsPasteboard = true;

    QList<QUrl> openedURLs;           // handed to the desktop, whatever it answered
    QList<QUrl> refusedURLs;          // never handed over
    std::optional<QString> pasteboard;

    // The desktop's applications: scripted lists, launches and activations recorded.
    std::vector<DesktopApplicationEntry> installed;
    std::vector<RunningApplication> running;
    std::optional<qint32> launchedProcessIdentifier = 4242; // none: the launch fails
    std::vector<DesktopApplicationEntry> launches;
    std::vector<qint32> activations;
    std::vector<QStringList> activationWindowClasses;
    bool activatesApplications = true; // false: the desktop shows none of its windows
    int accessibilitySettingsOpenings = 0;
    bool opensAccessibilitySettings = true; // false: the desktop has no settings panel it knows
    std::vector<qint32> terminations;
    bool terminatedProcessesEnd = true; // false: a process asked to quit keeps running

    bool openURL(const QUrl& url) override;
    bool setPasteboardString(const QString& text) override;
    std::vector<DesktopApplicationEntry> installedApplications() override { return installed; }
    std::vector<RunningApplication> runningApplications() override { return running; }
    std::optional<RunningApplication> launchApplication(const DesktopApplicationEntry& entry) override;
    bool activateApplication(qint32 processIdentifier, const QStringList& windowClasses) override {
        activations.push_back(processIdentifier);
        activationWindowClasses.push_back(windowClasses);
        return activatesApplications;
    }
    bool terminateApplication(qint32 processIdentifier) override {
        terminations.push_back(processIdentifier);
        if (terminatedProcessesEnd) std::erase_if(running, [processIdentifier](const RunningApplication& r) { return r.processIdentifier == processIdentifier; });
        return true;
    }
    bool openAccessibilitySettings() override {
        ++accessibilitySettingsOpenings;
        return opensAccessibilitySettings;
    }
};

// The tests' save and open dialogs: answer the scripted path (none: cancelled) and record each request.
class ScriptedSavePanel final : public SavePanel {
public:
    std::optional<QString> answer;
    std::vector<SavePanelRequest> requests;
    std::optional<QString> openAnswer;
    std::vector<OpenPanelRequest> openRequests;

    std::optional<QString> chooseSaveLocation(const SavePanelRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<QString> chooseFileToOpen(const OpenPanelRequest& request) override {
        openRequests.push_back(request);
        return openAnswer;
    }
};

} // namespace ombrelo
