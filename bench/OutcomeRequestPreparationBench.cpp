// Preparing a new outcome request at the contract's limits: 2,000 turns, 2,000,000 scalars.
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"
#include "OmbreloCore/Outcomes/OutcomePayloadProcessor.h"

#include <QTimeZone>
#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

// Times the stages of preparing an outcome request, singly and as one call, over a shared
// synthetic session. session() creates the record, turns and markers once and keeps them; build()
// makes a fresh request from them. The validation and encoding benchmarks do their preparatory
// work before the loop, so that only the named stage is measured.
QUuid id(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

struct Session {
    ConversationSessionRecord record;
    std::vector<ConversationTranscriptEntry> transcript;
    std::vector<ConversationSessionMarker> markers;
};

const Session& session() {
    static const Session s = [] {
        Session out;
        out.record.id = id(1);
        out.record.title = QStringLiteral("Quarterly planning");
        out.record.objective = QStringLiteral("Agree the roadmap");
        out.record.participantLabel = QStringLiteral("Client team");
        out.record.purpose = ConversationWorkSessionPurpose::clientMeeting;
        out.record.sourceLocale = QStringLiteral("de-DE");
        const QString words = QStringLiteral("Wir liefern die Beta am Freitag, Anna schreibt die Notizen. Grüße 👋 ");
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC);
        for (int i = 0; i < 2000; ++i) {
            QString text;
            while (text.size() < 1000) text += words;
            text = text.left(1000);
            // The emoji takes two UTF-16 units, so a cut by units can leave half of it at the end;
            // replacing that half keeps the text well formed and its length at 1000. The phrase
            // has 69 units, so the present cut falls 34 units into the fifteenth copy, on the A of
            // Anna; the check matters once the phrase or the length changes.
            if (text.back().isHighSurrogate()) text.back() = u'.';
            // Turns start ten seconds apart and last eight, so they are in time order and do not
            // overlap.
            out.transcript.emplace_back(id(10000 + i), i % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                        std::nullopt, start.addSecs(i * 10), start.addSecs(i * 10 + 8), AppLanguage(QStringLiteral("de-DE")),
                                        text, std::nullopt, std::nullopt, AppLanguage::english(), QString(),
                                        ConversationTranscriptTranslationStatus::pending, false);
        }
        // Marks every tenth turn. The last marker points to id 10000 + 199 * 10 = 11990, within
        // the turns' 10000 to 11999; with fewer turns, some markers would refer to none.
        for (int i = 0; i < 200; ++i)
            out.markers.push_back({id(50000 + i), out.record.id, id(10000 + i * 10), ConversationSessionMarkerKind::decision,
                                   QStringLiteral("Marked moment %1").arg(i), start, start});
        return out;
    }();
    return s;
}

CreateOutcomeRequest build() {
    const Session& s = session();
    return CreateOutcomeRequest(id(2), s.record, s.transcript, s.markers, ConversationSessionOutputType::meetingNotes,
                                QStringLiteral("Focus on decisions"), std::nullopt, QTimeZone("Europe/Berlin"));
}

void BM_Build(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build());
}

void BM_Validate(benchmark::State& state) {
    const CreateOutcomeRequest request = build();
    for (auto _ : state) request.validate();
}

void BM_CompactEncode(benchmark::State& state) {
    // Validated before the loop, as the encoder is given the validated type and only encoding is
    // to be timed.
    const auto request = ValidatedCreateOutcomeRequest::validating(build());
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = CreateOutcomeRequestContractCodec::encodeValidated(request, JsonOutputFormatting::compactSortedKeys).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
    // The library expects the total over all passes, hence the multiplication.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_ReceiptEncode(benchmark::State& state) {
    // The receipt is a product of preparing a request, so that whole step runs once here, untimed.
    const auto prepared = OutcomePayloadProcessor::prepareRequestNow(build(), CancellationToken::none());
    for (auto _ : state)
        benchmark::DoNotOptimize(OutcomePayloadProcessor::structuredDataNow(prepared.pendingReceipt, CancellationToken::none()));
}

void BM_PrepareNewRequest(benchmark::State& state) {
    // Fetched first, so creating the session is not timed. The arguments below repeat those in
    // build(); keep the two alike, or the results no longer describe the same request.
    const Session& s = session();
    for (auto _ : state)
        benchmark::DoNotOptimize(OutcomePayloadProcessor::prepareNewRequestNow(
            id(2), s.record, s.transcript, s.markers, ConversationSessionOutputType::meetingNotes, QStringLiteral("Focus on decisions"),
            std::nullopt, QTimeZone("Europe/Berlin"), CancellationToken::none()));
}

} // namespace

BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareNewRequest)->Unit(benchmark::kMillisecond);
OMBRELO_BENCHMARK_MAIN()
