#pragma once

#include "cleanup/CleanupContext.h"
#include "cleanup/StateFiles.h"

#include <string>
#include <string_view>

namespace ombrelo::cleanup {

// Whether a folder at `path` may count as the installed application: not in a trash folder, on
// removable media or in a temporary or variable-data place. Looks at the text only.
bool isAcceptableApplicationPlace(std::string_view path);

// Decides whether the application folder is really gone: not renamed or moved on the same disk,
// not held back by the installer. Keeps a descriptor on the folder so a move can be followed.
class PresenceCheck {
public:
    enum class Search { found, notFound, undecided };

    explicit PresenceCheck(CleanupContext& context) : m_context(context) {}

    // True when the folder is really gone and the removal should run.
    bool shouldCleanupAfterDebounce();

    bool applicationIsPresent() const;
    void rememberCanonicalAppIdentity();
    void refreshTrackedApplicationDescriptor();
    bool markerIsActive();
    bool pathIsRelocatedApplication(std::string_view path, const AppIdentity& identity) const;
    Search directoryContainsIdentity(std::string_view folder, const AppIdentity& identity) const;
    // The fixed places: the folders of the system, then each user's.
    Search searchFixedPlaces(const AppIdentity& identity);
    // Where the tracked folder is now, under the root; nothing when it was deleted.
    std::optional<std::string> trackedPath() const;

private:
    bool isAcceptablePlace(std::string_view path) const;

    CleanupContext& m_context;
    UniqueFd m_tracked;
};

} // namespace ombrelo::cleanup
