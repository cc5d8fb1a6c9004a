#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "Platform/Foundation/ManualClock.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <sys/wait.h>
#include <unistd.h>

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using Tree = std::map<QString, QByteArray>;

// One store operation, run on a copy of a prepared library with one file step made to fail, for every
// step it takes. After each failure a fresh store opens the library as the application does at start;
// the tree must then be as before the operation, or, where the operation finished its change in spite
// of the failure (a best-effort step, a journal finished at the next load), as after a clean run.
struct Operation {
    const char* name;
    std::function<void(ConversationWorkSessionStorage&, const QString& folder)> run;
    bool mayFinishAfterFailure = false; // a journal commit: finished at the next load
    bool newIdentifiers = false;        // makes a session of a fresh id: the clean tree cannot be compared
};

class InjectedFailure : public ::testing::Test {
public:
    QTemporaryDir dir;
    QString templateFolder() const { return dir.path() + QStringLiteral("/template"); }
    static QString rootIn(const QString& folder) { return folder + QStringLiteral("/work-sessions"); }

    std::unique_ptr<ConversationWorkSessionStorage> storeIn(const QString& folder, std::shared_ptr<WorkSessionFileService> files) const {
        auto store = std::make_unique<ConversationWorkSessionStorage>(
            rootIn(folder), std::move(files), std::make_shared<OutcomePublicationReceiptStorage>(folder + QStringLiteral("/receipts.json")));
        store->setClock(std::make_shared<ManualClock>(at(9000)));
        return store;
    }

    void SetUp() override {
        auto store = storeIn(templateFolder(), WorkSessionFileService::standard());
        for (int n : {1, 2}) store->createSession(record(n));
        const auto one = record(1);
        store->saveMarkers({marker(1, one, QStringLiteral("mark"))}, one);
        store->saveArtifacts({artifact(1, one, ConversationSessionArtifactStatus::completed)}, one);
        store->commitCompletedOutcomeReview({item(1, one, 10), item(2, one, 10)}, {review(1, one)}, one);
        ConversationTranscriptStorage(store->transcriptFileURL(one.profileID, one.id)).save({entry(1, QStringLiteral("hello"))});
        writeBytes(templateFolder() + QStringLiteral("/history.jsonl"), ConversationTranscriptStorage::encodeLines({entry(2, QStringLiteral("old"))}));
    }

    // What a fresh process sees: start-up recovery (which also loads the index and finishes journals).
    Tree settledTree(const QString& folder) const {
        storeIn(folder, WorkSessionFileService::standard())->recoverInterruptedSessions(at(9000));
        Tree tree = treeOf(folder);
        // Shards and search texts carry file identities (inode, time), which differ between copies.
        std::erase_if(tree, [](const auto& e) {
            return e.first.endsWith(QStringLiteral("-index-shard.json")) || e.first.endsWith(QStringLiteral("/search-text.bin"));
        });
        // The index's open counts are derived and replaced by live ones at every read.
        auto index = tree.find(QStringLiteral("work-sessions/index.json"));
        if (index != tree.end()) {
            QJsonObject document = Json::parseObject(index->second);
            QJsonArray sessions = document.value(QStringLiteral("sessions")).toArray();
            for (auto&& line : sessions) {
                QJsonObject o = line.toObject();
                o.remove(QStringLiteral("open_action_item_count"));
                line = o;
            }
            document.insert(QStringLiteral("sessions"), sessions);
            index->second = Json::pretty(document);
        }
        return tree;
    }

    void check(const Operation& op) {
        const QString cleanFolder = dir.path() + QStringLiteral("/clean-") + QString::fromLatin1(op.name);
        copyTree(templateFolder(), cleanFolder);
        const Tree before = settledTree(cleanFolder);
        auto counting = std::make_shared<ScriptedFileService>();
        op.run(*storeIn(cleanFolder, counting), cleanFolder);
        const int steps = counting->changeCount();
        ASSERT_GT(steps, 0) << op.name;
        const Tree after = settledTree(cleanFolder);

        for (int k = 1; k <= steps; ++k) {
            const QString folder = dir.path() + QStringLiteral("/%1-%2").arg(QString::fromLatin1(op.name)).arg(k);
            copyTree(templateFolder(), folder);
            settledTree(folder);
            auto failing = std::make_shared<ScriptedFileService>();
            failing->failAtChange = k;
            bool threw = false;
            try {
                op.run(*storeIn(folder, failing), folder);
            } catch (const std::exception&) {
                threw = true;
            }
            const QString step = failing->steps().value(k - 1);
            const Tree tree = settledTree(folder);
            if (op.newIdentifiers && !threw) continue;
            const bool asBefore = tree == before;
            const bool asAfter = tree == after;
            if (threw && !asBefore && !(op.mayFinishAfterFailure && asAfter))
                for (const auto& [path, bytes] : tree)
                    if (before.count(path) == 0 || before.at(path) != bytes) ADD_FAILURE() << "differs: " << path.toStdString() << "\n" << bytes.toStdString() << "\n--- before:\n" << (before.count(path) ? before.at(path).toStdString() : std::string("<none>"));
            if (threw) EXPECT_TRUE(asBefore || (op.mayFinishAfterFailure && asAfter)) << op.name << " failing at " << step.toStdString();
            else EXPECT_TRUE(asAfter) << op.name << " went on past " << step.toStdString();
            QDir(folder).removeRecursively();
        }
    }
};

