#include "OmbreloCore/Foundation/Json.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <csignal>
#include <sys/types.h>

using namespace ombrelo;

namespace {

// What the killed children reported finished, and the one change each may have been in the middle of.
struct Library {
    std::map<QString, QString> titles;
    std::map<QString, qint64> generations;
    std::set<QString> receipts;

    void apply(const QStringList& words) {
        const QString& op = words[0];
        const QString& id = words[1];
        if (op == QStringLiteral("create")) {
            titles[id] = words[2];
            generations[id] = -1;
        } else if (op == QStringLiteral("update")) {
            titles[id] = words[2];
        } else if (op == QStringLiteral("review")) {
            generations[id] = words[2].toLongLong();
        } else if (op == QStringLiteral("publish")) {
            receipts.insert(words[2]);
        } else if (op == QStringLiteral("delete")) {
            titles.erase(id);
            generations.erase(id);
        }
    }
    bool operator==(const Library&) const = default;
};

Library observed(const QJsonObject& dump) {
    Library library;
    for (const auto& s : dump.value(QStringLiteral("sessions")).toArray()) {
        const QJsonObject o = s.toObject();
        library.titles[o.value(QStringLiteral("id")).toString()] = o.value(QStringLiteral("title")).toString();
        library.generations[o.value(QStringLiteral("id")).toString()] = o.value(QStringLiteral("generation")).toInteger();
    }
    for (const auto& r : dump.value(QStringLiteral("receipts")).toArray()) library.receipts.insert(r.toString());
    return library;
}

// Kills to make (OMBRELO_CRASH_TRIALS); the soak script asks for many more.
int trialCount() {
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("OMBRELO_CRASH_TRIALS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 40;
}

// The kills stop at this limit even when too little was proven (0: no limit; OMBRELO_CRASH_SECONDS).
// It is a safety net far beyond a quiet machine's time and grows with OMBRELO_TEST_TIME_FACTOR.
std::chrono::milliseconds trialTimeLimit() {
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("OMBRELO_CRASH_SECONDS", &ok);
    return test::scaled(std::chrono::seconds(ok && fromEnvironment >= 0 ? fromEnvironment : 240));
}

// Less than this proves too little, however many kills it took.
constexpr int kMinimumTrials = 20;
constexpr int kMinimumFinishedChanges = 10;
constexpr int kMinimumCutChanges = 10;

// A kill lands after a random number of the child's changes have finished, then a random moment
// later: points spread over the changes' steps, counted in the child's progress rather than in
// time, so a slow machine cuts as many changes as a fast one.
constexpr int kMostChangesBeforeAKill = 1;
constexpr int kLongestKillDelayMilliseconds = 40;

// Checks what a fresh process found against what the killed one reported: every change it finished is
// there, the one it was making is there whole or not at all; the fresh process has itself checked that
// nothing is half there. The library then holds what was found.
void expectFound(Library& library, std::optional<QStringList>& pending, const QByteArray& state, const QString& context) {
    const Library found = observed(Json::parseObject(state));
    if (pending) {
        Library landed = library;
        landed.apply(*pending);
        EXPECT_TRUE(found == library || found == landed) << context.toStdString() << ": the change cut off was " << pending->join(u' ').toStdString();
        library = found == landed ? landed : library;
    } else {
        EXPECT_TRUE(found == library) << context.toStdString();
    }
    pending.reset();
}

// The first line of a child's output that begins so, once it is there.
std::optional<QByteArray> lineStarting(const QByteArray& output, const QByteArray& start) {
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(start) && output.contains(line + '\n')) return line.mid(start.size());
    return std::nullopt;
}

} // namespace

