// Decoding and validating outcomes: a realistic 100 KB answer, and the largest legal bundle whose
// excerpts are built to defeat naive substring search.
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Outcomes/OutcomeResponses.h"
#include "OmbreloCore/Outcomes/WorkOutcomeContractCodec.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

// Pads the number to twelve decimal digits, so id(3) ends in 000000000003. The fixtures use 1 to 3
// for session, request and bundle, 100 upwards for items and 10000 upwards for transcript entries,
// so the ranges never meet.
QUuid id(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }
// A fixed start keeps the fixtures the same from run to run.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC);

// `body` is encoded from `bundle`, so decoding and plain validation work on the same outcome;
// `transcript` is the text its excerpts quote.
struct Fixture {
    std::vector<ConversationTranscriptEntry> transcript;
    QByteArray body; // a create response carrying the outcome
    WorkOutcomeBundle bundle;
};

ConversationTranscriptEntry entry(QUuid entryID, ConversationParticipant speaker, const QDateTime& start, const QDateTime& end,
                                  const QString& text) {
    return ConversationTranscriptEntry(entryID, speaker, std::nullopt, start, end, AppLanguage::english(), text, std::nullopt,
                                       std::nullopt, AppLanguage::vietnamese(), QString(), ConversationTranscriptTranslationStatus::pending,
                                       false);
}

// Copies speaker and times from the entry, so a reference agrees with its source and only the
// excerpt has to be found in the text.
OutcomeEvidenceReference cite(const ConversationTranscriptEntry& e, const QString& excerpt) {
    return OutcomeEvidenceReference(e.id(), e.speaker(), e.startedAt(), e.endedAt(), excerpt);
}

