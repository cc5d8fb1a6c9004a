// The work-session store on synthetic libraries of 100, 1,000 and 10,000 sessions of 100 transcript entries
// of about 200 characters each: the library listing; a create, an update and a rename (fsync included)
// each beside one atomic write of the library's index file, with the search text an update or a rename
// leaves to be written after it returns timed apart; a cold index rebuild; start-up replay of 50
// pending journals; and all-session search beside SQLite FTS5 (trigram tokenizer over the same folded
// text, with its build time and size) as the baseline, with peak memory, and the first search of a
// process with and without the start-up check before it (beside the warm searches of every query, and
// of the query it made); and the memory the start-up check keeps for the window's cold-start library
// (1,000 sessions of 40 turns). The changes and the search run on a quiet machine (busy:0) and with
// every core kept busy by stress-ng (busy:1).
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
// The libraries live in the temporary folder, whose file system the context prints: TMPDIR on a journaled
// ext4 measures the one a desktop has (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "bench/support/BusyMachine.h"
#include "bench/support/ProcessMemory.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <time.h>

using namespace ombrelo;
namespace Engine = ombrelo::ConversationSessionSearchEngine;

namespace {

constexpr int kEntriesPerSession = 100;
constexpr int kBusyLimitSeconds = 240;
const QUuid kProfile(QStringLiteral("{00000000-0000-4000-8000-000000000900}"));
const QStringList kQueries{QStringLiteral("budget review"), QStringLiteral("thursday"), QStringLiteral("cafe planning"),
                           QStringLiteral("deployment window"), QStringLiteral("kangaroo")};

using bench::resetPeak;
using bench::statusKiB;

QString sentence(std::mt19937& random, int characters) {
    static const QStringList words = QStringLiteral(
        "budget review thursday afternoon café planning deployment window customer contract renewal pricing schedule "
        "meeting agenda decision risk owner follow up report quarter forecast hiring onboarding release notes server "
        "migration réunion équipe délai livraison Straße Übergabe termin naechste woche invoice supplier shipment "
        "warehouse inventory marketing campaign launch feedback survey design prototype testing security audit")
                                        .split(u' ');
    QString out;
    while (out.size() < characters) out += words[static_cast<qsizetype>(random() % words.size())] + u' ';
    return out.trimmed();
}

// One library per size, made once per run straight on disk (no fsync) in the store's own formats.
struct Library {
    QTemporaryDir dir;
    QString root() const { return dir.path() + QStringLiteral("/work-sessions"); }
    std::vector<ConversationSessionRecord> records;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

ConversationSessionRecord recordOf(int n, std::mt19937& random, int entries = kEntriesPerSession) {
    ConversationSessionRecord r;
    r.id = QUuid::createUuid();
    r.profileID = kProfile;
    r.profileNameSnapshot = QStringLiteral("Client calls");
    r.title = sentence(random, 30);
    r.objective = sentence(random, 80);
    r.participantLabel = QStringLiteral("Anna");
    r.status = ConversationWorkSessionStatus::completed;
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("de-DE");
    r.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + n * 3'600'000LL, Qt::UTC);
    r.endedAt = r.startedAt.addSecs(1800);
    r.createdAt = r.startedAt;
    r.updatedAt = r.startedAt;
    r.transcriptRevision = entries;
    return r;
}

// `turns` of 0: the store benchmark's sessions (a saved output, 100 transcript entries of about 200
// characters); else the window's cold-start library (no saved output, `turns` entries of 100 and 90).
Library& library(int sessions, int turns = 0) {
    static std::map<std::pair<int, int>, std::unique_ptr<Library>> made;
    auto& slot = made[{sessions, turns}];
    if (slot) return *slot;
    slot = std::make_unique<Library>();
    std::mt19937 random(static_cast<unsigned>(sessions + turns));
    const int entryCount = turns > 0 ? turns : kEntriesPerSession;
    const QString profileFolder = slot->root() + u'/' + Json::uuidPathString(kProfile);
    QDir().mkpath(profileFolder);
    for (int n = 0; n < sessions; ++n) {
        const ConversationSessionRecord r = recordOf(n, random, entryCount);
        const QString folder = profileFolder + u'/' + Json::uuidPathString(r.id);
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/metadata.json"), Json::pretty(r.toJson()));
        writeFile(folder + QStringLiteral("/markers.json"), R"({"markers": [], "schema_version": 3})");
        QJsonArray artifacts;
        if (turns == 0)
            artifacts.append(ConversationSessionArtifact(QUuid::createUuid(), r.id, ConversationSessionOutputType::meetingNotes, sentence(random, 20),
                                                         sentence(random, 1000), std::nullopt, 0, std::nullopt, r.endedAt.value(),
                                                         ConversationSessionArtifactStatus::completed, std::nullopt)
                                 .toJson());
        writeFile(folder + QStringLiteral("/artifacts.json"),
                  Json::pretty(QJsonObject{{QStringLiteral("artifacts"), artifacts}, {QStringLiteral("schema_version"), 3}}));
        std::vector<ConversationTranscriptEntry> entries;
        for (int i = 0; i < entryCount; ++i) {
            const QDateTime at = r.startedAt.addSecs(i * 15);
            entries.emplace_back(QUuid::createUuid(), i % 2 ? ConversationParticipant::partner : ConversationParticipant::local, std::nullopt, at,
                                 at.addSecs(5), AppLanguage::english(), sentence(random, turns > 0 ? 100 : 110), std::nullopt, std::nullopt,
                                 AppLanguage(QStringLiteral("de-DE")), sentence(random, 90), ConversationTranscriptTranslationStatus::completed, true);
        }
        writeFile(folder + QStringLiteral("/transcript.jsonl"), ConversationTranscriptStorage::encodeLines(entries));
        slot->records.push_back(r);
    }
    ConversationWorkSessionStorage store(slot->root());
    store.rebuildIndex();
    store.refreshSearchTexts(store.staleSearchTexts()); // as the start-up pass leaves them
    return *slot;
}

double quantileOf(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

double medianOf(std::vector<double> values) { return quantileOf(std::move(values), 0.5); }

// Times each change between two atomic writes of the index file as it stands (to a file beside it),
// one right before it and one right after: the cost the index's format forces on any change of the
// library. A change's pair ratio sets it beside the mean of its two writes, so the device's drift
// and whatever the change leaves the device doing (or meets from the write before it) weigh on both
// sides alike; the ratios beside the write before and the write after alone are printed too. Then
// the search text the change left to be written, as the coordinator's queue writes it when nothing
// else is queued (each change's own, none shared), timed apart. After the changes, the store's end
// takes the index they left unflushed to the device once (settleIndex), timed on its own.
class BesideIndexWrite {
public:
    explicit BesideIndexWrite(Library& lib) : m_index(lib.root() + QStringLiteral("/index.json")), m_copy(lib.dir.path() + QStringLiteral("/index-copy.json")) {}
    template <typename Change>
    void run(benchmark::State& state, ConversationWorkSessionStorage& store, Change change) {
        for (auto _ : state) {
            state.PauseTiming();
            m_before.push_back(timed([&] { writeIndexCopy(); }));
            state.ResumeTiming();
            m_change.push_back(timed(change));
            state.PauseTiming();
            m_after.push_back(timed([&] { writeIndexCopy(); }));
            m_deferred.push_back(timed([&] { store.writeDeferredSearchTexts(); }));
            state.ResumeTiming();
        }
        const auto settleStart = std::chrono::steady_clock::now();
        store.settleIndex();
        const double settle = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - settleStart).count();
        const auto wall = [](const std::vector<Timed>& t) { return field(t, &Timed::ms); };
        const auto cpu = [](const std::vector<Timed>& t) { return field(t, &Timed::cpuMs); };
        std::vector<double> writes = wall(m_before);
        for (const Timed& t : m_after) writes.push_back(t.ms);
        state.counters["p50_ms"] = medianOf(wall(m_change));
        state.counters["index_write_p50_ms"] = medianOf(writes);
        state.counters["ratio"] = medianOf(wall(m_change)) / std::max(medianOf(writes), 1e-6);
        std::vector<double> pairs, afterPairs, beforePairs, wholePairs;
        for (std::size_t i = 0; i < m_change.size(); ++i) {
            const double beside = (m_before[i].ms + m_after[i].ms) / 2;
            pairs.push_back(m_change[i].ms / std::max(beside, 1e-6));
            afterPairs.push_back(m_change[i].ms / std::max(m_after[i].ms, 1e-6));
            beforePairs.push_back(m_change[i].ms / std::max(m_before[i].ms, 1e-6));
            // The change with the text it left, beside the same writes: the whole work of the change.
            wholePairs.push_back((m_change[i].ms + m_deferred[i].ms) / std::max(beside, 1e-6));
        }
        state.counters["pair_ratio_p50"] = medianOf(pairs);
        state.counters["pair_ratio_after_p50"] = medianOf(afterPairs);
        state.counters["pair_ratio_before_p50"] = medianOf(beforePairs);
        state.counters["with_deferred_pair_ratio_p50"] = medianOf(wholePairs);
        // The write's own spread within the run: how far one write alone is from its neighbours.
        state.counters["index_write_p10_ms"] = quantileOf(writes, 0.1);
        state.counters["index_write_p90_ms"] = quantileOf(writes, 0.9);
        state.counters["deferred_p50_ms"] = medianOf(wall(m_deferred));
        state.counters["deferred_cpu_p50_ms"] = medianOf(cpu(m_deferred));
        // The processor time of each (this thread's), which a busy machine stretches by time slicing,
        // apart from the waits for the device, and how often the thread was put off its core.
        state.counters["cpu_p50_ms"] = medianOf(cpu(m_change));
        std::vector<double> writeCpu = cpu(m_before);
        for (const Timed& t : m_after) writeCpu.push_back(t.cpuMs);
        state.counters["index_write_cpu_p50_ms"] = medianOf(writeCpu);
        state.counters["preempted_p50"] = medianOf(field(m_change, &Timed::preempted));
        std::vector<double> writePreempted = field(m_before, &Timed::preempted);
        for (const Timed& t : m_after) writePreempted.push_back(t.preempted);
        state.counters["index_write_preempted_p50"] = medianOf(writePreempted);
        state.counters["index_KiB"] = m_bytes / 1024;
        state.counters["end_settle_ms"] = settle;
    }

private:
    struct Timed {
        double ms = 0, cpuMs = 0, preempted = 0;
    };
    template <typename Call>
    static Timed timed(Call&& call) {
        rusage usageStart{};
        getrusage(RUSAGE_THREAD, &usageStart);
        const double cpuStart = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        call();
        Timed t;
        t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        t.cpuMs = threadCpuMs() - cpuStart;
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        t.preempted = double(usage.ru_nivcsw - usageStart.ru_nivcsw);
        return t;
    }
    static std::vector<double> field(const std::vector<Timed>& samples, double Timed::*member) {
        std::vector<double> out;
        for (const Timed& t : samples) out.push_back(t.*member);
        return out;
    }
    void writeIndexCopy() {
        const QByteArray bytes = *AtomicFile::readIfExists(m_index);
        AtomicFile::write(m_copy, bytes);
        m_bytes = double(bytes.size());
    }
    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    QString m_index, m_copy;
    std::vector<Timed> m_before, m_change, m_after, m_deferred;
    double m_bytes = 0;
};

std::unique_ptr<ConversationWorkSessionStorage> storeOf(Library& lib) {
    return std::make_unique<ConversationWorkSessionStorage>(lib.root(), WorkSessionFileService::standard(),
                                                            std::make_shared<OutcomePublicationReceiptStorage>(lib.dir.path() + "/receipts.json"));
}

void forgetWorkItemCache(ConversationWorkSessionStorage& store) {
    auto& cache = store.workItemStorage().projectionCache();
    std::lock_guard guard(cache.lock);
    cache.index.reset();
    cache.openItemCounts.reset();
    cache.pendingReviews.reset();
}

void BM_LoadIndex(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    auto store = storeOf(lib);
    store->loadIndex();
    for (auto _ : state) benchmark::DoNotOptimize(store->loadIndex());
}

// A start's first listing: a store of its own reads the index file (in the system's cache) and
// hands out its rows, as the window's library gets them.
void BM_LoadListedIndexCold(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto store = storeOf(lib);
        benchmark::DoNotOptimize(store->loadListedIndex());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

void BM_CreateSession(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    auto store = storeOf(lib);
    store->loadIndex(); // the library is listed before anything changes, as in the program
    bench::BusyMachine busy(state.range(1) == 1, kBusyLimitSeconds);
    if (!busy.ok()) return state.SkipWithError(busy.failure().c_str());
    // The records are made before the loop: their random text and ids are the benchmark's input, which
    // the create's side of each pair would otherwise carry.
    std::mt19937 random(7);
    std::vector<ConversationSessionRecord> records;
    for (benchmark::IterationCount n = 0; n < state.max_iterations; ++n) records.push_back(recordOf(1'000'000 + static_cast<int>(n), random));
    std::size_t made = 0;
    BesideIndexWrite beside(lib);
    beside.run(state, *store, [&] { store->createSession(records[made++]); });
    for (std::size_t i = 0; i < made; ++i) store->deleteSession(records[i].id, records[i].profileID); // outside the timed loop
}

void BM_UpdateSession(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    auto store = storeOf(lib);
    store->loadIndex();
    bench::BusyMachine busy(state.range(1) == 1, kBusyLimitSeconds);
    if (!busy.ok()) return state.SkipWithError(busy.failure().c_str());
    ConversationSessionRecord r = lib.records.front();
    int n = 0;
    BesideIndexWrite beside(lib);
    beside.run(state, *store, [&] {
        r.title = QStringLiteral("Updated %1").arg(++n);
        store->updateSession(r);
    });
    r.title = lib.records.front().title;
    store->updateSession(r);
}

// What a store keeps for its index once it has made a change (one session created, then taken out
// again), beyond what the listing itself holds: the heap in use after the change beside before it.
void BM_IndexHeldAfterAChange(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    std::mt19937 random(11);
    double heldKiB = 0;
    for (auto _ : state) {
        auto store = storeOf(lib);
        store->loadIndex();
        const ConversationSessionRecord r = recordOf(2'000'000, random);
        ::malloc_trim(0);
        const double before = static_cast<double>(::mallinfo2().uordblks);
        store->createSession(r);
        store->deleteSession(r.id, r.profileID);
        ::malloc_trim(0);
        heldKiB = (static_cast<double>(::mallinfo2().uordblks) - before) / 1024;
    }
    state.counters["held_after_change_KiB"] = heldKiB;
    state.counters["held_per_session_B"] = heldKiB * 1024 / static_cast<double>(state.range(0));
}

void BM_RenameSession(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    auto store = storeOf(lib);
    store->loadIndex();
    bench::BusyMachine busy(state.range(1) == 1, kBusyLimitSeconds);
    if (!busy.ok()) return state.SkipWithError(busy.failure().c_str());
    const ConversationSessionRecord& r = lib.records[1];
    int n = 0;
    BesideIndexWrite beside(lib);
    beside.run(state, *store, [&] {
        ++n;
        store->renameSession(r.profileID, r.id, QStringLiteral("Renamed %1").arg(n), r.updatedAt.addSecs(n));
    });
    store->updateSession(r);
}

void BM_RebuildIndexCold(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto store = storeOf(lib);
        forgetWorkItemCache(*store);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->rebuildIndex());
    }
}

