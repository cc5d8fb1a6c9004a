#pragma once

#include "OmbreloCore/Desktop/SavePanel.h"
#include "OmbreloCore/Desktop/Workspace.h"

namespace ombrelo {

// Links and mail through the desktop's default applications (xdg-open behind QDesktopServices), the
// clipboard through the window system's. Needs a QGuiApplication.
class DesktopWorkspace final : public Workspace {
public:
    bool openURL(const QUrl& url) override;
    bool setPasteboardString(const QString& text) override;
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
