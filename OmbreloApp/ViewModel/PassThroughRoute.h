#pragma once

#include "OmbreloAudioSupport/AudioDeviceInfo.h"

namespace ombrelo {

// The four devices of one original-audio route; two routes are equal when all four devices are.
struct PassThroughRoute {
    AudioDeviceInfo physicalMicrophone;
    AudioDeviceInfo virtualMicrophoneFeed;
    AudioDeviceInfo virtualSpeakerTap;
    AudioDeviceInfo physicalSpeaker;

    friend bool operator==(const PassThroughRoute&, const PassThroughRoute&) = default;
};

} // namespace ombrelo