// Start-up with 50 commits cut off after their journal was written: the first index load finishes them.
void BM_StartupReplay50Journals(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    const QString journals = lib.root() + QStringLiteral("/.outcome-transactions");
    for (auto _ : state) {
        state.PauseTiming();
        QDir().mkpath(journals);
        for (int s = 0; s < 50; ++s) {
            const auto& r = lib.records[static_cast<std::size_t>(s)];
            QJsonArray items;
            for (int i = 0; i < 5; ++i) {
                WorkItem w;
                w.id = QUuid::createUuidV5(r.id, QString::number(i));
                w.sessionID = r.id;
                w.title = QStringLiteral("Follow up %1").arg(i);
                w.ownerKind = WorkItemOwnerKind::me;
                w.reviewState = WorkItemReviewState::confirmed;
                w.createdAt = r.startedAt;
                w.updatedAt = r.startedAt;
                items.append(w.toJson());
            }
            const OutcomeReviewRecord review(QUuid::createUuidV5(r.id, QStringLiteral("review")), 2, QUuid::createUuidV5(r.id, QStringLiteral("o")), r.id,
                                             1, OutcomeReviewStatus::completed,
                                             OutcomeSummaryReview(OutcomeItemReviewResolution::confirmed, std::nullopt, r.startedAt), {}, r.startedAt,
                                             r.startedAt, r.startedAt);
            writeFile(journals + QStringLiteral("/completed-review-") + Json::uuidPathString(r.profileID) + u'-' + Json::uuidPathString(r.id) +
                          QStringLiteral(".json"),
                      Json::pretty(QJsonObject{{QStringLiteral("schema_version"), 1},
                                               {QStringLiteral("session_id"), Json::uuidString(r.id)},
                                               {QStringLiteral("profile_id"), Json::uuidString(r.profileID)},
                                               {QStringLiteral("work_items"), items},
                                               {QStringLiteral("reviews"), QJsonArray{review.toJson()}}}));
        }
        auto store = storeOf(lib);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->loadIndex());
    }
}

