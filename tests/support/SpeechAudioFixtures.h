#pragma once

// Audio for speech tests and benchmarks: spoken sentences rendered by eSpeak NG into WAV files,
// tones, silence and clicks, as interleaved float frames.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <soxr.h>

namespace ombrelo::test {

struct FloatAudio {
    std::vector<float> samples; // interleaved
    double sampleRate = 48000;
    std::uint32_t channels = 2;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return double(frames()) / sampleRate; }
    void append(const FloatAudio& other) { samples.insert(samples.end(), other.samples.begin(), other.samples.end()); }
};

inline FloatAudio tone(double seconds, double amplitude = 0.3, double frequency = 440, double rate = 48000,
                       std::uint32_t channels = 2) {
    FloatAudio a{{}, rate, channels};
    const auto frames = std::size_t(seconds * rate);
    a.samples.reserve(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const float v = float(amplitude * std::sin(2 * M_PI * frequency * double(f) / rate));
        for (std::uint32_t c = 0; c < channels; ++c) a.samples.push_back(v);
    }
    return a;
}

inline FloatAudio silence(double seconds, double rate = 48000, std::uint32_t channels = 2) {
    return {std::vector<float>(std::size_t(seconds * rate) * channels, 0.0f), rate, channels};
}

// Renders English text with the espeak-ng program into a WAV file in the given folder. A calm pace
// (130 words a minute) keeps the recogniser's results steady.
inline std::optional<QString> renderSpeechWav(const QString& text, const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("speech.wav"));
    QProcess process;
    process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("130"),
                                            QStringLiteral("-w"), path, text});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return path;
}

// Reads a 16-bit PCM WAV file.
inline std::optional<FloatAudio> readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE") return std::nullopt;
    auto u16 = [&](qsizetype at) { std::uint16_t v; std::memcpy(&v, data.constData() + at, 2); return v; };
    auto u32 = [&](qsizetype at) { std::uint32_t v; std::memcpy(&v, data.constData() + at, 4); return v; };
    FloatAudio audio;
    std::uint16_t bits = 0;
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(at, 4);
        qsizetype size = u32(at + 4);
        if (id == "fmt ") {
            audio.channels = u16(at + 10);
            audio.sampleRate = u32(at + 12);
            bits = u16(at + 22);
        } else if (id == "data") {
            // espeak-ng writing to a file may leave the size unset: take what is there
            if (size == 0 || at + 8 + size > data.size()) size = data.size() - at - 8;
            if (bits != 16 || audio.channels == 0) return std::nullopt;
            for (qsizetype i = 0; i + 1 < size; i += 2) {
                audio.samples.push_back(float(std::int16_t(u16(at + 8 + i))) / 32768.0f);
            }
            return audio;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The same audio at another rate and channel count, as a capture device would deliver it.
inline FloatAudio convert(const FloatAudio& in, double rate, std::uint32_t channels) {
    std::vector<float> mono(in.frames());
    for (std::size_t f = 0; f < mono.size(); ++f) {
        float sum = 0;
        for (std::uint32_t c = 0; c < in.channels; ++c) sum += in.samples[f * in.channels + c];
        mono[f] = sum / float(in.channels);
    }
    std::vector<float> resampled(std::size_t(double(mono.size()) * rate / in.sampleRate) + 64);
    std::size_t produced = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_oneshot(in.sampleRate, rate, 1, mono.data(), mono.size(), nullptr, resampled.data(), resampled.size(), &produced,
                 &io, nullptr, nullptr);
    FloatAudio out{{}, rate, channels};
    out.samples.reserve(produced * channels);
    for (std::size_t f = 0; f < produced; ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) out.samples.push_back(resampled[f]);
    }
    return out;
}

} // namespace ombrelo::test
