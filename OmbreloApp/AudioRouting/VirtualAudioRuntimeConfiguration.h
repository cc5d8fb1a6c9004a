#pragma once

#include "OmbreloCore/Foundation/BundleInfo.h"

#include <QString>
#include <optional>

namespace ombrelo {

// Which virtual-audio backend this build is meant for, read once from the bundle information.
// Only the helper backend (`hal`) has a background audio helper.
struct VirtualAudioRuntimeConfiguration {
    enum class Backend { driverKit, hal, none };

    Backend backend = Backend::driverKit;

    // "hal" and "none" (trimmed, any case) name their backends; anything else, or nothing, is driverKit.
    static Backend parse(const std::optional<QString>& raw);
    static VirtualAudioRuntimeConfiguration fromBundle(const BundleInfo& bundle); // key "OMRVirtualAudioBackend"

    friend bool operator==(const VirtualAudioRuntimeConfiguration&, const VirtualAudioRuntimeConfiguration&) = default;
};

QString toWire(VirtualAudioRuntimeConfiguration::Backend backend); // "driverkit", "hal", "none"

} // namespace ombrelo
