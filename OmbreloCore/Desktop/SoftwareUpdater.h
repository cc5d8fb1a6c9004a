#pragma once

namespace ombrelo {

// A software-update framework: it reads a signed update feed on its own schedule, shows its own
// update window and replaces the installed program. The application only reads and writes its
// automatic-check setting and asks it for a check the user started. Main thread.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // Whether a check can start now (none is running, the framework is ready).
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for; the framework shows its window with the result.
    virtual void checkForUpdates() = 0;
};

} // namespace ombrelo
