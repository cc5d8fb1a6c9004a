#include "OmbreloCore/Desktop/Workspace.h"

namespace ombrelo {

bool Workspace::isOpenable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return true;
    // "https://good.example@evil.example" reads as the first host and goes to the second.
    return scheme == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

} // namespace ombrelo
