#pragma once

#include "OmbreloCore/Desktop/SoftwareUpdater.h"

#include <functional>

namespace ombrelo {

// The tests' update framework: its setting and readiness are scripted, the checks it was asked
// for are counted. `onReadinessQuery` runs on every readiness read, so a test can change the
// framework while a caller polls it.
class RecordingSoftwareUpdater final : public SoftwareUpdater {
public:
    bool automaticChecks = true;
    bool refusesAutomaticChecks = false; // a write of the setting does not hold
    bool canCheck = true;
    int checks = 0;
    int readinessQueries = 0;
    std::function<void(RecordingSoftwareUpdater&)> onReadinessQuery;

    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        if (!refusesAutomaticChecks) automaticChecks = enabled;
    }
    bool canCheckForUpdates() const override {
        auto* self = const_cast<RecordingSoftwareUpdater*>(this);
        ++self->readinessQueries;
        if (self->onReadinessQuery) self->onReadinessQuery(*self);
        return canCheck;
    }
    void checkForUpdates() override { ++checks; }
};

} // namespace ombrelo