// A child opens the store left by the previous one, then changes it in a loop until it is killed with
// SIGKILL at a random moment. Each child is the fresh process that checks the store the previous kill
// left; a last one checks the last kill. The children are forked by one server program.
TEST(SessionStoreCrash, EveryFinishedChangeSurvivesAKillAndNothingIsHalfApplied) {
    QTemporaryDir folder;
    QProcess server;
    QByteArray output;
    QObject::connect(&server, &QProcess::readyReadStandardOutput, [&] { output += server.readAllStandardOutput(); });
    server.start(test::binaryPath(QStringLiteral("bin/session-store-crash-child")), {QStringLiteral("serve")});
    ASSERT_TRUE(server.waitForStarted());
    const unsigned base = std::random_device()();
    std::mt19937 random(base);
    Library library;
    std::optional<QStringList> pending;
    int changes = 0, interrupted = 0;
    // Kills that came once the child had begun changing the store. One that comes while it still opens
    // the store (longer on a busy machine) tests the open and cuts no change.
    int killsAmongChanges = 0;
    const int trialGoal = trialCount();
    const auto limit = trialTimeLimit();
    const auto started = std::chrono::steady_clock::now();
    const auto outOfTime = [&] { return limit.count() > 0 && std::chrono::steady_clock::now() - started >= limit; };
    const auto provenEnough = [&](int trials) {
        return trials >= std::min(kMinimumTrials, trialGoal) && changes >= kMinimumFinishedChanges && interrupted >= kMinimumCutChanges;
    };
    int trials = 0;
    for (int trial = 0; !HasFailure(); ++trial) {
        const QString context = QStringLiteral("seed %1, trial %2").arg(base).arg(trial);
        const bool last = (trials >= trialGoal && provenEnough(trials)) || outOfTime();
        output.clear();
        server.write(last ? QStringLiteral("verify %1\n").arg(folder.path()).toUtf8()
                          : QStringLiteral("run %1 %2\n").arg(folder.path()).arg(base + static_cast<unsigned>(trial)).toUtf8());
        ASSERT_TRUE(test::waitUntil([&] { return lineStarting(output, "state ") || lineStarting(output, "ended "); }, std::chrono::seconds(60)))
            << context.toStdString() << ": the child opened no store";
        const auto state = lineStarting(output, "state ");
        ASSERT_TRUE(state) << context.toStdString() << ": " << server.readAllStandardError().toStdString();
        if (pending) ++interrupted;
        expectFound(library, pending, *state, context);

        if (!last) {
            const pid_t pid = lineStarting(output, "pid ")->toInt();
            const int finishedBeforeKill = std::uniform_int_distribution<int>(0, kMostChangesBeforeAKill)(random);
            ASSERT_TRUE(test::waitUntil([&] { return output.count("\ndone ") >= finishedBeforeKill || lineStarting(output, "ended "); },
                                        std::chrono::seconds(60)))
                << context.toStdString() << ": the child finished fewer than " << finishedBeforeKill << " changes";
            QTimer::singleShot(std::uniform_int_distribution<int>(0, kLongestKillDelayMilliseconds)(random), [pid] { ::kill(pid, SIGKILL); });
        }
        ASSERT_TRUE(test::waitUntil([&] { return lineStarting(output, "ended ").has_value(); }, std::chrono::seconds(60)))
            << context.toStdString() << ": the child did not end";
        ASSERT_EQ(*lineStarting(output, "ended "), last ? QByteArray("exit 0") : QByteArray("signal 9"))
            << context.toStdString() << server.readAllStandardError().toStdString();
        for (const QByteArray& line : output.split('\n')) {
            if (!line.startsWith("begin ") && !line.startsWith("done ")) continue;
            QStringList words = QString::fromUtf8(line).split(u' ');
            const QString phase = words.takeFirst();
            if (phase == QStringLiteral("begin")) {
                pending = words;
            } else {
                ASSERT_EQ(pending, words) << context.toStdString();
                library.apply(words);
                pending.reset();
                ++changes;
            }
        }
        if (last) break;
        if (output.contains("\nbegin ")) ++killsAmongChanges;
        ++trials;
    }
    server.closeWriteChannel();
    server.waitForFinished();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d kills (%d among the changes), %d changes finished, %d cut off in %lld s\n", trials, killsAmongChanges, changes, interrupted,
                static_cast<long long>(seconds));
    if (HasFailure()) return;
    // What was checked held; a machine too slow to prove enough in the time is not a wrong result.
    if (!provenEnough(trials))
        GTEST_SKIP() << "machine too slow: " << trials << " kills, " << changes << " changes finished, " << interrupted
                     << " cut off within the limit of " << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                     << " s (at least " << kMinimumTrials << ", " << kMinimumFinishedChanges << " and " << kMinimumCutChanges
                     << " needed); raise OMBRELO_TEST_TIME_FACTOR";
    EXPECT_GT(interrupted, killsAmongChanges / 2) << "most kills among the changes should cut one";
}
