#include "support/PulseAudioServer.h"

#include "support/TestSupport.h"

#include "OmbreloCore/Foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace ombrelo::test {

namespace {
bool onPath(const char* program) { return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(); }
} // namespace

QString PulseAudioServer::chosenKind() {
    const QString asked = qEnvironmentVariable("OMBRELO_TEST_SOUND_SERVER");
    if (!asked.isEmpty()) return asked;
    if (onPath("pulseaudio")) return QStringLiteral("pulseaudio");
    if (onPath("pipewire") && onPath("wireplumber")) return QStringLiteral("pipewire");
    return {};
}

bool PulseAudioServer::isInstalled() {
    // A server asked for by name counts as there, so a machine without it fails instead of skipping.
    return onPath("pactl") && !chosenKind().isEmpty();
}

PulseAudioServer::PulseAudioServer() {
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    start();
}

bool PulseAudioServer::start() {
    if (isRunning()) return true;
    if (!isInstalled()) {
        m_failure = QStringLiteral("no sound server is installed (pulseaudio, or pipewire with wireplumber), or pactl is missing");
        return false;
    }
    m_failure.clear();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("OMBRELO_TEST_SOUND_SERVER"), chosenKind());
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground the server (or the script that holds PipeWire's processes) is this very
    // child, so it dies with the test.
    endsWithThisProcess(*m_process);
    m_process->start(sourcePath(QStringLiteral("tests/support/private-sound-server")), {m_runtime.path()});
    if (!m_process->waitForStarted()) {
        m_failure = QStringLiteral("the sound server did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    const bool answered = waitUntil(
        [&] {
            if (m_process->state() != QProcess::Running) return true;
            return QFile::exists(m_runtime.path() + QStringLiteral("/pulse/native")) && pactl({QStringLiteral("info")}).has_value();
        },
        std::chrono::seconds(30));
    if (!answered || m_process->state() != QProcess::Running) {
        m_failure = chosenKind() + QStringLiteral(" did not answer: ") + QString::fromLocal8Bit(m_process->readAll());
        m_process->kill();
        m_process->waitForFinished();
        m_process.reset();
        return false;
    }
    return true;
}

PulseAudioServer::~PulseAudioServer() { stop(); }

void PulseAudioServer::stop() {
    if (!m_process) return;
    m_process->terminate(); // SIGTERM to our own child, by its pid
    if (!m_process->waitForFinished(static_cast<int>(scaled(std::chrono::seconds(10)).count()))) {
        m_process->kill();
        m_process->waitForFinished();
    }
    m_process.reset();
}

bool PulseAudioServer::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

qint64 PulseAudioServer::pid() const { return m_process ? m_process->processId() : 0; }

QString PulseAudioServer::runtimeDirectory() const { return m_runtime.path(); }

QString PulseAudioServer::serverAddress() const { return QStringLiteral("unix:") + m_runtime.path() + QStringLiteral("/pulse/native"); }

QProcessEnvironment PulseAudioServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtime.path() + QStringLiteral("/pulse"));
    env.insert(QStringLiteral("HOME"), m_runtime.path()); // cookies and state stay in the private folder
    env.remove(QStringLiteral("PULSE_SINK"));
    env.remove(QStringLiteral("PULSE_SOURCE"));
    env.remove(QStringLiteral("PIPEWIRE_REMOTE")); // PipeWire's tools find the private one below XDG_RUNTIME_DIR
    env.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    return env;
}

std::optional<QString> PulseAudioServer::run(const QString& program, const QStringList& arguments, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(static_cast<int>(scaled(std::chrono::milliseconds(timeoutMs)).count()))) {
        std::fprintf(stderr, "%s %s did not finish within %d ms (times OMBRELO_TEST_TIME_FACTOR)\n", qPrintable(program),
                     qPrintable(arguments.join(u' ')), timeoutMs);
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<QString> PulseAudioServer::virtualAudio(const QString& command) const {
    QProcess script;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("OMBRELO_RUNTIME_ROOT"), Paths::runtimeRoot());
    script.setProcessEnvironment(env);
    script.start(sourcePath(QStringLiteral("scripts/virtual-audio")), {command});
    // The event loop runs meanwhile, so a heartbeat the test keeps going goes on while the script reads it.
    if (!waitUntil([&] { return script.state() == QProcess::NotRunning; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "scripts/virtual-audio %s did not finish\n", qPrintable(command));
        script.kill();
        script.waitForFinished();
        return std::nullopt;
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        std::fprintf(stderr, "scripts/virtual-audio %s failed (exit %d): %s\n", qPrintable(command), script.exitCode(),
                     script.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromUtf8(script.readAllStandardOutput());
}

namespace {
// A property list marking a device as a USB sound card, quoted as one module argument.
QString hardwareProperties(const QString& description) {
    return QStringLiteral("'device.description=\"%1\" device.class=sound device.bus=usb'").arg(description);
}
} // namespace

bool PulseAudioServer::addPhysicalSpeaker(const QString& name, const QString& description, const QString& format, int rate,
                                          int channels) const {
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                  QStringLiteral("format=") + format, QStringLiteral("rate=%1").arg(rate), QStringLiteral("channels=%1").arg(channels),
                  QStringLiteral("sink_properties=") + hardwareProperties(description)})
        .has_value();
}

bool PulseAudioServer::addPhysicalMicrophone(const QString& name, const QString& description, int rate, int channels) const {
    const QString feed = name + QStringLiteral(".feed");
    const QString format[] = {QStringLiteral("rate=%1").arg(rate), QStringLiteral("channels=%1").arg(channels)};
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + feed, format[0], format[1]}))
        return false;
    if (chosenKind() != QStringLiteral("pipewire"))
        return pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=") + feed + QStringLiteral(".monitor"),
                      QStringLiteral("source_name=") + name, QStringLiteral("source_properties=") + hardwareProperties(description)})
            .has_value();
    // PipeWire 0.3.65 stops a remapped source for good when a loopback starts or stops reading it
    // while a recording with a long buffer holds the graph at a large quantum; a sound card's
    // source does not. There the microphone is a virtual source with input ports, and the feed's
    // monitor ports are linked into them (links that outlive pw-link, until either node goes).
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
                QStringLiteral("media.class=Audio/Source/Virtual"), format[0], format[1],
                QStringLiteral("sink_properties=") + hardwareProperties(description)}))
        return false;
    const auto ports = [&](const QString& listing, const QString& prefix) {
        QStringList found;
        for (const QString& port : run(QStringLiteral("pw-link"), {listing}).value_or(QString()).split(u'\n', Qt::SkipEmptyParts))
            if (port.startsWith(prefix)) found << port.mid(prefix.size());
        return found;
    };
    const QString monitor = feed + QStringLiteral(":monitor_"), input = name + QStringLiteral(":input_");
    QStringList channelNames;
    // The nodes' ports appear a moment after the modules loaded.
    if (!waitUntil([&] {
            channelNames = ports(QStringLiteral("--input"), input);
            return channelNames.size() == channels && ports(QStringLiteral("--output"), monitor).size() == channels;
        }))
        return false;
    for (const QString& channel : channelNames)
        if (!run(QStringLiteral("pw-link"), {monitor + channel, input + channel})) return false;
    return true;
}

} // namespace ombrelo::test
