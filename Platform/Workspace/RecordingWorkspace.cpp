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

bool RecordingWorkspace::setPasteboardString(const QString& text) {
    if (!acceptsPasteboard) return false;
    pasteboard = text;
    return true;
}

} // namespace ombrelo
