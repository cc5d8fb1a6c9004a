// The search sheet from the last keystroke to the results on show, over 1,000 and 10,000 saved
// sessions, beside the session search service alone on the same library in the same run, and the
// sheet's own cost measured directly as the window thread's CPU time over the same span (the view
// model's call, the stale-answer check, building the result rows). The sheet's fixed 220 ms pause after the last keystroke is on a manual clock here
// and not part of either figure.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Search/ConversationSessionSearchView.h"
#include "OmbreloApp/Ui/Search/SessionSearchResultsModel.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Store/ConversationSessionSearchService.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "OmbreloCore/Store/WorkSessionFileService.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <time.h>

using namespace ombrelo;

namespace {

const QStringList kSheetQueries{QStringLiteral("budget review"), QStringLiteral("thursday"), QStringLiteral("warehouse inventory"),
                                QStringLiteral("deployment window"), QStringLiteral("contract renewal")};

QString sheetSentence(std::mt19937& random, int characters) {
    static const QStringList words = QStringLiteral(
        "budget review thursday afternoon café planning deployment window customer contract renewal pricing schedule "
        "meeting agenda decision risk owner follow up report quarter forecast hiring onboarding release notes server "
        "migration réunion équipe délai livraison Straße Übergabe termin invoice supplier shipment warehouse inventory")
                                        .split(u' ');
    QString out;
    while (out.size() < characters) out += words[static_cast<qsizetype>(random() % words.size())] + u' ';
    return out.trimmed();
}

// A data folder with this many saved sessions of 40 lines each. Every file is written by the store's
// own import; to make 10,000 sessions in seconds rather than hours, three things differ from a user's
// import: nothing is flushed to disk (the library is a fixture made afresh for each run), the sessions
// are imported in chunks, each into a store of its own on its own thread (so no chunk rewrites an
// index of thousands of sessions per session), and the chunks' session folders are then moved under
// one root whose index the store rebuilds once from the folders. A rename keeps a file's identity, so
// the search texts written beside each session stay fresh.
struct SheetLibrary {
    QTemporaryDir dir;
    double seedSeconds = 0;
    QString dataFolder() const { return dir.path() + QStringLiteral("/Ombrelo"); }
    QString sessionsRoot() const { return dataFolder() + QStringLiteral("/work-sessions"); }
};

class SheetSeedFiles final : public WorkSessionFileService {
public:
    void writeAtomically(const QString& path, const QByteArray& bytes) override { writeUnsynchronized(path, bytes); }
    void flush(const std::vector<const StagedFile*>&, const QStringList&) override {}
};

ConversationWorkSessionSnapshot sheetSession(std::mt19937& random, int n) {
    ConversationSessionRecord r;
    r.id = QUuid::createUuid();
    r.profileID = ConversationProfile::defaultProfileID();
    r.profileNameSnapshot = QStringLiteral("General");
    r.title = sheetSentence(random, 30);
    r.status = ConversationWorkSessionStatus::completed;
    r.sourceLocale = QStringLiteral("en-US");
    r.targetLocale = QStringLiteral("de-DE");
    r.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + n * 3'600'000LL, Qt::UTC);
    r.endedAt = r.startedAt.addSecs(1800);
    r.createdAt = r.startedAt;
    r.updatedAt = *r.endedAt;
    std::vector<ConversationTranscriptEntry> entries;
    for (int i = 0; i < 40; ++i) {
        const QDateTime at = r.startedAt.addSecs(i * 15);
        entries.emplace_back(QUuid::createUuid(), i % 2 ? ConversationParticipant::partner : ConversationParticipant::local, std::nullopt, at,
                             at.addSecs(5), AppLanguage::english(), sheetSentence(random, 110), std::nullopt, std::nullopt,
                             AppLanguage(QStringLiteral("de-DE")), sheetSentence(random, 90), ConversationTranscriptTranslationStatus::completed,
                             true);
    }
    r.transcriptRevision = static_cast<qint64>(entries.size());
    return ConversationWorkSessionSnapshot(r, std::move(entries), std::vector<ConversationSessionMarker>{},
                                           std::vector<ConversationSessionArtifact>{}, std::vector<WorkItem>{},
                                           std::vector<OutcomeReviewRecord>{});
}

