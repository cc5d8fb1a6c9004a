#pragma once

namespace ombrelo {

// What the rest of the view model calls of the saved-session library. Main thread.
class SessionLibraryFamily {
public:
    virtual ~SessionLibraryFamily() = default;
    // Starts loading the saved-session archive; isConversationSessionArchiveLoading ends it.
    virtual void startConversationSessionArchiveLoad() = 0;
};

} // namespace ombrelo
