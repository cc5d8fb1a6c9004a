#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace ombrelo {

// Identifies an object of the audio hardware layer within this process: a device, the
// system object or the virtual driver. Never stored across runs (devices are remembered by UID).
using AudioDeviceID = std::uint32_t;

constexpr AudioDeviceID kUnknownAudioDevice = 0;
constexpr AudioDeviceID kSoundServerObject = 1;

// Status of a hardware call: 0 is success; failures use four-character codes so the
// numbers in messages and reports mean the same on every backend.
using AudioStatus = std::int32_t;

constexpr AudioStatus fourCharCode(const char (&code)[5]) {
    return static_cast<AudioStatus>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

namespace AudioHardwareStatus {
constexpr AudioStatus noError = 0;
constexpr AudioStatus notRunning = fourCharCode("stop");
constexpr AudioStatus unspecified = fourCharCode("what");
constexpr AudioStatus unknownProperty = fourCharCode("who?");
constexpr AudioStatus badObject = fourCharCode("!obj");
constexpr AudioStatus badDevice = fourCharCode("!dev");
constexpr AudioStatus illegalOperation = fourCharCode("nope");
} // namespace AudioHardwareStatus

// Direction of a device's streams: what it captures (input) or plays (output).
enum class AudioScope { input, output };

// How a device is attached. Virtual and aggregate devices never count as physical.
enum class AudioTransportKind { unknown, builtIn, usb, bluetooth, pci, network, virtualDevice, aggregate, autoAggregate };

enum class AudioSampleFormat { float32, int16, int32 };

// The PCM layout of one direction of a device (its stream format). Samples are native
// (little-endian) order. Interleaved audio is one buffer; otherwise one buffer per channel.
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::float32;
    bool interleaved = true;

    std::uint32_t bytesPerSample() const noexcept;
    // Bytes of one frame in one buffer; 0 for an unusable format (no channels).
    std::uint32_t bytesPerFrame() const noexcept;
    std::uint32_t bufferCount() const noexcept { return interleaved ? (channelCount ? 1u : 0u) : channelCount; }
    std::uint32_t channelsPerBuffer() const noexcept { return interleaved ? channelCount : 1u; }
    bool isUsable() const noexcept { return sampleRate > 0 && channelCount > 0 && bytesPerFrame() > 0; }

    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

QString toWire(AudioSampleFormat format);
QString toWire(AudioTransportKind kind);
QString describe(const AudioStreamFormat& format); // "48000 Hz, 2 ch, float32, interleaved" for logs

// One buffer of a buffer list: the memory is not owned.
struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// A view of the buffers of one IO cycle (one buffer when interleaved, else one per channel).
struct AudioBufferList {
    AudioBuffer* buffers = nullptr;
    std::uint32_t numberBuffers = 0;

    std::span<AudioBuffer> span() const noexcept { return {buffers, numberBuffers}; }
};

} // namespace ombrelo
