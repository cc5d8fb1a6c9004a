#pragma once

#include <QString>
#include <optional>

namespace ombrelo {

// What the user is asked to save: the proposed file name and the one kind of file allowed.
struct SavePanelRequest {
    QString proposedName;  // "call-outcome.md"
    QString fileExtension; // "md"
    QString contentType;   // the MIME type of the extension, "text/plain" when none is known

    // The request for a file of that name and extension.
    static SavePanelRequest forFile(const QString& proposedName, const QString& fileExtension);

    friend bool operator==(const SavePanelRequest&, const SavePanelRequest&) = default;
};

// What the user is asked to open: one existing file of one kind, no folders.
struct OpenPanelRequest {
    QString fileExtension; // "json"
    QString contentType;   // the MIME type of the extension

    static OpenPanelRequest forFileType(const QString& fileExtension);

    friend bool operator==(const OpenPanelRequest&, const OpenPanelRequest&) = default;
};

// The desktop's save and open dialogs. Each runs modally on the main thread.
class SavePanel {
public:
    virtual ~SavePanel() = default;
    // The path the user chose; none when the dialog was cancelled.
    virtual std::optional<QString> chooseSaveLocation(const SavePanelRequest& request) = 0;
    // The existing file the user chose; none when the dialog was cancelled.
    virtual std::optional<QString> chooseFileToOpen(const OpenPanelRequest& request) = 0;
};

} // namespace ombrelo