// The session changes both the failing and the killed runs cut at every file step.
std::vector<Operation> sessionChanges() {
    const auto one = record(1);
    return {
        {"create", [](auto& s, const QString&) { s.createSession(record(3)); }},
        {"update", [](auto& s, const QString&) {
             auto r = record(2);
             r.title = QStringLiteral("Changed");
             s.updateSession(r);
         }},
        {"rename", [one](auto& s, const QString&) { s.renameSession(one.profileID, one.id, QStringLiteral("Renamed"), at(50)); }},
    };
}

} // namespace

TEST_F(InjectedFailure, EveryFileStepOfEveryChangeLeavesTheTreeWholeSessionOperations) {
    const auto one = record(1);
    std::vector<Operation> operations = sessionChanges();
    operations.insert(operations.end(), {
        {"delete", [&](auto& s, const QString&) { s.deleteSession(one.id, one.profileID); }},
        {"markers", [](auto& s, const QString&) { s.saveMarkers({marker(2, record(2), QStringLiteral("x"))}, record(2)); }},
        {"artifacts", [](auto& s, const QString&) { s.saveArtifacts({artifact(2, record(2), ConversationSessionArtifactStatus::completed)}, record(2)); }},
    });
    for (const auto& op : operations) check(op);
}

TEST_F(InjectedFailure, EveryFileStepOfEveryChangeLeavesTheTreeWholeCommitsAndTransfers) {
    const auto one = record(1);
    const std::vector<Operation> operations{
        {"review", [&](auto& s, const QString&) { s.commitCompletedOutcomeReview({item(3, one, 20)}, {review(1, one)}, one); }, true},
        {"publication", [&](auto& s, const QString&) { s.commitOutcomePublication(receipt(1, one, {item(1, one).id}), one.profileID); }, true},
        {"import", [](auto& s, const QString&) {
             std::vector<ConversationWorkSessionSnapshot> batch;
             for (int n : {5, 6}) {
                 const auto r = record(n);
                 batch.emplace_back(r, std::vector{entry(n, QStringLiteral("t"))}, std::vector{marker(n, r, QStringLiteral("m"))},
                                    std::vector{artifact(n, r, ConversationSessionArtifactStatus::completed)}, std::vector{item(n, r)},
                                    std::vector{review(n, r)});
             }
             s.importSessions(batch);
         }},
        {"migration", [](auto& s, const QString& folder) {
             s.migrateLegacyProfileHistoryIfNeeded(profileA(), QStringLiteral("Sales"), QStringLiteral("en-US"), QStringLiteral("de-DE"), std::nullopt,
                                                   ConversationSessionMode::translatedVoice, folder + QStringLiteral("/history.jsonl"));
         }, false, true},
    };
    for (const auto& op : operations) check(op);
}

// A change cut off by a kill just before any one of its file steps (a forked child ends on the spot,
// with no roll-back) leaves, once a fresh process has opened the store, the library as before or as after
// it. Temporary files the kill leaves are swept at start-up once old enough, so they are not compared.
TEST_F(InjectedFailure, AKillBeforeAnyFileStepOfACreateOrUpdateLeavesTheChangeWholeOrAbsent) {
    const std::vector<Operation> operations = sessionChanges();
    static const QRegularExpression temporary(QStringLiteral("/\\.[^/]+\\.tmp-[0-9a-f-]{36}$"));
    const auto settled = [&](const QString& folder) {
        Tree tree = settledTree(folder);
        std::erase_if(tree, [](const auto& e) { return temporary.match(u'/' + e.first).hasMatch(); });
        return tree;
    };
    for (const auto& op : operations) {
        const QString cleanFolder = dir.path() + QStringLiteral("/killed-clean-") + QString::fromLatin1(op.name);
        copyTree(templateFolder(), cleanFolder);
        const Tree before = settled(cleanFolder);
        auto counting = std::make_shared<ScriptedFileService>();
        op.run(*storeIn(cleanFolder, counting), cleanFolder);
        const int steps = counting->changeCount();
        const Tree after = settled(cleanFolder);
        ASSERT_NE(before, after) << op.name;
        for (int k = 1; k <= steps; ++k) {
            const QString folder = dir.path() + QStringLiteral("/killed-%1-%2").arg(QString::fromLatin1(op.name)).arg(k);
            copyTree(templateFolder(), folder);
            settled(folder);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto files = std::make_shared<ScriptedFileService>();
                int seen = 0;
                files->beforeChange = [&](const QString&, const QString&) {
                    if (++seen == k) ::_exit(0);
                };
                try {
                    op.run(*storeIn(folder, files), folder);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << op.name << " step " << k << " status " << status;
            const Tree tree = settled(folder);
            EXPECT_TRUE(tree == before || tree == after) << op.name << " killed before step " << k << " of " << steps << ": "
                                                         << counting->steps().value(k - 1).toStdString();
            QDir(folder).removeRecursively();
        }
    }
}
