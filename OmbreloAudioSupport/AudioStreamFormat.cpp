/*
 * Turns the audio format types into byte sizes and text. The sizes build on one another: the
 * sample size gives the frame size, and isUsable rejects a format whose frame size is 0. The text
 * functions stand apart from that, with describe using toWire for the sample format.
 */
#include "OmbreloAudioSupport/AudioStreamFormat.h"

namespace ombrelo {

std::uint32_t AudioStreamFormat::bytesPerSample() const noexcept {
    switch (sampleFormat) {
    case AudioSampleFormat::int16: return 2;
    case AudioSampleFormat::float32:
    case AudioSampleFormat::int32: return 4;
    }
    // Reached only for a value outside the enumeration; the 0 carries through bytesPerFrame and
    // makes isUsable false.
    return 0;
}

std::uint32_t AudioStreamFormat::bytesPerFrame() const noexcept {
    if (channelCount == 0) return 0;
    // Two channels of int16 take 2 * 2 = 4 bytes when interleaved, but 2 bytes otherwise, since
    // each channel then has a buffer of its own.
    return interleaved ? bytesPerSample() * channelCount : bytesPerSample();
}

QString toWire(AudioSampleFormat format) {
    switch (format) {
    case AudioSampleFormat::float32: return QStringLiteral("float32");
    case AudioSampleFormat::int16: return QStringLiteral("int16");
    case AudioSampleFormat::int32: return QStringLiteral("int32");
    }
    return {};
}

QString toWire(AudioTransportKind kind) {
    switch (kind) {
    case AudioTransportKind::unknown: return QStringLiteral("unknown");
    case AudioTransportKind::builtIn: return QStringLiteral("built_in");
    case AudioTransportKind::usb: return QStringLiteral("usb");
    case AudioTransportKind::bluetooth: return QStringLiteral("bluetooth");
    case AudioTransportKind::pci: return QStringLiteral("pci");
    case AudioTransportKind::network: return QStringLiteral("network");
    case AudioTransportKind::virtualDevice: return QStringLiteral("virtual");
    case AudioTransportKind::aggregate: return QStringLiteral("aggregate");
    case AudioTransportKind::autoAggregate: return QStringLiteral("auto_aggregate");
    }
    return {};
}

QString describe(const AudioStreamFormat& format) {
    return QStringLiteral("%1 Hz, %2 ch, %3, %4")
        .arg(format.sampleRate)
        .arg(format.channelCount)
        .arg(toWire(format.sampleFormat), format.interleaved ? QStringLiteral("interleaved") : QStringLiteral("planar"));
}

} // namespace ombrelo
