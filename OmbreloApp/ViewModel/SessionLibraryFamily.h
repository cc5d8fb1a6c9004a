#pragma once

namespace ombrelo {

// What the rest of the view model calls of the saved-session library. Main thread.
class SessionLibraryFamily {
public:
    virtual ~SessionLibraryFamily() = default;
    // Starts loading the saved-session archive; isConversationSessionArchiveLoading ends it.
    virtual void startConversationSessionArchiveLoad() = 0;
    // The inbox's indexes read every session's work-item files after the list: a window that draws
    // its first screen meanwhile holds them until it has drawn it, so that the two do not share the
    // processor. A release without a hold does nothing.
    virtual void holdInboxLoad() {}
    virtual void releaseInboxLoad() {}
};

} // namespace ombrelo
