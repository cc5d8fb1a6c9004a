// Loading a transcript file of 100,000 lines: 10,000 utterances with 10 revisions each. Beside the
// load, in the same run: Qt's JSON parser alone over every line of the same file, Qt's parser over
// only the 10,000 lines the load decodes in full (like with like), and decoding every line in full
// (what the load did before it read the ids first).
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "bench/support/ProcessMemory.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace ombrelo;
using ombrelo::bench::resetPeak;
using ombrelo::bench::statusKiB;

namespace {

constexpr int kEntries = 10'000;
constexpr int kRevisions = 10;

QString writeFixture(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    ConversationTranscriptStorage storage(path);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'714'555'800'000, Qt::UTC);
    // Revisions arrive close together, as in a session: a block of utterances at a time.
    constexpr int kBlock = 100;
    for (int block = 0; block < kEntries / kBlock; ++block) {
        std::vector<QUuid> ids;
        for (int i = 0; i < kBlock; ++i) ids.push_back(QUuid::createUuid());
        std::vector<ConversationTranscriptEntry> lines;
        for (int revision = 0; revision < kRevisions; ++revision) {
            for (int i = 0; i < kBlock; ++i) {
                const int n = block * kBlock + i;
                const QDateTime at = start.addMSecs(n * 2500LL);
                lines.emplace_back(ids[static_cast<size_t>(i)], n % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                   n % 2 ? std::optional(QStringLiteral("Speaker 2")) : std::nullopt, at, at.addMSecs(1800),
                                   AppLanguage::english(), QStringLiteral("Could we move the review to Thursday afternoon, %1?").arg(n),
                                   std::nullopt, std::nullopt, AppLanguage::vietnamese(),
                                   revision == 0 ? QString()
                                                 : QStringLiteral("Chúng ta có thể dời buổi xem xét sang chiều thứ Năm không, %1?").arg(revision),
                                   revision == 0 ? ConversationTranscriptTranslationStatus::pending
                                                 : ConversationTranscriptTranslationStatus::completed,
                                   true);
            }
        }
        storage.append(lines);
    }
    return path;
}

void BM_TranscriptLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeFixture(dir);
    const qint64 bytes = QFileInfo(path).size();
    ConversationTranscriptStorage storage(path);
    resetPeak();
    const double rssBefore = statusKiB("VmRSS");
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto entries = storage.load();
        loaded = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    const double peak = statusKiB("VmHWM");
    if (loaded != kEntries) state.SkipWithError("wrong entry count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["lines"] = kEntries * kRevisions;
    state.counters["peak_rss_MiB"] = peak / 1024.0;
    state.counters["peak_over_start_MiB"] = (peak - rssBefore) / 1024.0;
}

// The file whole, into memory kept from one call to the next (so the pages are not fresh ones).
const QByteArray& readWhole(const QString& path) {
    static QByteArray bytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return bytes;
    bytes.resize(file.size());
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return bytes;
}

// Every line through QJsonDocument, nothing more: the file read whole, then one parse per line.
std::size_t parseEveryLineWithQt(const QString& path) {
    const QByteArray& bytes = readWhole(path);
    std::size_t objects = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes.constData() + start, end - start));
        objects += document.isObject() ? 1 : 0;
        start = end + 1;
    }
    return objects;
}

// Where the latest line of each id lies: what the load decodes in full (a tenth of the lines).
std::vector<std::pair<qsizetype, qsizetype>> latestLines(const QString& path) {
    const QByteArray& bytes = readWhole(path);
    QHash<QString, std::size_t> index;
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        const QJsonObject object = QJsonDocument::fromJson(bytes.mid(start, end - start)).object();
        const QString id = object.value(QStringLiteral("id")).toString();
        const auto found = index.constFind(id);
        if (found != index.constEnd()) lines[found.value()] = {start, end};
        else {
            index.insert(id, lines.size());
            lines.push_back({start, end});
        }
        start = end + 1;
    }
    return lines;
}

// Qt's parser over only the lines the load decodes in full, the file read whole: like with like for
// the decoding (the load also finds those lines among all of them, which this is spared).
std::size_t parseLatestLinesWithQt(const QString& path, const std::vector<std::pair<qsizetype, qsizetype>>& lines) {
    const QByteArray& bytes = readWhole(path);
    std::size_t objects = 0;
    for (const auto& [start, end] : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes.constData() + start, end - start));
        objects += document.isObject() ? 1 : 0;
    }
    return objects;
}

// Every line decoded in full, the latest revision of each id kept.
std::size_t decodeEveryLine(const QString& path) {
    const QByteArray& bytes = readWhole(path);
    std::vector<ConversationTranscriptEntry> entries;
    QHash<QUuid, std::size_t> index;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        try {
            auto entry = ConversationTranscriptEntry::fromJson(Json::parseObject(QByteArray::fromRawData(bytes.constData() + start, end - start)));
            const auto found = index.constFind(entry.id());
            if (found != index.constEnd()) {
                entries[found.value()] = std::move(entry);
            } else {
                index.insert(entry.id(), entries.size());
                entries.push_back(std::move(entry));
            }
        } catch (const DecodingError&) {
        }
        start = end + 1;
    }
    return entries.size();
}

// The three side by side, taking turns within every iteration so that load on the machine falls
// on all of them alike. The iteration time is the load's.
void BM_TranscriptLoadBesideQtParser(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeFixture(dir);
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    ConversationTranscriptStorage storage(path);
    using Clock = std::chrono::steady_clock;
    const auto latest = latestLines(path);
    double load = 0, qt = 0, qtLatest = 0, everyLine = 0;
    bool counts = latest.size() == std::size_t(kEntries);
    for (auto _ : state) {
        auto started = Clock::now();
        auto entries = storage.load();
        const double loadSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        counts = counts && entries.size() == std::size_t(kEntries);
        entries = {};
        started = Clock::now();
        counts = counts && parseEveryLineWithQt(path) == std::size_t(kEntries) * kRevisions;
        qt += std::chrono::duration<double>(Clock::now() - started).count();
        started = Clock::now();
        counts = counts && parseLatestLinesWithQt(path, latest) == std::size_t(kEntries);
        qtLatest += std::chrono::duration<double>(Clock::now() - started).count();
        started = Clock::now();
        counts = counts && decodeEveryLine(path) == std::size_t(kEntries);
        everyLine += std::chrono::duration<double>(Clock::now() - started).count();
        load += loadSeconds;
        state.SetIterationTime(loadSeconds);
    }
    if (!counts) state.SkipWithError("wrong entry count");
    const double n = double(state.iterations());
    state.counters["load_MBps"] = megabytes * n / load;
    state.counters["qt_parser_MBps"] = megabytes * n / qt;
    state.counters["every_line_decode_MBps"] = megabytes * n / everyLine;
    // Above 1: the load is faster. Over every line (what reading the file with Qt alone costs), and
    // over only the lines the load decodes (the same decoding work; the load also finds them).
    state.counters["load_over_qt_parser"] = qt / load;
    state.counters["load_over_qt_parser_same_lines"] = qtLatest / load;
    state.counters["qt_parser_same_lines_MBps"] = megabytes * n / qtLatest;
}

} // namespace

// The load alone first: its peak memory is measured before the others keep a copy of the file.
BENCHMARK(BM_TranscriptLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TranscriptLoadBesideQtParser)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

OMBRELO_BENCHMARK_MAIN()
