/*
 * Translates between the bundle's backend string and the enumerator; fromBundle hands whatever the
 * key holds to parse, which accepts any input.
 */
#include "OmbreloApp/AudioRouting/VirtualAudioRuntimeConfiguration.h"

namespace ombrelo {

VirtualAudioRuntimeConfiguration::Backend VirtualAudioRuntimeConfiguration::parse(const std::optional<QString>& raw) {
    if (!raw) return Backend::driverKit;
    // " HAL " becomes "hal" and matches; a longer text such as "hal2" falls through to driverKit.
    const QString text = raw->trimmed().toLower();
    if (text == u"hal") return Backend::hal;
    if (text == u"none") return Backend::none;
    return Backend::driverKit;
}

VirtualAudioRuntimeConfiguration VirtualAudioRuntimeConfiguration::fromBundle(const BundleInfo& bundle) {
    return {parse(bundle.string(QStringLiteral("OMRVirtualAudioBackend")))};
}

QString toWire(VirtualAudioRuntimeConfiguration::Backend backend) {
    switch (backend) {
    case VirtualAudioRuntimeConfiguration::Backend::driverKit: return QStringLiteral("driverkit");
    case VirtualAudioRuntimeConfiguration::Backend::hal: return QStringLiteral("hal");
    case VirtualAudioRuntimeConfiguration::Backend::none: return QStringLiteral("none");
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return QStringLiteral("driverkit");
}

} // namespace ombrelo
