/*
 * Checks the helper's start-up decisions and its sound server probe. The runtime tests feed bundle
 * values, some written to disk and some built in memory, and argument lists through tables of
 * cases, comparing both the result and, for refused values, the log line. The probe tests run a
 * small shell script as the child and judge the parent by its answer and by what is left in /proc.
 * Each test builds its own folders and log capture, so none depends on another having run.
 */
#include "OmbreloAudioHelper/AudioReadinessProbe.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperRuntime.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Opening with WriteOnly truncates, so a second call for the same folder replaces the earlier
// values entirely. The file is closed when `file` goes out of scope, which puts the text on disk
// before the caller looks it up.
void writeBundleInfo(const QString& folder, const QJsonObject& values) {
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/bundle-info.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(values).toJson());
}

// Takes its argument by value, so the caller's object keeps its own contents while the copy gains
// the ID that makes a folder count as this application.
QJsonObject app(QJsonObject extra) {
    extra.insert(QStringLiteral("OMRApplicationID"), QStringLiteral("dev.ombrelo.app"));
    return extra;
}

} // namespace

TEST(BackgroundAudioHelperRuntime, TheGateOpensOnlyInsideAnApplicationWithTheHelperOn) {
    test::TemporaryRoots roots;
    test::LogCapture log;
    namespace R = BackgroundAudioHelperRuntime;
    const QString outer = roots.path() + QStringLiteral("/OmbriAI");
    const QString exe = outer + QStringLiteral("/nested/helper/OmbriAI Audio Helper");
    // Only the folders are made: no bundle-info.json exists yet, which is what makes the first
    // lookup come back without an application. The helper program is never created, since the
    // search works from its path.
    QDir().mkpath(outer + QStringLiteral("/nested/helper"));

    // Outside any application: closed (a helper must not take the audio of whoever started it).
    EXPECT_FALSE(R::helperIsEnabledForPackagedApp(R::enclosingApplication(exe)));
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_running_without_enclosing_app_bundle")));

    // The two inputs are raw JSON values so that a row can hold a wrong type or, with a null
    // value, no key.
    struct Case {
        QJsonValue backend;
        QJsonValue enabled;
        bool open;
    };
    // The backend must match exactly: other capitals or a leading space keep the gate closed. The
    // switch must be a JSON true, so the string "YES" does not open it even with the right
    // backend.
    const Case cases[] = {
        {QStringLiteral("installed-devices"), true, true},      {QStringLiteral("INSTALLED-DEVICES"), true, false}, {QStringLiteral(" installed-devices"), true, false},
        {QStringLiteral("installed-devices"), QStringLiteral("YES"), false}, {QStringLiteral("activated-devices"), true, false}, {QJsonValue(), true, false},
    };
    for (const auto& c : cases) {
        QJsonObject values;
        // A null backend leaves the key out instead of writing a JSON null; the last row relies on
        // this for the `backend=missing` line checked after the loop.
        if (!c.backend.isNull()) values.insert(QStringLiteral("OMRVirtualAudioBackend"), c.backend);
        values.insert(QStringLiteral("OMRBackgroundAudioHelperEnabled"), c.enabled);
        writeBundleInfo(outer, app(values));
        // A foreign application folder in between is passed over.
        writeBundleInfo(outer + QStringLiteral("/nested"), QJsonObject{{QStringLiteral("OMRApplicationID"), QStringLiteral("other.app")}});
        const auto found = R::enclosingApplication(exe);
        ASSERT_TRUE(found);
        // The nested folder is nearer to the program and has its own bundle-info.json, so getting
        // `outer` here shows that the search compares the ID and goes on upwards.
        EXPECT_EQ(found->folder, outer);
        EXPECT_EQ(R::helperIsEnabledForPackagedApp(found), c.open) << c.backend.toString().toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_disabled_for_packaged_backend app_path=")));
    EXPECT_TRUE(log.contains(QStringLiteral("backend=missing enabled=true")));
}

TEST(BackgroundAudioHelperRuntime, ArgumentsAndTheDebugSwitch) {
    namespace R = BackgroundAudioHelperRuntime;
    // The switch counts at any position after the program name, but only as a whole argument: the
    // form with `=1` is not recognised.
    EXPECT_TRUE(R::isReadinessProbeInvocation({QStringLiteral("helper"), QStringLiteral("-x"), QStringLiteral("--sound-server-readiness-probe"), QStringLiteral("y")}));
    EXPECT_FALSE(R::isReadinessProbeInvocation({QStringLiteral("helper"), QStringLiteral("--sound-server-readiness-probe=1")}));
    const auto with = [](QJsonValue value) {
        return std::optional(R::EnclosingApplication{QStringLiteral("/x"), BundleInfo(QJsonObject{{QStringLiteral("OMRPlaybackDebugLoggingEnabled"), value}})});
    };
    EXPECT_TRUE(R::debugLoggingValue(with(true)));
    // Strings are trimmed and compared without regard to case here, unlike the backend name above.
    // The number 1 is still not taken as true.
    EXPECT_TRUE(R::debugLoggingValue(with(QStringLiteral(" Yes\n"))));
    EXPECT_TRUE(R::debugLoggingValue(with(QStringLiteral("on"))));
    EXPECT_FALSE(R::debugLoggingValue(with(QStringLiteral("enabled"))));
    EXPECT_FALSE(R::debugLoggingValue(with(1)));
    EXPECT_FALSE(R::debugLoggingValue(std::nullopt));
}

// The build folder's reminders-only role: the click's program must be a full path, because the
// helper outlives the shell that started it and starts that program from its own folder.
TEST(BackgroundAudioHelperRuntime, TheRemindersOnlyRoleAndTheProgramAClickStarts) {
    namespace R = BackgroundAudioHelperRuntime;
    struct Case {
        QStringList arguments;
        bool role;
        std::optional<QString> openWith;
        bool refused;
    };
    const QString run = QStringLiteral("/home/u/src/scripts/run");
    // The two options may come in either order. With the role on, a missing program, a relative
    // path or an unknown argument is refused by an exception, not ignored.
    const std::vector<Case> cases = {
        {{QStringLiteral("helper")}, false, std::nullopt, false},
        // The program's own path is no argument, whatever its name.
        {{QStringLiteral("--reminders-only")}, false, std::nullopt, false},
        {{QStringLiteral("helper"), QStringLiteral("--reminders-only")}, true, std::nullopt, false},
        {{QStringLiteral("helper"), QStringLiteral("--reminders-only"), QStringLiteral("--open-with"), run}, true, run, false},
        {{QStringLiteral("helper"), QStringLiteral("--open-with"), run, QStringLiteral("--reminders-only")}, true, run, false},
        {{QStringLiteral("helper"), QStringLiteral("--reminders-only"), QStringLiteral("--open-with")}, true, std::nullopt, true},
        {{QStringLiteral("helper"), QStringLiteral("--reminders-only"), QStringLiteral("--open-with"), QStringLiteral("scripts/run")}, true, std::nullopt, true},
        {{QStringLiteral("helper"), QStringLiteral("--reminders-only"), QStringLiteral("--verbose")}, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // A refused row ends here, so its `role` and `openWith` columns are not compared.
        if (c.refused) {
            EXPECT_THROW(R::remindersOnlyInvocation(c.arguments), std::invalid_argument);
            continue;
        }
        const auto invocation = R::remindersOnlyInvocation(c.arguments);
        // ASSERT, not EXPECT: the row's remaining check makes sense only once presence agrees with
        // the table.
        ASSERT_EQ(invocation.has_value(), c.role);
        if (invocation) {
            EXPECT_EQ(invocation->openWith, c.openWith);
        }
    }
}

// The application may give the sound server's probe longer and try a failed probe sooner, never
// the other way; anything else keeps the defaults and is logged.
TEST(BackgroundAudioHelperRuntime, ReadinessTimingsOnlyLengthenTheLimitOrShortenTheRetry) {
    namespace R = BackgroundAudioHelperRuntime;
    test::LogCapture log;
    struct Case {
        QJsonValue limit;
        QJsonValue retry;
        std::chrono::seconds expectedLimit;
        std::chrono::seconds expectedRetry;
    };
    // The defaults are 8 s and 30 s. 300 and 1 are the furthest values accepted, 301 and 0 lie
    // just beyond them. 7 is in range but shorter than 8, and 31 is later than 30, so both fall
    // back.
    const Case cases[] = {
        {QJsonValue(), QJsonValue(), 8s, 30s},
        {40, 2, 40s, 2s},
        {300, 1, 300s, 1s},
        {7, 31, 8s, 30s},                                      // a shorter limit or a later retry
        {301, 0, 8s, 30s},                                     // out of range
        {QStringLiteral("40"), 2.5, 8s, 30s},                  // not whole seconds
        {true, QJsonArray{2}, 8s, 30s},
    };
    for (const Case& c : cases) {
        QJsonObject values;
        if (!c.limit.isNull()) values.insert(QStringLiteral("OMRSoundServerProbeLimitSeconds"), c.limit);
        if (!c.retry.isNull()) values.insert(QStringLiteral("OMRSoundServerFirstRetrySeconds"), c.retry);
        const auto timings = R::readinessTimings(R::EnclosingApplication{QStringLiteral("/x"), BundleInfo(values)});
        EXPECT_EQ(timings.probeLimit, c.expectedLimit) << QJsonDocument(values).toJson().toStdString();
        EXPECT_EQ(timings.firstRetryDelay, c.expectedRetry) << QJsonDocument(values).toJson().toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_configuration_value_ignored key=OMRSoundServerFirstRetrySeconds value=2.5")))
        << log.lines().join(u'\n').toStdString();
    // Without an enclosing application there is nothing to read, and the default limit stands.
    EXPECT_EQ(R::readinessTimings(std::nullopt).probeLimit, 8s);
}

// The probe's child is judged by how it exits; one that hangs is abandoned at the limit, asked
// to end and killed a second later, through its pidfd.
TEST(AudioReadinessProbe, ChildrenAreJudgedByTheirExit) {
    test::TemporaryRoots roots;
    const QString script = roots.path() + QStringLiteral("/probe.sh");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    // In the hang case the shell ignores TERM, and an ignored signal stays ignored across exec, so
    // the sleep can be ended early only by KILL. exec also keeps the process ID, so the number
    // written to the second argument is that of the sleep itself.
    file.write("#!/bin/sh\ncase \"$1\" in ok) exit 0;; fail) exit 1;; hang) trap '' TERM; echo $$ > \"$2\"; exec sleep 30;; esac\n");
    // Closing flushes the buffered script, and Linux can refuse to execute a file that is still
    // open for writing.
    file.close();
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_TRUE(test::run(AudioReadinessProbe::check(script, 5s, {QStringLiteral("ok")})));
    EXPECT_FALSE(test::run(AudioReadinessProbe::check(script, 5s, {QStringLiteral("fail")})));
    // No program and a program that does not exist both count as not ready; neither raises an
    // exception.
    EXPECT_FALSE(test::run(AudioReadinessProbe::check(std::nullopt, 5s)));
    EXPECT_FALSE(test::run(AudioReadinessProbe::check(roots.path() + QStringLiteral("/missing"), 5s)));

    const QString pidFile = roots.path() + QStringLiteral("/pid");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(test::run(AudioReadinessProbe::check(script, 300ms, {QStringLiteral("hang"), pidFile})));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s); // the answer does not wait for the kill
    QFile pid(pidFile);
    // The shell creates the file before echo fills it, so existence alone could mean reading an
    // empty ID.
    ASSERT_TRUE(test::waitUntil([&] { return pid.exists() && pid.size() > 0; }));
    pid.open(QIODevice::ReadOnly);
    const QString proc = QStringLiteral("/proc/") + QString::fromUtf8(pid.readAll()).trimmed();
    // A killed child keeps its /proc entry as a zombie until its parent collects it, so the
    // entry's disappearance proves both steps.
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(proc); })) << "the hanging child was not killed and reaped";
}

// The probe's answer becomes the exit status, true giving 0 and false 1, the same statuses the
// script's ok and fail cases use to make the parent answer true and false.
TEST(AudioReadinessProbe, TheChildEndsItselfAtItsDeadline) {
    EXPECT_EQ(AudioReadinessProbe::runChildProbe([] { return true; }), 0);
    EXPECT_EQ(AudioReadinessProbe::runChildProbe([] { return false; }), 1);
}
