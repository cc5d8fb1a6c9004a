/*
 * Puts plain fields behind the routing host's interface: a test sets what the piece under test is
 * to read, and the piece's own writes land in fields the test looks at afterwards. Nothing ties
 * the fields together, so a call changes just what its own body names.
 */
#pragma once

#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingBackgroundHandoff.h"

#include <optional>
#include <vector>

namespace ombrelo::test {

// The routing host's part every piece of the routing family asks of the view model, as plain
// fields; a piece's own host derives from it with what it adds.
template <class Host = AudioRoutingHost>
struct RecordingRoutingHost : Host {
    using Color = AudioRoutingHost::StatusColor;

    bool running = false, terminating = false, inactive = false, muted = false, busy = false;
    QString message;
    Color color = Color::secondary;
    // Goes up on each setStatus call, so the same colour and text set twice still count as 2.
    int statusChanges = 0;
    std::optional<AudioDeviceID> selectedInput, selectedOutput;
    std::optional<AudioDeviceInfo> inputDevice, outputDevice;
    // What a registration answers. Set it before the call to try an answer other than ready.
    BackgroundAudioHelperRegistrationResult registration = BackgroundAudioHelperRegistrationResult::ready;
    int registrations = 0;
    std::vector<QString> stops;

    bool isRunning() const override { return running; }
    bool isTerminating() const override { return terminating; }
    bool isConsoleSessionInactive() const override { return inactive; }
    bool isOutgoingMuted() const override { return muted; }
    void setBusy(bool value) override { busy = value; }
    QString statusMessage() const override { return message; }
    void setStatus(Color c, QString text) override {
        color = c;
        message = std::move(text);
        ++statusChanges;
    }
    std::optional<AudioDeviceID> selectedPhysicalInputDeviceID() const override { return selectedInput; }
    std::optional<AudioDeviceID> selectedPhysicalOutputDeviceID() const override { return selectedOutput; }
    std::optional<AudioDeviceInfo> physicalInputDevice() const override { return inputDevice; }
    std::optional<AudioDeviceInfo> physicalOutputDevice() const override { return outputDevice; }
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerBackgroundAudioHelper() override {
        ++registrations;
        co_return registration;
    }
    // Keeps the reasons in call order and leaves `running` as it is; a test that needs the session
    // stopped as well clears that field itself.
    void stopForegroundPassThrough(const QString& reason) override { stops.push_back(reason); }
};

} // namespace ombrelo::test
