// The settings page's export and import of 1,000 and 5,000 saved sessions, end to end through the
// transfer (build, seal, write the file; read, open, validate, apply to a host in memory), each beside
// the archive core alone on the same library in the same run (build, encode and seal; open, decode
// and convert), so the figures show what the transfer adds to the core.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"
#include "OmbreloCore/Archive/AppConfigurationArchive.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"
#include "OmbreloApp/DataTransfer/DataTransferFakes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

namespace Archive = ombrelo::test::archive;
// Seals and opens alike, so an import can read what an export in the same run wrote.
const QString kBenchPassword = QStringLiteral("correct horse battery staple");

// Joins a real ConfigurationTransfer to a scripted host, save panel and dialogs, so it runs
// without a user. The folder is declared first and therefore destroyed last, after the transfer
// that used its file.
struct TransferBench {
    QTemporaryDir folder;
    std::shared_ptr<ombrelo::test::FakeDataTransferHost> host = std::make_shared<ombrelo::test::FakeDataTransferHost>();
    std::shared_ptr<ombrelo::ScriptedSavePanel> panel = std::make_shared<ombrelo::ScriptedSavePanel>();
    std::shared_ptr<ombrelo::test::ScriptedDataTransferDialogs> dialogs = std::make_shared<ombrelo::test::ScriptedDataTransferDialogs>();
    std::unique_ptr<ombrelo::ConfigurationTransfer> transfer;
    QString file;

    // Only the number of sessions varies; the 30 profiles stay fixed, and front() relies on there
    // being at least one.
    explicit TransferBench(int sessions) {
        host->live.profiles = Archive::profiles(30);
        host->live.activeProfileID = host->live.profiles.front().id;
        host->savedSessions = Archive::sessions(sessions);
        ombrelo::ConfigurationTransfer::Dependencies deps;
        deps.host = host;
        deps.panel = panel;
        deps.dialogs = dialogs;
        // The dependencies are moved in, but the bench keeps its own shared pointers and can go on
        // scripting the fakes between runs.
        transfer = std::make_unique<ombrelo::ConfigurationTransfer>(std::move(deps));
        file = folder.filePath(QStringLiteral("export.json"));
        // Saving and opening are answered with the same path, which is how importOnce() finds the
        // file exportOnce() wrote.
        panel->answer = file;
        panel->openAnswer = file;
    }
    bool exportOnce() {
        // Exporting supplies the password twice, as entry and confirmation. The list is assigned
        // afresh, so nothing left from an earlier run matters.
        dialogs->passwords = {ombrelo::ArchivePasswordEntry{kBenchPassword, kBenchPassword}};
        return ombrelo::runBlocking(transfer->exportAppConfiguration(QStringLiteral("en"), true, true, Archive::templates(30)));
    }
    bool importOnce() {
        // Opening an archive needs no confirmation, so the second field stays empty.
        dialogs->passwords = {ombrelo::ArchivePasswordEntry{kBenchPassword, QString()}};
        // Empties the store so that every import starts from the same state and not on top of the
        // previous one's sessions.
        host->sessionStore.clear();
        return ombrelo::runBlocking(transfer->importAppConfiguration(Archive::templates(1))).has_value();
    }
};

// Reads the size from disk after the timed loop, so it adds nothing to the measurement.
void reportSize(benchmark::State& state, const QString& file) {
    state.counters["file_MiB"] = static_cast<double>(QFile(file).size()) / (1024.0 * 1024.0);
}

void BM_ExportThroughTransfer(benchmark::State& state) {
    TransferBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!bench.exportOnce()) state.SkipWithError(bench.host->message.toUtf8().constData());
    reportSize(state, bench.file);
}

// Uses the bench only for its profiles and sessions. The archive is built inside the loop because
// building it is part of the work being compared.
void BM_Baseline_ExportCoreOnly(benchmark::State& state) {
    TransferBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ombrelo::AppConfigurationArchive archive(Archive::at(400), Archive::settings(), bench.host->live.activeProfileID, bench.host->live.profiles,
                                                       bench.host->savedSessions, Archive::templates(30));
        benchmark::DoNotOptimize(ombrelo::EncryptedPortableArchiveCodec::encrypt(ombrelo::AppConfigurationArchiveCodec::encode(archive), kBenchPassword));
    }
}

void BM_ImportThroughTransfer(benchmark::State& state) {
    TransferBench bench(static_cast<int>(state.range(0)));
    // The file is made once, outside the timing. An error set before the loop keeps its body from
    // running.
    if (!bench.exportOnce()) state.SkipWithError("export failed");
    for (auto _ : state)
        if (!bench.importOnce()) state.SkipWithError(bench.host->message.toUtf8().constData());
    reportSize(state, bench.file);
}

void BM_Baseline_ImportCoreOnly(benchmark::State& state) {
    TransferBench bench(static_cast<int>(state.range(0)));
    if (!bench.exportOnce()) state.SkipWithError("export failed");
    QFile file(bench.file);
    file.open(QIODevice::ReadOnly);
    // Read into memory before timing starts, so this baseline covers opening, decoding and
    // converting but no disk access.
    const QByteArray sealed = file.readAll();
    for (auto _ : state) {
        const ombrelo::AppConfigurationArchive archive =
            ombrelo::AppConfigurationArchiveCodec::decode(ombrelo::EncryptedPortableArchiveCodec::decrypt(sealed, kBenchPassword));
        // The three conversions are passed to DoNotOptimize so that the compiler cannot drop them
        // as unused.
        benchmark::DoNotOptimize(archive.conversationProfileLibrary());
        benchmark::DoNotOptimize(archive.conversationSessionSnapshots());
        benchmark::DoNotOptimize(archive.outcomeTemplateLibrary());
    }
}

} // namespace

// Each Arg is the number of sessions, read back through state.range(0); comparing 1000 with 5000
// shows how the cost grows.
BENCHMARK(BM_ExportThroughTransfer)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Baseline_ExportCoreOnly)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportThroughTransfer)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Baseline_ImportCoreOnly)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    // The application object exists before the first benchmark and outlives the last one, as Qt
    // code that relies on an event loop requires.
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
