// The helper link over the real socket: claim and release round trips with the real helper
// program on a private PulseAudio server, while a calling application records from "OmbriAI Mic"
// (so each claim stops a running pass-through and each release starts it again), and the time
// from sending a claim until the helper's stream into the microphone feed is gone. The baseline
// is a ping over the same connection: the channel's own cost.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/AudioRouting/HelperProcessFixture.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Foundation/FoundationBackends.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Nearest-rank percentile on a sorted copy, so the caller's samples keep their order. For 100
// values, 0.5 gives index 0.5 * 99 + 0.5 = 50 and 0.99 gives 98, the second largest. No samples
// gives 0, which in the counters looks the same as a measured zero.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Runs one helper call to its end, with a five-second limit handed to the client, and gives its
// yes or no.
bool call(BackgroundAudioHelperClient& client, const QString& name, const BackgroundAudioHelperClient::CallBody& body) {
    return test::run(client.callHelper(name, 5s, body));
}

} // namespace

static void BM_HelperClaimReleaseRoundTrip(benchmark::State& state) {
    // Checked before anything is started, so a machine without these programs reports a skip with
    // its reason.
    if (!test::PulseAudioServer::isInstalled() || !QFile::exists(test::HelperProcess::executable())) {
        state.SkipWithError("pulseaudio or the helper program is missing");
        return;
    }
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    if (!server.isRunning() || !server.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")) ||
        !server.addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")) || !server.virtualAudio(QStringLiteral("up"))) {
        state.SkipWithError("the private server did not start");
        return;
    }
    test::HelperProcess helper(server);
    QProcess callingApp;
    callingApp.setProcessEnvironment(server.environment());
    // The recording keeps the virtual microphone in use for the whole run, its samples thrown
    // away. The wait below needs it: the outgoing pass-through has to be running before the first
    // claim.
    callingApp.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("/dev/null")});
    if (!helper.waitFor(QStringLiteral("outgoing_running=true"), 30s)) {
        state.SkipWithError("the helper did not start its pass-through");
        return;
    }
    // Watches the helper's stream into the feed from the outside.
    PulseAudioHardware observer(server.serverAddress());
    const auto feed = observer.translateUIDToDevice(VirtualAudioDriver::microphoneFeedUID, kSoundServerObject);
    if (!feed) {
        state.SkipWithError("no feed device");
        return;
    }
    // One clock for the loop and the listener, so a stop noted in the callback can be subtracted
    // from a claim's start directly.
    QElapsedTimer clock;
    clock.start();
    // Nanoseconds on that clock, or -1 while no stop has been seen since the last reset. Atomic,
    // so the callback may write it from another thread than the one polling it.
    std::atomic<qint64> stoppedAt{-1};
    const auto listener = observer.addRunningStateListener(*feed, [&] {
        if (observer.isRunningSomewhere(*feed) == false) stoppedAt = clock.nsecsElapsed();
    });

    BackgroundAudioHelperClient client(test::integrationClientDependencies(roots.path()));
    // The three calls share one shape, a request that takes a yes-or-no reply, so call() can run
    // them all.
    const BackgroundAudioHelperClient::CallBody ping = [](BackgroundAudioHelperProtocol& p, HelperBoolReply r) { p.ping(std::move(r)); };
    const BackgroundAudioHelperClient::CallBody claim = [](BackgroundAudioHelperProtocol& p, HelperBoolReply r) { p.claimAudioOwnership(std::move(r)); };
    const BackgroundAudioHelperClient::CallBody release = [](BackgroundAudioHelperProtocol& p, HelperBoolReply r) {
        p.releaseAudioOwnership(std::nullopt, std::nullopt, false, true, std::move(r));
    };
    std::vector<double> pings, claims, releases, stops;
    int failures = 0;
    for (auto _ : state) {
        qint64 t0 = clock.nsecsElapsed();
        // A failed call adds one here and its duration still enters the samples, so the
        // percentiles are best read together with failed_calls.
        failures += !call(client, QStringLiteral("ping"), ping);
        pings.push_back(double(clock.nsecsElapsed() - t0) / 1e6);

        // The previous release has to bring the stream back first, since a claim can only be timed
        // to a stop if something is running. The limit keeps a stream that does not return from
        // hanging the run.
        test::waitUntil([&] { return observer.isRunningSomewhere(*feed) == true; }, 5s);
        // Reset after the stream is seen running and before the claim is sent, so that a stop from
        // the round before is not taken for this one.
        stoppedAt = -1;
        t0 = clock.nsecsElapsed();
        failures += !call(client, QStringLiteral("foreground_claim"), claim);
        const qint64 t1 = clock.nsecsElapsed();
        test::waitUntil([&] { return stoppedAt >= 0; }, 5s);
        // The stream may stop before or after the claim's reply arrives, hence its own timestamp.
        // A stop not seen within five seconds adds no sample, so this list can be shorter than the
        // others.
        if (stoppedAt >= 0) stops.push_back(double(stoppedAt - t0) / 1e6);
        failures += !call(client, QStringLiteral("handoff_release"), release);
        const qint64 t2 = clock.nsecsElapsed();
        claims.push_back(double(t1 - t0) / 1e6);
        releases.push_back(double(t2 - t1) / 1e6);
        // The reported iteration runs from sending the claim to the release's reply. The ping and
        // the wait for the stream to return are outside it.
        state.SetIterationTime(double(t2 - t0) / 1e9);
    }
    // The callback refers to the clock, the observer and the timestamp on this stack, so it is
    // taken off before they go.
    observer.removeListener(listener);
    state.counters["ping_p50_ms"] = percentile(pings, 0.5);
    state.counters["ping_p99_ms"] = percentile(pings, 0.99);
    state.counters["claim_p50_ms"] = percentile(claims, 0.5);
    state.counters["claim_p99_ms"] = percentile(claims, 0.99);
    state.counters["release_p50_ms"] = percentile(releases, 0.5);
    state.counters["release_p99_ms"] = percentile(releases, 0.99);
    state.counters["claim_to_routes_stopped_p50_ms"] = percentile(stops, 0.5);
    state.counters["claim_to_routes_stopped_p99_ms"] = percentile(stops, 0.99);
    state.counters["failed_calls"] = failures;
    // The recorder would run without end on its own. It is waited for so that it is gone before
    // its server is.
    callingApp.kill();
    callingApp.waitForFinished();
}
// Manual time makes the library use the span set in the loop in place of its own measurement of
// the whole body.
BENCHMARK(BM_HelperClaimReleaseRoundTrip)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Comes before the benchmarks, because the client is constructed inside one of them.
    FoundationBackends::install(); // the defaults that hold the client's registration token
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
