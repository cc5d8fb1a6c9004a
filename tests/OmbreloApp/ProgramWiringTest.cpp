#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utime.h>

using namespace ombrelo;

namespace {

// The program under its own temporary home: its data, settings and runtime folders.
class ProgramRun {
public:
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("OMBRELO_SYSTEM_ROOT"), home.path() + QStringLiteral("/system"));
        environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home.path() + QStringLiteral("/no-pulse"));
        return environment;
    }

    QHash<QString, QString> run() {
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(test::binaryPath(QStringLiteral("bin/ombriai")), {QStringLiteral("--print-state")});
        EXPECT_TRUE(program.waitForFinished(test::scaledMs(std::chrono::minutes(2))));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        QHash<QString, QString> lines;
        for (const QString& line : QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const auto tab = line.indexOf(u'\t');
            if (tab > 0) lines.insert(line.left(tab), line.mid(tab + 1));
        }
        return lines;
    }
    QString dataFile(const QString& name) const { return home.path() + QStringLiteral("/data/Ombrelo/") + name; }

    QTemporaryDir home;
};

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ProgramWiring, TheProgramBuildsTheViewModelOnTheRealServicesAndQuitsThroughItsQuitSequence) {
    ProgramRun program;
    const QString stale = program.dataFile(QStringLiteral(".conversation-profiles.json.tmp-1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    write(stale, "cut short");
    const utimbuf longAgo{1'000'000'000, 1'000'000'000};
    ASSERT_EQ(::utime(QFile::encodeName(stale).constData(), &longAgo), 0);

    const QHash<QString, QString> first = program.run();
    EXPECT_EQ(first.value("status"), QStringLiteral("Ready"));
    EXPECT_EQ(first.value("profile"), QStringLiteral("General"));
    EXPECT_EQ(first.value("server"), QStringLiteral("http://127.0.0.1:9"));
    // Every hook the view model calls is given: one left out would make its feature do nothing.
    ASSERT_TRUE(first.contains("unset_platform_hooks"));
    EXPECT_EQ(first.value("unset_platform_hooks"), QString());
    EXPECT_EQ(first.value("audio_backend"), QStringLiteral("installed-devices")); // the bundle information says so
    // The first device load found no sound server, and says so: no route is said to have failed.
    EXPECT_EQ(first.value("devices_status"),
              QStringLiteral("No sound server answers (PulseAudio, or PipeWire's PulseAudio service). Start your desktop's sound "
                             "server, then reload the audio devices."));
    EXPECT_EQ(first.value("microphone"), QString());
    EXPECT_EQ(first.value("calling_app_route"), QStringLiteral("unavailable"));
    // The catalogue is what the installed recogniser and voices share; the languages are among it.
    const QStringList languages = first.value("languages").split(u' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(languages.isEmpty());
    EXPECT_TRUE(languages.contains(first.value("source_language")));
    EXPECT_TRUE(languages.contains(first.value("target_language")));
    // What the speech plug-in beside the program offers, as its build listed it.
    EXPECT_EQ(first.value("recognition_locales"), QStringLiteral("en-US"));
    EXPECT_GT(first.value("voices").toInt(), 0) << first.value("voices").toStdString();
    EXPECT_TRUE(QFileInfo::exists(program.dataFile("conversation-profiles.json")));
    EXPECT_TRUE(QFileInfo::exists(program.dataFile("work-session-draft.json"))); // saved at quit
    EXPECT_FALSE(QFileInfo::exists(stale));

    write(program.dataFile("work-session-draft.json"), "{ damaged");
    const QHash<QString, QString> second = program.run();
    EXPECT_EQ(second.value("status_color"), QStringLiteral("orange"));
    EXPECT_TRUE(second.value("status").startsWith(QStringLiteral("The saved session draft could not be read"))) << second.value("status").toStdString();
    const QStringList aside = QDir(program.dataFile({})).entryList({QStringLiteral("work-session-draft.damaged-*.json")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(program.dataFile(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ damaged"));
}

// PocketSphinx, eSpeak NG and what they pull in are mapped when speech is first needed, from the
// plug-in beside the program, not before the window opens.
TEST(ProgramWiring, TheProgramStartsWithoutTheSpeechLibraries) {
    ASSERT_TRUE(QFileInfo::exists(test::binaryPath(QStringLiteral("bin/ombriai-speech.so"))));
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {test::binaryPath(QStringLiteral("bin/ombriai"))});
    ASSERT_TRUE(ldd.waitForFinished(test::scaledMs(std::chrono::minutes(1))));
    const QString loaded = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Widgets"))) << loaded.toStdString();
    for (const char* library : {"libpocketsphinx", "libsphinxbase", "libespeak-ng", "liblapack", "libgfortran", "libpcaudio"})
        EXPECT_FALSE(loaded.contains(QString::fromLatin1(library))) << library;
}

namespace {

// The dynamic symbols `nm` lists of a file: defined ones, or the undefined ones.
QStringList programWiringDynamicSymbols(const QString& file, bool defined) {
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("--dynamic"), defined ? QStringLiteral("--defined-only") : QStringLiteral("--undefined-only"),
                                    QStringLiteral("--format=posix"), file});
    EXPECT_TRUE(nm.waitForFinished(test::scaledMs(std::chrono::minutes(1))));
    QStringList names;
    for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        names.append(line.section(u' ', 0, 0).section(u'@', 0, 0));
    return names;
}

} // namespace

// Every symbol a program exports is searched by the dynamic loader for each library it binds: the
// program exports what the speech plug-in imports of our code and nothing else of ours.
TEST(ProgramWiring, TheProgramExportsOnlyWhatTheSpeechPluginImports) {
    const auto ours = [](const QStringList& names) {
        QSet<QString> kept;
        for (const QString& name : names)
            if (name.contains(QLatin1String("7ombrelo"))) kept.insert(name);
        return kept;
    };
    const QSet<QString> imported = ours(programWiringDynamicSymbols(test::binaryPath(QStringLiteral("bin/ombriai-speech.so")), false));
    const QSet<QString> exported = ours(programWiringDynamicSymbols(test::binaryPath(QStringLiteral("bin/ombriai")), true));
    ASSERT_FALSE(imported.isEmpty());
    EXPECT_EQ(exported, imported);
}

// A start that only brings the running copy forward asks nothing of the session bus: with no bus to
// name, libdbus forks a launcher, and the forked child of a sanitizer build could wait forever on a
// lock, and `scripts/run` with it.
TEST(ProgramWiring, AStartThatOnlyRaisesTheRunningCopyLeavesTheSessionBusAlone) {
    ProgramRun run;
    // A bus that takes connections and never answers: a start that connected would wait on it.
    QLocalServer bus;
    ASSERT_TRUE(bus.listen(run.home.path() + QStringLiteral("/bus")));
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus.fullServerName());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(test::binaryPath(QStringLiteral("bin/ombriai")), {QStringLiteral("--raise-running")});
    ASSERT_TRUE(program.waitForFinished(test::scaledMs(std::chrono::minutes(2)))) << "the start waited on the bus";
    EXPECT_EQ(program.exitCode(), 3) << "no copy runs; " << program.readAllStandardError().toStdString();
    EXPECT_FALSE(bus.waitForNewConnection(0)) << "the start connected to the session bus";
}
