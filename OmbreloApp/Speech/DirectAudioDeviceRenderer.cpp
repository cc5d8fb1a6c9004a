#include "OmbreloApp/Speech/DirectAudioDeviceRenderer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ombrelo {

DirectAudioDeviceRenderer::DirectAudioDeviceRenderer(std::shared_ptr<AudioHardware> hardware)
    : m_hardware(std::move(hardware)), m_self(std::make_shared<DirectAudioDeviceRenderer*>(this)) {}

DirectAudioDeviceRenderer::~DirectAudioDeviceRenderer() { stop(); }

AudioStreamFormat DirectAudioDeviceRenderer::outputStreamDescription(const AudioHardware& hardware, AudioDeviceID device) {
    const auto result = hardware.streamFormat(device, AudioScope::output);
    if (result.status != AudioHardwareStatus::noError || !result.value) {
        throw SpeechOutputError::audioDeviceOperationFailed(QStringLiteral("read virtual microphone output format"),
                                                            result.status != 0 ? result.status : AudioHardwareStatus::unspecified);
    }
    return *result.value;
}

DirectAudioDeviceRenderer::OutputFormat DirectAudioDeviceRenderer::outputFormat(const AudioStreamFormat& description) {
    if (description.sampleFormat != AudioSampleFormat::float32 || !(description.sampleRate > 0) || description.channelCount == 0) {
        throw SpeechOutputError::unsupportedOutputFormat();
    }
    return {description.sampleRate, int(description.channelCount), description.interleaved || description.channelCount == 1};
}

void DirectAudioDeviceRenderer::zero(AudioBufferList& buffers) noexcept {
    for (auto& buffer : buffers.span()) {
        if (buffer.data && buffer.dataByteSize) std::memset(buffer.data, 0, buffer.dataByteSize);
    }
}

AudioStreamFormat DirectAudioDeviceRenderer::configureOutputDevice(AudioDeviceID device) {
    const OutputFormat accepted = outputFormat(outputStreamDescription(*m_hardware, device));
    const AudioStreamFormat conversion{accepted.sampleRate, std::uint32_t(accepted.channelCount), AudioSampleFormat::float32, false};
    if (!conversion.isUsable()) throw SpeechOutputError::unsupportedOutputFormat();
    {
        std::lock_guard lock(m_lock);
        if (m_deviceID == device && m_outputFormat == accepted && m_ioProcID) return conversion;
    }
    stop();
    std::weak_ptr<DirectAudioDeviceRenderer*> weak = m_self;
    const auto created = m_hardware->createDeviceCallback(device, AudioScope::output, [weak](AudioBufferList& buffers) {
        if (auto self = weak.lock()) {
            (*self)->render(buffers);
        } else {
            zero(buffers);
        }
    });
    if (created.status != AudioHardwareStatus::noError || !created.value) {
        throw SpeechOutputError::audioDeviceOperationFailed(QStringLiteral("create virtual microphone output callback"), created.status);
    }
    std::unique_ptr<float[]> old;
    {
        std::lock_guard lock(m_lock);
        m_ioProcID = *created.value;
        m_deviceID = device;
        m_outputFormat = accepted;
        old = forgetSamplesLocked();
        m_didReceiveFinalBuffer = false;
        m_didNotifyDrained = false;
        m_finalBufferGeneration.reset();
    }
    // Room for the first seconds of speech, touched now rather than while a phrase waits for it.
    const std::size_t room = std::size_t(accepted.sampleRate * 4) * std::size_t(accepted.channelCount);
    if (m_storeCapacity < room && m_sampleCount == 0) {
        std::unique_ptr<float[]> store(new float[room]);
        std::memset(store.get(), 0, room * sizeof(float));
        std::lock_guard lock(m_lock);
        store.swap(m_store);
        m_storeCapacity = room;
    }
    const AudioStatus started = m_hardware->startDeviceCallback(device, *created.value);
    if (started != AudioHardwareStatus::noError) {
        {
            std::lock_guard lock(m_lock);
            m_deviceID.reset();
            m_ioProcID.reset();
            m_outputFormat.reset();
        }
        m_hardware->destroyDeviceCallback(device, *created.value);
        throw SpeechOutputError::audioDeviceOperationFailed(QStringLiteral("start virtual microphone output"), started);
    }
    return conversion;
}

void DirectAudioDeviceRenderer::submit(std::vector<float> samples) {
    if (samples.empty()) return;
    {
        std::lock_guard lock(m_lock);
        m_sampleCount = 0;
        m_readOffset = 0;
    }
    append(samples.data(), samples.size());
}

void DirectAudioDeviceRenderer::append(const float* samples, std::size_t count) {
    if (count == 0) return;
    // Only this thread changes the count and the store, so they can be read without the lock;
    // the callback only reads samples below the count.
    const std::size_t start = m_sampleCount;
    if (start + count > m_storeCapacity) {
        const std::size_t capacity = std::max({start + count, 2 * m_storeCapacity, std::size_t(48000 * 2)});
        std::unique_ptr<float[]> grown(new float[capacity]);
        if (start > 0) std::memcpy(grown.get(), m_store.get(), start * sizeof(float));
        std::lock_guard lock(m_lock);
        m_store.swap(grown);
        m_storeCapacity = capacity;
        // The lock is released before `grown`, now the old store, is freed.
    }
    std::memcpy(m_store.get() + start, samples, count * sizeof(float));
    std::lock_guard lock(m_lock);
    m_sampleCount = start + count;
}

