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

    bool openURL(const QUrl& url) override;
    bool setPasteboardString(const QString& text) override;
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
