#pragma once

#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <cmath>
#include <cstdint>

namespace ombrelo::test {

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
        const auto* samples = reinterpret_cast<const std::int16_t*>(m_bytes.constData());
        const int count = int(m_bytes.size() / 2);
        const int block = kRate / 100;
        int loud = 0;
        for (int start = 0; start + block <= count; start += block) {
            double sum = 0;
            for (int i = start; i < start + block; ++i) sum += double(samples[i]) * samples[i];
            if (std::sqrt(sum / block) > 300) ++loud;
        }
        return loud / 100.0;
    }
    double recordedSeconds() const { return double(m_bytes.size()) / 2 / kRate; }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

} // namespace ombrelo::test
