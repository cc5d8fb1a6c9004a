// Exporting and importing a full library: 30 profiles, 30 custom templates and 10,000 saved sessions,
// every fourth with a typed outcome, its completed review and the work items made from it (a library in
// which every session carries all three passes the 64 MiB limit well before 10,000). Each stage of the
// road is timed on the previous stage's output, with its peak resident memory over what the process
// held before, beside the sizes of the archive and the envelope. Baselines in the same run: the JSON
// writer and the strict parser alone, the key derivation alone, and the full scan beside the quick check.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Archive/AppConfigurationArchiveCodec.h"
#include "OmbreloCore/Archive/ArchiveFixtures.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveCodec.h"
#include "OmbreloCore/Archive/EncryptedPortableArchiveEnvelope.h"
#include "OmbreloCore/Foundation/Json.h"
#include "bench/support/ProcessMemory.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace ombrelo;
namespace Archive = ombrelo::test::archive;
using ombrelo::bench::resetPeak;
using ombrelo::bench::statusKiB;

namespace {

constexpr int kProfiles = 30;
constexpr int kTemplates = 30;
constexpr int kSessions = 10'000;
constexpr int kEveryOutcome = 4;
const QString kPassword = QStringLiteral("correct horse battery staple");

struct Library {
    AppConfigurationArchive archive;
    QByteArray bytes;
    QByteArray envelope;

    Library() {
        std::vector<ConversationWorkSessionSnapshot> sessions;
        sessions.reserve(kSessions);
        for (int s = 1; s <= kSessions; ++s) sessions.push_back(s % kEveryOutcome == 0 ? Archive::session(s) : Archive::plainSession(s));
        archive = AppConfigurationArchive(Archive::at(400), Archive::settings(), Archive::profileID(0), Archive::profiles(kProfiles),
                                          std::move(sessions), Archive::templates(kTemplates));
        bytes = AppConfigurationArchiveCodec::encode(archive);
        envelope = EncryptedPortableArchiveCodec::encrypt(bytes, kPassword);
    }
};

Library& library() {
    static Library l;
    return l;
}

// Runs one stage, then reports its peak memory and the sizes it worked on.
template <typename F>
void stage(benchmark::State& state, F&& body) {
    Library& l = library();
    resetPeak();
    const double before = statusKiB("VmRSS");
    for (auto _ : state) body(l);
    state.counters["peak_over_start_MiB"] = (statusKiB("VmHWM") - before) / 1024.0;
    state.counters["archive_MiB"] = static_cast<double>(l.bytes.size()) / (1024.0 * 1024.0);
    state.counters["envelope_MiB"] = static_cast<double>(l.envelope.size()) / (1024.0 * 1024.0);
}

void BM_Encode(benchmark::State& state) {
    stage(state, [](Library& l) { benchmark::DoNotOptimize(AppConfigurationArchiveCodec::encode(l.archive)); });
}

void BM_Baseline_JsonWriteOnly(benchmark::State& state) {
    const QJsonDocument document(library().archive.toJson());
    stage(state, [&](Library&) { benchmark::DoNotOptimize(document.toJson(QJsonDocument::Indented)); });
}

void BM_Seal(benchmark::State& state) {
    stage(state, [](Library& l) { benchmark::DoNotOptimize(EncryptedPortableArchiveCodec::encrypt(l.bytes, kPassword)); });
}

void BM_Baseline_KeyDerivationOnly(benchmark::State& state) {
    stage(state, [](Library&) {
        ArchiveCrypto::Key key{};
        const QByteArray password = kPassword.toUtf8();
        benchmark::DoNotOptimize(ArchiveCrypto::pbkdf2HmacSha256(password, QByteArray(16, 's'),
                                                                 EncryptedPortableArchiveCodec::defaultKeyDerivationIterations, key));
    });
}

void BM_QuickCheck(benchmark::State& state) {
    stage(state, [](Library& l) { benchmark::DoNotOptimize(EncryptedPortableArchiveCodec::isEncryptedEnvelope(l.envelope)); });
}

void BM_FullScan(benchmark::State& state) {
    stage(state, [](Library& l) {
        benchmark::DoNotOptimize(EncryptedPortableArchiveEnvelopePreflightParser(l.envelope).inspect(false).isRecognizedKind);
    });
}

void BM_Open(benchmark::State& state) {
    stage(state, [](Library& l) { benchmark::DoNotOptimize(EncryptedPortableArchiveCodec::decrypt(l.envelope, kPassword)); });
}

void BM_Decode(benchmark::State& state) {
    stage(state, [](Library& l) { benchmark::DoNotOptimize(AppConfigurationArchiveCodec::decode(l.bytes)); });
}

void BM_Baseline_StrictParseOnly(benchmark::State& state) {
    stage(state, [](Library& l) { benchmark::DoNotOptimize(Json::parseStrict(l.bytes, l.bytes.size())); });
}

void BM_Validate(benchmark::State& state) {
    stage(state, [](Library& l) { l.archive.validateForTransfer(); });
}

void BM_ConvertBack(benchmark::State& state) {
    stage(state, [](Library& l) {
        benchmark::DoNotOptimize(l.archive.conversationProfileLibrary());
        benchmark::DoNotOptimize(l.archive.conversationSessionSnapshots());
        benchmark::DoNotOptimize(l.archive.outcomeTemplateLibrary());
    });
}

} // namespace

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Baseline_JsonWriteOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Seal)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Baseline_KeyDerivationOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Baseline_StrictParseOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ConvertBack)->Unit(benchmark::kMillisecond)->MinTime(3.0);

OMBRELO_BENCHMARK_MAIN()
