#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace ombrelo::test {

// A private sound server for one test, reached through the PulseAudio protocol at its own
// runtime folder's native socket: PulseAudio with no default configuration, or PipeWire with
// WirePlumber and pipewire-pulse (tests/support/private-sound-server says how). Which one:
// OMBRELO_TEST_SOUND_SERVER ("pulseaudio" or "pipewire"), else whichever the machine has. Stopped
// by its own pid, and killed with the test process that started it, even when that is killed.
class PulseAudioServer {
public:
    PulseAudioServer();  // starts the server and waits until it answers
    ~PulseAudioServer(); // stops it

    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    static bool isInstalled();    // pactl and a sound server are on the PATH (or one is asked for by name)
    static QString chosenKind(); // "pulseaudio" or "pipewire"; empty when there is none
    void stop();
    bool start(); // again, on the same socket (a restarted sound server); true when it answers
    bool isRunning() const;
    QString failure() const { return m_failure; } // why it did not start
    qint64 pid() const;

    QString serverAddress() const;       // "unix:<runtime>/pulse/native", for a client library
    QString runtimeDirectory() const;    // the server's XDG_RUNTIME_DIR
    QProcessEnvironment environment() const; // for pactl, paplay, scripts: this server only

    // Runs a program of the sound server's tools against this server; its standard output, or
    // none when it failed.
    std::optional<QString> run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;
    std::optional<QString> pactl(const QStringList& arguments) const { return run(QStringLiteral("pactl"), arguments); }

    // A device standing in for real hardware: a null sink marked as a sound card.
    bool addPhysicalSpeaker(const QString& name, const QString& description, const QString& format = QStringLiteral("s16le"),
                            int rate = 44100, int channels = 2) const;
    // A source standing in for a real microphone: what is played into "<name>.feed" comes out of it.
    bool addPhysicalMicrophone(const QString& name, const QString& description, int rate = 44100, int channels = 2) const;

    // Runs scripts/virtual-audio (up, down, status) against this server, with the flag file under
    // Paths::runtimeRoot(); its standard output, or none when it failed.
    std::optional<QString> virtualAudio(const QString& command) const;

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<QProcess> m_process;
    QString m_failure;
};

} // namespace ombrelo::test