SheetLibrary& sheetLibrary(int sessions) {
    static std::map<int, std::unique_ptr<SheetLibrary>> made;
    auto& slot = made[sessions];
    if (slot) return *slot;
    slot = std::make_unique<SheetLibrary>();
    QElapsedTimer seeding;
    seeding.start();
    constexpr int chunkSize = 250;
    const int chunks = (sessions + chunkSize - 1) / chunkSize;
    const auto files = std::make_shared<SheetSeedFiles>();
    const QString staging = slot->dir.path() + QStringLiteral("/staging");
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (int chunk = next++; chunk < chunks && !failed; chunk = next++) {
            try {
                const QString root = staging + QStringLiteral("/%1").arg(chunk);
                ConversationWorkSessionStorage store(root, files,
                                                     ConversationWorkSessionStorage::sharedPublicationReceiptStorage(root + QStringLiteral(".receipts.json")));
                std::mt19937 random(static_cast<unsigned>(sessions * 7919 + chunk));
                std::vector<ConversationWorkSessionSnapshot> batch;
                for (int n = chunk * chunkSize; n < std::min(sessions, (chunk + 1) * chunkSize); ++n) batch.push_back(sheetSession(random, n));
                store.importSessions(batch);
            } catch (const std::exception& e) {
                qWarning("seeding chunk %d failed: %s", chunk, e.what());
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < std::min(chunks, 3); ++t) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
    if (failed) std::abort();

    // Each chunk holds one folder per profile, named by its id, and the session folders in it.
    QDir().mkpath(slot->sessionsRoot());
    QFile::setPermissions(slot->sessionsRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const QString root = staging + QStringLiteral("/%1").arg(chunk);
        for (const QString& profile : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QUuid::fromString(profile).isNull()) continue;
            const QString target = slot->sessionsRoot() + u'/' + profile;
            if (!QFileInfo::exists(target)) {
                QDir().mkpath(target);
                QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            for (const QString& session : QDir(root + u'/' + profile).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!QDir().rename(root + u'/' + profile + u'/' + session, target + u'/' + session)) std::abort();
        }
    }
    QDir(staging).removeRecursively();
    ConversationWorkSessionStorage store(slot->sessionsRoot(), files,
                                         ConversationWorkSessionStorage::sharedPublicationReceiptStorage(slot->dataFolder() + QStringLiteral("/receipts.json")));
    if (static_cast<int>(store.rebuildIndex().size()) != sessions) std::abort();
    slot->seedSeconds = double(seeding.nsecsElapsed()) / 1e9;
    return *slot;
}

double sheetPercentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0;
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

double windowThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void sheetDrain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_SearchSheetKeystrokeToResults(benchmark::State& state) {
    SheetLibrary& library = sheetLibrary(static_cast<int>(state.range(0)));
    auto clock = std::make_shared<ManualClock>();
    ViewModelPlatform platform;
    platform.dataFolder = library.dataFolder();
    platform.clock = clock;
    platform.userDefaults = std::make_shared<InMemoryDefaultsStore>();
    platform.audioHardware = std::make_shared<SimulatedAudioHardware>();
    platform.outputEngine = std::make_shared<ScriptedOutputEngine>();
    platform.speechSynthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
    platform.speechRecognition = std::make_shared<ScriptedSpeechRecognitionEngine>();
    platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
    platform.supportedLanguages = [] { return std::vector<AppLanguage>{AppLanguage::english(), AppLanguage::vietnamese()}; };
    auto viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform));
    while (viewModel->state().library.isConversationSessionArchiveLoading() || viewModel->state().setup.isLanguageCatalogLoading()) sheetDrain();

    StateCell<bool> presented(true);
    auto view = std::make_unique<ConversationSessionSearchView>(
        *viewModel, presented, [](ConversationSessionSearchResult) -> QCoro::Task<bool> { co_return false; },
        SheetEnvironment{InterfaceLanguageManager::shared(), [] {}}, clock);
    view->resize(720, 580);
    view->show();
    sheetDrain();

    ConversationSessionSearchService service(library.sessionsRoot());
    std::vector<double> sheet, alone, own;
    std::size_t rows = 0;
    for (auto _ : state) {
        for (const QString& query : kSheetQueries) {
            view->controller().setQuery(QString());
            sheetDrain();
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = windowThreadCpuMs();
            view->controller().setQuery(query);
            sheetDrain();
            clock->advance(std::chrono::milliseconds(220)); // the fixed pause: only the work around it counts
            while (view->controller().isSearching()) {
                sheetDrain();
                QThread::usleep(200); // waits without spinning, so the window thread's time is the sheet's work
            }
            sheetDrain();
            sheet.push_back(double(timer.nsecsElapsed()) / 1e6);
            own.push_back(windowThreadCpuMs() - cpuBefore);
            rows = static_cast<std::size_t>(view->resultsModel().resultCount());

            QElapsedTimer direct;
            direct.start();
            QCoro::Task<ConversationSessionSearchResponse> searching = service.search(query, 120);
            benchmark::DoNotOptimize(runBlocking(std::move(searching)));
            alone.push_back(double(direct.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["sheet_p50_ms"] = sheetPercentile(sheet, 0.5);
    state.counters["sheet_p95_ms"] = sheetPercentile(sheet, 0.95);
    state.counters["service_p50_ms"] = sheetPercentile(alone, 0.5);
    state.counters["service_p95_ms"] = sheetPercentile(alone, 0.95);
    // The sheet's own work, measured directly: the window thread's CPU time from the keystroke to the
    // rows on show (the search itself runs on the store's queue).
    state.counters["sheet_own_p50_ms"] = sheetPercentile(own, 0.5);
    state.counters["sheet_own_p95_ms"] = sheetPercentile(own, 0.95);
    state.counters["rows_shown"] = double(rows);
    state.counters["fixed_pause_ms"] = 220;
    state.counters["seed_s"] = library.seedSeconds;
    view.reset();
    viewModel.reset();
    ombrelo::workerPool().waitForDone();
    clock->advance(std::chrono::hours(1));
    sheetDrain();
}

} // namespace

BENCHMARK(BM_SearchSheetKeystrokeToResults)->Arg(1000)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