// SQLite FTS5 with the trigram tokenizer over the same folded texts, one row per searchable text.
class TrigramBaseline {
public:
    explicit TrigramBaseline(Library& lib) {
        const auto start = std::chrono::steady_clock::now();
        const QString path = lib.dir.path() + QStringLiteral("/baseline.sqlite");
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        exec("CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(session UNINDEXED, kind UNINDEXED, body, tokenize='trigram');");
        exec("DELETE FROM texts;");
        exec("BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO texts(session, kind, body) VALUES(?, ?, ?)", -1, &insert, nullptr);
        auto store = storeOf(lib);
        const auto add = [&](const QUuid& session, int kind, const QString& text) {
            const QByteArray folded = Engine::normalized(text).toUtf8();
            const QByteArray id = Json::uuidPathString(session).toUtf8();
            sqlite3_bind_text(insert, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, kind);
            sqlite3_bind_text(insert, 3, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        };
        for (const auto& r : lib.records) {
            const auto s = store->loadSession(r.id, r.profileID);
            for (const QString& field : {s.record.title, s.record.profileNameSnapshot, s.record.participantLabel, s.record.objective}) add(r.id, 0, field);
            for (const auto& e : s.transcript) {
                add(r.id, 1, e.originalText());
                add(r.id, 1, e.translatedText());
            }
            for (const auto& a : s.artifacts) {
                add(r.id, 3, a.title);
                add(r.id, 3, a.contentMarkdown);
            }
        }
        sqlite3_finalize(insert);
        exec("COMMIT;");
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        byteCount = double(QFileInfo(path).size());
    }
    double buildSeconds = 0; // reading every session and filling the table
    double byteCount = 0;
    ~TrigramBaseline() { sqlite3_close(m_db); }

    // Every matching row, as the engine scans every text; answers the number of rows.
    int search(const QString& query) {
        QStringList terms;
        for (const QString& token : Engine::prepare(query).tokens) terms.append(u'"' + token + u'"');
        const QByteArray match = terms.join(QStringLiteral(" AND ")).toUtf8();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT session, kind, body FROM texts WHERE texts MATCH ?", -1, &select, nullptr);
        sqlite3_bind_text(select, 1, match.constData(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) ++rows;
        sqlite3_finalize(select);
        return rows;
    }

private:
    void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    sqlite3* m_db = nullptr;
};

struct Figures {
    double p50 = 0, p95 = 0, peakMiB = 0;
};

// One timed call with the memory it took at its peak.
struct Sample {
    double ms = 0, peakMiB = 0;
};

Sample sample(const std::function<void()>& call) {
    ::malloc_trim(0); // what earlier calls freed goes back, so the peak shows this call's own memory
    const double before = statusKiB("VmRSS");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    call();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), (statusKiB("VmHWM") - before) / 1024.0};
}

