#pragma once

// A private PulseAudio server for the benchmarks that need a real sound server, made once per
// program: a 48 kHz stereo microphone ("usb_mic", fed through "usb_mic.feed"), the virtual
// devices of scripts/virtual-audio and the hardware over them. The server runs at real-time
// priority, as a desktop's does, where this process may give it (RealtimeStage.h).
// The program's main makes it (after its QCoreApplication) and drops it before returning.
#include "OmbreloAudioSupport/AudioHardware.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "support/PulseAudioServer.h"
#include "support/RealtimeStage.h"
#include "support/TestSupport.h"

#include <memory>
#include <optional>

namespace ombrelo::bench {

struct PrivateAudioServer {
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    std::shared_ptr<PulseAudioHardware> hardware;
    AudioDeviceID microphone = kUnknownAudioDevice; // "usb_mic"
    AudioDeviceID feed = kUnknownAudioDevice;       // the virtual microphone's feed
    AudioDeviceID virtualMicrophone = kUnknownAudioDevice;
    QString failure;
    bool realtimeServer = false;

    PrivateAudioServer() {
        if (!test::PulseAudioServer::isInstalled()) {
            failure = QStringLiteral("pulseaudio is not installed");
            return;
        }
        if (!server.isRunning() || !server.addPhysicalMicrophone(QStringLiteral("usb_mic"), QStringLiteral("USB Microphone"), 48000, 2) ||
            !server.virtualAudio(QStringLiteral("up"))) {
            failure = QStringLiteral("the private server did not start: ") + server.failure();
            return;
        }
        realtimeServer = raiseProcessTreeToRealtime(pid_t(server.pid()));
        hardware = std::make_shared<PulseAudioHardware>(server.serverAddress());
        std::optional<AudioDeviceID> mic, feedDevice, heard;
        test::waitUntil([&] {
            mic = hardware->translateUIDToDevice(QStringLiteral("usb_mic"), kSoundServerObject);
            feedDevice = hardware->translateUIDToDevice(VirtualAudioDriver::microphoneFeedUID, kSoundServerObject);
            heard = hardware->translateUIDToDevice(QStringLiteral("ombriai_mic"), kSoundServerObject);
            return mic && feedDevice && heard;
        });
        if (!mic || !feedDevice || !heard) {
            failure = QStringLiteral("the devices did not appear");
            return;
        }
        microphone = *mic;
        feed = *feedDevice;
        virtualMicrophone = *heard;
    }

    bool ok() const { return failure.isEmpty(); }

    // Made by the program's main (after its QCoreApplication) and gone before it returns.
    static std::unique_ptr<PrivateAudioServer>& shared() {
        static std::unique_ptr<PrivateAudioServer> instance;
        return instance;
    }
};

} // namespace ombrelo::bench
