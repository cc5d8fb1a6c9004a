/*
 * Records a PulseAudio source through a parec child process and measures how much of it was
 * audible, with helpers that make a matching test tone. Recorded bytes reach m_bytes through a
 * QProcess signal, so a test has to run the event loop, for example with waitUntil(), before the
 * measured seconds grow. Recording, tone and pacat arguments share kRate, which keeps durations
 * comparable.
 */
#pragma once

#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>

namespace ombrelo::test {

// A steady 440 Hz tone, 16-bit mono at the recorders' rate, for `pacat --raw` (toneArguments).
inline QByteArray toneSamples(double seconds);
// pacat's arguments that play such raw samples from `file` into `sink`.
inline QStringList toneArguments(const QString& sink, const QString& file);

// Records a source of a private server as 16-bit mono (parec) while it lives.
class SourceRecorder {
public:
    static constexpr int kRate = 16000;

    SourceRecorder(const PulseAudioServer& server, const QString& source) {
        m_process.setProcessEnvironment(server.environment());
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=s16le"),
                                                  QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1")});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_bytes += m_process.readAllStandardOutput(); });
    }
    ~SourceRecorder() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    SourceRecorder(const SourceRecorder&) = delete;
    SourceRecorder& operator=(const SourceRecorder&) = delete;

    bool started() { return m_process.waitForStarted(scaledMs(std::chrono::seconds(5))); }
    void clear() { m_bytes.clear(); }
    // Seconds of 10 ms blocks louder than silence so far.
    double audibleSeconds() const {
        // Two bytes make one sample; an odd byte at the end, half of a sample still arriving, is
        // left out by the division.
        const auto* samples = reinterpret_cast<const std::int16_t*>(m_bytes.constData());
        const int count = int(m_bytes.size() / 2);
        // 16000 / 100 = 160 samples, or 10 ms. An incomplete last block is not counted: 400
        // samples give two blocks and leave 80 out.
        const int block = kRate / 100;
        int loud = 0;
        for (int start = 0; start + block <= count; start += block) {
            double sum = 0;
            for (int i = start; i < start + block; ++i) sum += double(samples[i]) * samples[i];
            // The root mean square of the block is compared, in 16-bit sample units. The tone from
            // toneSamples() peaks at 8000, about 5657 by this measure, and so lies far above the
            // limit.
            if (std::sqrt(sum / block) > 300) ++loud;
        }
        // 150 loud blocks give 1.5 seconds; they need not be adjacent.
        return loud / 100.0;
    }
    double recordedSeconds() const { return double(m_bytes.size()) / 2 / kRate; }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

inline QByteArray toneSamples(double seconds) {
    QByteArray bytes;
    // Half a second gives 8000 samples and 16000 bytes; a fraction of a sample is cut off.
    const int count = int(seconds * SourceRecorder::kRate);
    bytes.reserve(count * 2);
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 440 * i / SourceRecorder::kRate)));
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
    return bytes;
}

inline QStringList toneArguments(const QString& sink, const QString& file) {
    return {QStringLiteral("--playback"),     QStringLiteral("--raw"),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(SourceRecorder::kRate),
            QStringLiteral("--channels=1"),   QStringLiteral("--device=") + sink,
            file};
}

} // namespace ombrelo::test