std::unique_ptr<float[]> DirectAudioDeviceRenderer::forgetSamplesLocked() noexcept {
    m_sampleCount = 0;
    m_readOffset = 0;
    if (m_storeCapacity <= maximumKeptSamples) return nullptr;
    m_storeCapacity = 0;
    return std::move(m_store);
}

std::optional<int> DirectAudioDeviceRenderer::takeDrainLocked() noexcept {
    if (!m_didReceiveFinalBuffer || m_didNotifyDrained || m_readOffset < m_sampleCount) return std::nullopt;
    m_didNotifyDrained = true;
    return m_finalBufferGeneration;
}

void DirectAudioDeviceRenderer::markFinalBufferReceived(int generation) {
    std::optional<int> drained;
    {
        std::lock_guard lock(m_lock);
        m_didReceiveFinalBuffer = true;
        m_finalBufferGeneration = generation;
        drained = takeDrainLocked();
    }
    if (drained && onDrained) onDrained(*drained);
}

DirectAudioDeviceRenderer::Progress DirectAudioDeviceRenderer::progress(int generation) const {
    std::lock_guard lock(m_lock);
    const std::int64_t channels = m_outputFormat ? std::max(m_outputFormat->channelCount, 1) : 1;
    Progress p;
    p.renderedFrames = std::int64_t(m_readOffset) / channels;
    p.totalFrames = std::int64_t(m_sampleCount) / channels;
    p.isDrained = m_didReceiveFinalBuffer && m_finalBufferGeneration == generation && m_readOffset >= m_sampleCount;
    return p;
}

void DirectAudioDeviceRenderer::releaseDrainedSamples(int generation) {
    std::unique_ptr<float[]> old;
    {
        std::lock_guard lock(m_lock);
        if (!m_didNotifyDrained || m_finalBufferGeneration != generation || m_readOffset < m_sampleCount) return;
        old = forgetSamplesLocked();
    }
}

void DirectAudioDeviceRenderer::resetSpeech() {
    std::unique_ptr<float[]> old;
    std::lock_guard lock(m_lock);
    old = forgetSamplesLocked();
    m_didReceiveFinalBuffer = false;
    m_didNotifyDrained = false;
    m_finalBufferGeneration.reset();
    // The lock is released before `old` is destroyed (reverse order of declaration).
}

void DirectAudioDeviceRenderer::stop() {
    std::optional<AudioDeviceID> device;
    std::optional<AudioDeviceCallbackID> proc;
    std::unique_ptr<float[]> old;
    {
        std::lock_guard lock(m_lock);
        if (m_ioProcID) {
            device = m_deviceID;
            proc = m_ioProcID;
        }
        m_deviceID.reset();
        m_ioProcID.reset();
        m_outputFormat.reset();
        old = forgetSamplesLocked();
        m_didReceiveFinalBuffer = false;
        m_didNotifyDrained = false;
        m_finalBufferGeneration.reset();
    }
    if (device && proc) {
        m_hardware->stopDeviceCallback(*device, *proc);
        m_hardware->destroyDeviceCallback(*device, *proc);
    }
}

void DirectAudioDeviceRenderer::render(AudioBufferList& buffers) noexcept {
    std::optional<int> drained;
    {
        RealtimeTryLock lock(m_lock);
        zero(buffers);
        if (!lock) return; // the owner holds it for a moment: this cycle stays silent
        [&] {
            if (!m_outputFormat || m_outputFormat->channelCount < 1 || buffers.numberBuffers == 0) return;
            const std::size_t channels = std::size_t(m_outputFormat->channelCount);
            const AudioBuffer& first = buffers.buffers[0];
            std::size_t capacity = 0;
            if (m_outputFormat->isInterleaved) {
                capacity = first.dataByteSize / (std::max<std::size_t>(channels, first.numberChannels) * sizeof(float));
            } else {
                if (first.dataByteSize < sizeof(float)) return;
                capacity = first.dataByteSize / sizeof(float);
            }
            if (capacity == 0) return;
            const std::size_t available = m_sampleCount > m_readOffset ? m_sampleCount - m_readOffset : 0;
            const std::size_t frames = std::min(available / channels, capacity);
            if (frames == 0) return;
            const float* from = m_store.get() + m_readOffset;
            if (m_outputFormat->isInterleaved) {
                if (!first.data) return;
                const std::size_t count = std::min(frames * channels, std::size_t(first.dataByteSize / sizeof(float)));
                std::memcpy(first.data, from, count * sizeof(float));
            } else {
                const std::size_t planes = std::min<std::size_t>(channels, buffers.numberBuffers);
                for (std::size_t c = 0; c < planes; ++c) {
                    AudioBuffer& plane = buffers.buffers[c];
                    if (!plane.data) continue;
                    float* to = static_cast<float*>(plane.data);
                    const std::size_t n = std::min<std::size_t>(plane.dataByteSize / sizeof(float), frames);
                    for (std::size_t f = 0; f < n; ++f) to[f] = from[f * channels + c];
                }
            }
            m_readOffset += frames * channels;
        }();
        drained = takeDrainLocked();
    }
    if (drained && onDrained) onDrained(*drained);
}

} // namespace ombrelo
