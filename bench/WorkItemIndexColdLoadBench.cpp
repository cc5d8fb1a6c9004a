// A cold inbox index load (a new process: empty cache) over 2,000 sessions of 25 work items each: every
// shard valid, against the baseline of every shard stale (each session's document touched). Counts the
// data files ("work-items.json") the load opens, through inotify.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"
#include "bench/support/WorkItemBenchSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrelo;
using ombrelo::bench::id;
using ombrelo::bench::kStart;

namespace {

constexpr int kSessions = 2'000;
constexpr int kItemsPerSession = 25;



// The session folders on disk, removed with dir at exit. dir must stay declared before root, whose
// initialiser reads its path.
struct Tree {
    QTemporaryDir dir{bench::scratchTemplate()};
    QString root = dir.path() + QStringLiteral("/work-sessions");
    std::vector<QString> documents;

    Tree() {
        ConversationWorkItemStorage store(root);
        for (int s = 0; s < kSessions; ++s) {
            ConversationSessionRecord record;
            record.id = id(1, s);
            record.profileID = id(2, s % 20);
            record.profileNameSnapshot = QStringLiteral("Profile %1").arg(s % 20);
            record.title = QStringLiteral("Session %1").arg(s);
            record.participantLabel = QStringLiteral("Anna");
            record.startedAt = record.createdAt = record.updatedAt = kStart;
            const QString folder = store.sessionFolder(record.profileID, record.id);
            AtomicFile::writeJson(folder + QStringLiteral("/metadata.json"), record.toJson());
            std::vector<WorkItem> items;
            for (int i = 0; i < kItemsPerSession; ++i) {
                WorkItem w;
                // Numbers run on across sessions (session 2, item 3 is 53), so no two items in the
                // tree share an id.
                w.id = id(3, s * kItemsPerSession + i);
                w.sessionID = record.id;
                w.title = QStringLiteral("Follow up on the pilot budget %1").arg(i);
                w.ownerKind = WorkItemOwnerKind::me;
                w.reviewState = WorkItemReviewState::confirmed;
                w.duePrecision = WorkItemDuePrecision::dateOnly;
                // Padded to two digits: i = 0 gives day "01", i = 24 gives "25". The modulo keeps
                // the day valid in any month if the item count grows.
                w.dueDate = QStringLiteral("2026-07-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
                w.dueTimezone = QStringLiteral("Europe/Berlin");
                w.evidenceReferences = {OutcomeEvidenceReference(id(4, i), ConversationParticipant::partner, kStart, kStart.addSecs(4),
                                                                 QStringLiteral("We will look at the pilot budget again next week."))};
                w.createdAt = w.updatedAt = kStart.addSecs(i);
                items.push_back(std::move(w));
            }
            store.saveWorkItems(items, record);
            // Must name the file saveWorkItems writes, because the stale run touches it by this
            // path.
            documents.push_back(folder + QStringLiteral("/work-items.json"));
        }
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

// Opens of files named "work-items.json" in every session folder.
class OpenCounter {
public:
    // Watches the folders, not the files, so events carry a file name and a document replaced by a
    // rename is still followed. Non-blocking, so take() can end on an empty queue.
    explicit OpenCounter(const std::vector<QString>& documents) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        for (const QString& d : documents) ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(d).path()).constData(), IN_OPEN);
    }
    ~OpenCounter() { ::close(m_fd); }
    // Empties the queue and answers the matching opens since the last call. The kernel merges
    // identical events that follow each other unread, so two such opens in a row count once.
    long take() {
        long count = 0;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue reads as -1 here, which is the normal way out.
            if (n <= 0) return count;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event on the folder itself has no name and a len of 0, so len is tested
                // before the name is read.
                if (e->len > 0 && std::strcmp(e->name, "work-items.json") == 0) ++count;
                // Events vary in length: this name takes 16 bytes with its terminator, so the next
                // event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd;
};

// Drops the index and the counts under one lock, so no other user of the cache sees one without
// the other. Files on disk stay as they are.
void forget(ConversationWorkItemStorage& store) {
    auto& cache = store.projectionCache();
    std::lock_guard guard(cache.lock);
    cache.index.reset();
    cache.openItemCounts.reset();
}

void coldLoad(benchmark::State& state, bool staleShards) {
    Tree& t = tree();
    OpenCounter opens(t.documents);
    long opened = 0;
    std::size_t rows = 0;
    // Goes up by one for each document and is not reset between iterations, so every touch sets a
    // modification time that document has not had in this call.
    qint64 touch = 1'600'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ConversationWorkItemStorage clearing(t.root);
            forget(clearing);
        }
        if (staleShards)
            for (const QString& d : t.documents) {
                // The first entry leaves the access time alone, the second sets the modification
                // time. The content does not change, and utimensat opens no file that the counter
                // would see.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {++touch, 0}};
                ::utimensat(AT_FDCWD, QFile::encodeName(d).constData(), times, 0);
            }
        // Throws away opens from before the load, so the take() after it counts the load alone.
        opens.take();
        state.ResumeTiming();
        // A new store for each load, made with the timer running, so its construction is part of
        // the figure.
        ConversationWorkItemStorage store(t.root);
        rows = store.loadIndex().size();
        state.PauseTiming();
        opened += opens.take();
        state.ResumeTiming();
    }
    state.counters["sessions"] = kSessions;
    state.counters["rows"] = double(rows);
    // An average per load: 10,000 opens over 5 iterations show as 2,000, one for each session.
    state.counters["documents_opened"] = benchmark::Counter(double(opened), benchmark::Counter::kAvgIterations);
}

void BM_ColdIndexLoadValidShards(benchmark::State& state) { coldLoad(state, false); }
void BM_ColdIndexLoadStaleShards(benchmark::State& state) { coldLoad(state, true); }

} // namespace

// Runs before the stale case, which changes the modification times in the tree both share. The
// fixed count spares the library's trial runs, each with its untimed preparation.
BENCHMARK(BM_ColdIndexLoadValidShards)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdIndexLoadStaleShards)->Unit(benchmark::kMillisecond)->Iterations(5);
OMBRELO_BENCHMARK_MAIN()