// Takes the request id from the bundle itself, so the envelope and the outcome inside it name the
// same request.
QByteArray responseBody(const WorkOutcomeBundle& bundle) {
    const QJsonObject body{{QStringLiteral("request_id"), Json::uuidString(bundle.requestID)},
                           {QStringLiteral("replayed"), false},
                           {QStringLiteral("outcome"), WorkOutcomeContractCodec::toJson(bundle)}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The session id(1), revision 7 and locale have to agree with the arguments of the validate calls
// below, which spell the locale "en-us".
WorkOutcomeBundle emptyBundle() {
    WorkOutcomeBundle b;
    b.id = id(3);
    b.requestID = id(2);
    b.sessionID = id(1);
    b.sourceTranscriptRevision = 7;
    b.outputLocale = QStringLiteral("en-US");
    b.templateID = ConversationSessionOutputType::meetingNotes;
    b.createdAt = kStart;
    return b;
}

// Built on first use and then kept. Callers fetch it before their timed loop, so construction is
// not measured.
const Fixture& realistic() {
    static const Fixture f = [] {
        Fixture out;
        const QString sentence = QStringLiteral("We agreed that the pilot starts in March and Anna will send the revised budget. ");
        // Entries start 12 seconds apart and last 10, so they never overlap: the second runs from
        // second 12 to 22.
        for (int i = 0; i < 300; ++i)
            out.transcript.push_back(entry(id(10000 + i), i % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                           kStart.addSecs(i * 12), kStart.addSecs(i * 12 + 10), sentence + sentence));
        WorkOutcomeBundle b = emptyBundle();
        b.summary = sentence.repeated(25);
        const auto refs = [&](int item) {
            std::vector<OutcomeEvidenceReference> r;
            // Steps of 31 give each item three different entries: item 0 cites 0, 31 and 62, while
            // item 45 starts at 315 % 300 and cites 15, 46 and 77.
            for (int k = 0; k < 3; ++k) r.push_back(cite(out.transcript[(item * 7 + k * 31) % 300], QStringLiteral("Anna will send the revised budget")));
            return r;
        };
        int n = 100;
        for (int i = 0; i < 15; ++i)
            b.decisions.emplace_back(id(n++), sentence, WorkOutcomeDecisionKind::decision, OutcomeEvidenceStrength::explicit_, refs(i));
        // The offsets 0, 15, 45 and 60 passed to refs() number the 75 items straight through, so
        // no two start at the same entry.
        for (int i = 0; i < 30; ++i)
            b.actionItems.emplace_back(id(n++), sentence, QStringLiteral("Anna"), QStringLiteral("by Friday"),
                                       WorkItemDue{QStringLiteral("2024-03-08"), std::nullopt, QStringLiteral("Europe/Berlin"), WorkItemDuePrecision::dateOnly},
                                       false, true,
                                       OutcomeEvidenceStrength::explicit_, refs(i + 15));
        for (int i = 0; i < 15; ++i)
            b.openQuestions.emplace_back(id(n++), sentence, OutcomeEvidenceStrength::ambiguous, refs(i + 45));
        for (int i = 0; i < 15; ++i) b.risks.emplace_back(id(n++), sentence, OutcomeEvidenceStrength::explicit_, refs(i + 60));
        // The sentence is 80 characters long, so this is 48,000 characters, the largest single
        // part of the body.
        b.renderedDocument = sentence.repeated(600);
        out.bundle = b;
        out.body = responseBody(b);
        return out;
    }();
    return f;
}

// Every limit at its maximum. With `distinct` false every excerpt is "a…ab" searched in "a…ab", the worst
// case for naive search; with `distinct` true every reference quotes its own 500-scalar stretch of a
// two-letter text, so nothing can be shared between references.
Fixture makeLargest(bool distinct) {
        Fixture out;
        std::uint32_t seed = 12345;
        // A small generator with a fixed seed, so the text is the same in every run. It takes bit
        // 16 because the lowest bit of such a generator merely alternates.
        const auto nextBit = [&seed] { seed = seed * 1664525u + 1013904223u; return (seed >> 16) & 1u; };
        for (int i = 0; i < 100; ++i) { // 2,000,000 scalars: the largest transcript a request may carry
            QString text;
            if (distinct) {
                text.reserve(20000);
                for (int k = 0; k < 20000; ++k) text += QChar(nextBit() ? u'a' : u'b');
            } else {
                // The only b stands at the very end, so an excerpt ending in b can match nowhere
                // earlier.
                text = QString(19999, u'a') + u'b';
            }
            out.transcript.push_back(entry(id(10000 + i), ConversationParticipant::local, kStart.addSecs(i * 60),
                                           kStart.addSecs(i * 60 + 50), text));
        }
        int quoted = 0;
        const auto refs = [&](int item) {
            std::vector<OutcomeEvidenceReference> r;
            for (int k = 0; k < 20; ++k) {
                // Twenty steps of 5 modulo 100 reach twenty different entries: item 100 cites 0,
                // 5, 10 and so on up to 95.
                const auto& entry = out.transcript[(item + k * 5) % 100];
                // Starts move on by 89 per reference: 0, 89, 178. The modulus caps them at 19,499,
                // so 500 characters always remain. In the other case the match lies at offset
                // 19,500, and a naive search compares 500 characters at each offset before it,
                // about 9.75 million per reference.
                const QString excerpt = distinct ? entry.originalText().mid((quoted++ * 89) % 19500, 500) : QString(499, u'a') + u'b';
                r.push_back(cite(entry, excerpt));
            }
            return r;
        };
        const QString itemText = QString(4000, u'x');
        WorkOutcomeBundle b = emptyBundle();
        b.summary = QString(20000, u's');
        b.renderedDocument = QString(100000, u'r');
        int n = 100;
        // `n` runs on through all four loops and serves as both id and entry selector. The 1,100
        // items with 20 references each make 22,000 excerpts to check.
        for (int i = 0; i < 200; ++i, ++n)
            b.decisions.emplace_back(id(n), itemText, WorkOutcomeDecisionKind::proposal, OutcomeEvidenceStrength::explicit_, refs(n));
        // These due values carry a date and time in a zone, where the realistic fixture uses a
        // plain date.
        for (int i = 0; i < 500; ++i, ++n)
            b.actionItems.emplace_back(id(n), itemText, QString(200, u'o'), QString(200, u'd'),
                                       WorkItemDue{std::nullopt, kStart, QStringLiteral("America/New_York"), WorkItemDuePrecision::dateTime}, false, false,
                                       OutcomeEvidenceStrength::explicit_, refs(n));
        for (int i = 0; i < 200; ++i, ++n) b.openQuestions.emplace_back(id(n), itemText, OutcomeEvidenceStrength::ambiguous, refs(n));
        for (int i = 0; i < 200; ++i, ++n) b.risks.emplace_back(id(n), itemText, OutcomeEvidenceStrength::explicit_, refs(n));
        out.bundle = b;
        out.body = responseBody(b);
        return out;
}

const Fixture& largest() {
    static const Fixture f = makeLargest(false);
    return f;
}

// Kept apart from largest(), so a run that filters out these benchmarks never builds this fixture.
const Fixture& largestDistinct() {
    static const Fixture f = makeLargest(true);
    return f;
}

void decodeAndValidate(benchmark::State& state, const Fixture& f) {
    // Runs before the loop, so it is not timed.
    WorkOutcomeValidator::validate(f.bundle, f.transcript, id(1), 7, QStringLiteral("en-us")); // the fixture itself is legal
    for (auto _ : state) {
        const CreateOutcomeResponse response = CreateOutcomeResponseContractCodec::decode(f.body);
        // Checks the freshly decoded outcome and not f.bundle, so each pass covers the whole path
        // from bytes to a validated result.
        WorkOutcomeValidator::validate(response.outcome, f.transcript, id(1), 7, QStringLiteral("en-us"));
    }
    state.counters["body_bytes"] = static_cast<double>(f.body.size());
    // Lets the library report throughput: iterations times body size, over the measured time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.body.size());
}

void BM_DecodeAndValidateRealistic(benchmark::State& state) { decodeAndValidate(state, realistic()); }
void BM_DecodeAndValidateLargestAdversarial(benchmark::State& state) { decodeAndValidate(state, largest()); }

void BM_DecodeAndValidateLargestDistinctExcerpts(benchmark::State& state) { decodeAndValidate(state, largestDistinct()); }

// Skips decoding, so the gap to the decoding benchmark on the same fixture is the cost of parsing
// the body.
void BM_ValidateLargestAdversarial(benchmark::State& state) {
    const Fixture& f = largest();
    for (auto _ : state) WorkOutcomeValidator::validate(f.bundle, f.transcript, id(1), 7, QStringLiteral("en-us"));
}

// Set against the run above, this shows what validation costs when the excerpts differ and cannot
// be answered from one repeated search.
void BM_ValidateLargestDistinctExcerpts(benchmark::State& state) {
    const Fixture& f = largestDistinct();
    for (auto _ : state) WorkOutcomeValidator::validate(f.bundle, f.transcript, id(1), 7, QStringLiteral("en-us"));
}

} // namespace

BENCHMARK(BM_DecodeAndValidateRealistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndValidateLargestAdversarial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndValidateLargestDistinctExcerpts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateLargestAdversarial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateLargestDistinctExcerpts)->Unit(benchmark::kMillisecond);
OMBRELO_BENCHMARK_MAIN()