Figures figuresOf(std::vector<Sample> samples) {
    std::vector<double> ms;
    double peak = 0;
    for (const Sample& s : samples) {
        ms.push_back(s.ms);
        peak = std::max(peak, s.peakMiB);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
    return {at(0.50), at(0.95), peak};
}

// Every folder changes once (a file made and removed in it), as if each session had been written by
// another process: the next search or check finds none of them known to be in step.
void touchEverySession(Library& lib) {
    const QString profileFolder = lib.root() + u'/' + Json::uuidPathString(kProfile);
    for (const auto& r : lib.records) {
        const QString mark = profileFolder + u'/' + Json::uuidPathString(r.id) + QStringLiteral("/.touch");
        writeFile(mark, {});
        QFile::remove(mark);
    }
}

double millisecondsOf(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SearchAllSessions(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)));
    const int rounds = state.range(0) >= 10'000 ? 1 : 4;
    TrigramBaseline baseline(lib);
    bench::BusyMachine busy(state.range(1) == 1, kBusyLimitSeconds);
    if (!busy.ok()) return state.SkipWithError(busy.failure().c_str());
    auto view = std::make_unique<ConversationWorkSessionStorage>(lib.root(), WorkSessionFileService::standard(), nullptr,
                                                                 ConversationWorkSessionStorage::Access::readOnly);
    // The first search of a process with nothing checked: every session's documents are checked once,
    // which later searches skip for folders that did not change since.
    touchEverySession(lib);
    const double firstUnchecked = millisecondsOf([&] { benchmark::DoNotOptimize(view->searchSessions(kQueries.front(), 120, 8)); });
    // As the program runs it: the persistence coordinator's start-up check (in the background, once
    // recovery is done) leaves every folder checked, then the user's first search.
    touchEverySession(lib);
    const double check = millisecondsOf([&] {
        ConversationWorkSessionStorage checker(lib.root(), WorkSessionFileService::standard(), nullptr, ConversationWorkSessionStorage::Access::readOnly);
        benchmark::DoNotOptimize(checker.staleSearchTexts());
    });
    const double firstAfterCheck = millisecondsOf([&] { benchmark::DoNotOptimize(view->searchSessions(kQueries.front(), 120, 8)); });
    Figures ours, sqlite;
    std::vector<double> sameQuery; // warm searches for the query the first search made: like with like
    for (auto _ : state) {
        // Each query ours then the baseline's, so a machine whose load changes weighs on both alike.
        std::vector<Sample> mine, theirs;
        for (int round = 0; round < rounds; ++round) {
            for (const QString& q : kQueries) {
                mine.push_back(sample([&] { benchmark::DoNotOptimize(view->searchSessions(q, 120, 8)); }));
                theirs.push_back(sample([&] { benchmark::DoNotOptimize(baseline.search(q)); }));
            }
        }
        ours = figuresOf(mine);
        for (std::size_t i = 0; i < mine.size(); i += std::size_t(kQueries.size())) sameQuery.push_back(mine[i].ms);
        sqlite = figuresOf(theirs);
    }
    state.counters["first_ms"] = firstUnchecked;
    state.counters["first_ratio"] = firstUnchecked / std::max(ours.p50, 1e-6);
    state.counters["startup_check_ms"] = check;
    state.counters["first_after_check_ms"] = firstAfterCheck;
    state.counters["first_after_check_ratio"] = firstAfterCheck / std::max(ours.p50, 1e-6);
    state.counters["same_query_warm_ms"] = medianOf(sameQuery);
    state.counters["first_same_query_ratio"] = firstUnchecked / std::max(medianOf(sameQuery), 1e-6);
    state.counters["first_after_check_same_query_ratio"] = firstAfterCheck / std::max(medianOf(sameQuery), 1e-6);
    state.counters["p50_ms"] = ours.p50;
    state.counters["p95_ms"] = ours.p95;
    state.counters["peak_MiB"] = ours.peakMiB;
    state.counters["fts5_p50_ms"] = sqlite.p50;
    state.counters["fts5_p95_ms"] = sqlite.p95;
    state.counters["fts5_peak_MiB"] = sqlite.peakMiB;
    state.counters["p50_ratio"] = ours.p50 / std::max(sqlite.p50, 1e-6);
    state.counters["p95_ratio"] = ours.p95 / std::max(sqlite.p95, 1e-6);
    state.counters["fts5_build_s"] = baseline.buildSeconds;
    state.counters["fts5_MiB"] = baseline.byteCount / 1048576;
    double textBytes = 0;
    QDirIterator texts(lib.root(), {SessionSearchText::fileName}, QDir::Files, QDirIterator::Subdirectories);
    while (texts.hasNext()) textBytes += double(QFileInfo(texts.next()).size());
    state.counters["search_text_MiB"] = textBytes / 1048576;
}

