// Translation round trips against dev-backend on loopback, and the client's own cost per call:
// the whole call minus the server's handling time (its X-Dev-Backend-Handling-Micros header).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Backend/ServerTranslationService.h"
#include "OmbreloCore/Backend/TranslationWirePayloads.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "Platform/Http/QtHttpTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

// Owns the dev-backend process for the whole run. Passing port 0 asks for any free port, so the
// real number has to be read back from the program's output. While the port field is still 0, the
// benchmark treats the server as not started.
struct Backend {
    QProcess process;
    int port = 0;
    Backend() {
        process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/dev-backend"));
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
        process.start();
        // Takes the digits after a colon at the very end of the output, with trailing white space
        // allowed: text ending in ":40123" gives port 40123. The output is gathered across reads
        // because the line may arrive in pieces.
        static const QRegularExpression listening(QStringLiteral(":(\\d+)\\s*$"));
        QByteArray output;
        while (port == 0 && process.waitForReadyRead(5000)) {
            output += process.readAllStandardOutput();
            if (auto match = listening.match(QString::fromUtf8(output)); match.hasMatch()) port = match.captured(1).toInt();
        }
    }
    ~Backend() {
        process.terminate();
        process.waitForFinished(5000);
    }
    ServerConfiguration configuration() const { return ServerConfiguration(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))); }
};

Backend& backend() {
    // Built at the first call, which has to come after main creates the QCoreApplication, because
    // the constructor asks it for the program's folder. Repeated runs of the benchmark body share
    // this one process.
    static Backend instance;
    return instance;
}

const AppLanguage kEnglish(QStringLiteral("en-US"));
const AppLanguage kFrench(QStringLiteral("fr-FR"));

void BM_TranslationRoundTrip(benchmark::State& state) {
    if (backend().port == 0) {
        state.SkipWithError("dev-backend did not start");
        return;
    }
    auto transport = std::make_shared<QtHttpTransport>();
    ServerTranslationService service(backend().configuration(), QStringLiteral("bench-token"), transport);
    // The server's own handling time, read from raw exchanges of the same request.
    HttpRequest raw;
    raw.method = "POST";
    raw.url = backend().configuration().url({QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("translations")});
    raw.setHeader("Authorization", "Bearer bench-token");
    raw.setHeader("Content-Type", "application/json");
    raw.body = TranslationWire::encodeTranslationRequest(QStringLiteral("Good morning, how are you?"), kEnglish, kFrench,
                                                         ConversationContext::empty(), false, false, false, false, false,
                                                         ReplySuggestionIntent::answerDirectly, ReplySuggestionTone::professional,
                                                         {}, QUuid::createUuid());
    double serverMicros = 0;
    double rawMicros = 0;
    constexpr int kSamples = 200;
    QElapsedTimer rawTimer;
    rawTimer.start();
    for (int i = 0; i < kSamples; ++i) {
        const HttpResponse response = runBlocking(transport->send(raw, CancellationToken::none()));
        // A response without the header adds zero, which lowers the mean and so raises
        // client_overhead_us.
        serverMicros += response.header("X-Dev-Backend-Handling-Micros").value_or("0").toDouble();
    }
    // Mean wall time of one raw exchange in microseconds: 100 ms for all samples is 100,000,000
    // ns, / 1000 / 200 = 500.
    rawMicros = static_cast<double>(rawTimer.nsecsElapsed()) / 1000.0 / kSamples;
    serverMicros /= kSamples;

    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        auto result = runBlocking(service.translate(QStringLiteral("Good morning, how are you?"), kEnglish, kFrench));
        benchmark::DoNotOptimize(result);
    }
    const double perCallMicros = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / static_cast<double>(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["call_us"] = perCallMicros;
    state.counters["server_handling_us"] = serverMicros;
    // Both terms are means, taken from different requests: 700 us per call less 150 us of handling
    // leaves 550 us, which still contains the loopback transfer. raw_exchange_us is the figure to
    // set beside call_us, since it times the same kind of request without the service around it.
    state.counters["client_overhead_us"] = perCallMicros - serverMicros;
    state.counters["raw_exchange_us"] = rawMicros;
}
// Real time, because the call waits for another process and this process's CPU time would leave
// that wait out.
BENCHMARK(BM_TranslationRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
