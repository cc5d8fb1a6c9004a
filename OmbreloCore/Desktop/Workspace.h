#pragma once

#include <QString>
#include <QUrl>

namespace ombrelo {

// The desktop's default applications for links and mail, and its clipboard. Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Only an https link with a host and a mailto link are ever handed to the desktop.
    static bool isOpenable(const QUrl& url);

    // False when the link is refused here or the desktop could not open it.
    virtual bool openURL(const QUrl& url) = 0;
    // Replaces the clipboard's contents with the text, as plain text; false when the clipboard refused it.
    virtual bool setPasteboardString(const QString& text) = 0;
};

} // namespace ombrelo