// What the start-up check keeps in memory for the window's cold-start library (1,000 sessions of 40
// turns): resident memory after it beside before it (each after returning free heap to the system),
// run on a thread of its own as the program runs it, and the first search after it beside a warm one.
void BM_KeptTextMemory(benchmark::State& state) {
    auto& lib = library(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto view = std::make_unique<ConversationWorkSessionStorage>(lib.root(), WorkSessionFileService::standard(), nullptr,
                                                                 ConversationWorkSessionStorage::Access::readOnly);
    double residentMiB = 0, checkMs = 0, firstMs = 0;
    Figures warm;
    for (auto _ : state) {
        touchEverySession(lib);
        ::malloc_trim(0);
        const double before = statusKiB("VmRSS");
        std::thread check([&] {
            checkMs = millisecondsOf([&] {
                ConversationWorkSessionStorage checker(lib.root(), WorkSessionFileService::standard(), nullptr,
                                                       ConversationWorkSessionStorage::Access::readOnly);
                benchmark::DoNotOptimize(checker.staleSearchTexts());
            });
        });
        check.join();
        ::malloc_trim(0);
        residentMiB = (statusKiB("VmRSS") - before) / 1024;
        firstMs = millisecondsOf([&] { benchmark::DoNotOptimize(view->searchSessions(kQueries.front(), 120, 8)); });
        std::vector<Sample> samples;
        for (int round = 0; round < 4; ++round)
            for (const QString& q : kQueries) samples.push_back(sample([&] { benchmark::DoNotOptimize(view->searchSessions(q, 120, 8)); }));
        warm = figuresOf(samples);
    }
    state.counters["check_rss_MiB"] = residentMiB; // what the process holds after the check beyond before it
    state.counters["startup_check_ms"] = checkMs;
    state.counters["first_after_check_ms"] = firstMs;
    state.counters["p50_ms"] = warm.p50;
    state.counters["first_after_check_ratio"] = firstMs / std::max(warm.p50, 1e-6);
}

} // namespace

BENCHMARK(BM_LoadIndex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadListedIndexCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The changes quiet and busy at every size.
void changeCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sessions", "busy"});
    for (const auto& args : std::vector<std::vector<int64_t>>{{100, 0}, {100, 1}, {1000, 0}, {1000, 1}, {10000, 0}, {10000, 1}}) b->Args(args);
    b->Iterations(40)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CreateSession)->Apply(changeCases);
BENCHMARK(BM_UpdateSession)->Apply(changeCases);
BENCHMARK(BM_RenameSession)->Apply(changeCases);
BENCHMARK(BM_IndexHeldAfterAChange)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildIndexCold)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupReplay50Journals)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllSessions)->ArgNames({"sessions", "busy"})->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptTextMemory)->ArgNames({"sessions", "turns"})->Args({1000, 40})->Iterations(1)->Unit(benchmark::kMillisecond);

OMBRELO_BENCHMARK_MAIN()
