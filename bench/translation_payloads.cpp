// Encoding one translation request with 20 context turns of 500 characters, and decoding its answer.
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Backend/TranslationWirePayloads.h"

#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

QString phrase(int seed) {
    QString out;
    while (out.size() < 500) out += QStringLiteral("Turn %1 says something worth translating, ").arg(seed);
    // Whole sentences overshoot, so the text is cut to exactly 500 characters: for seed 7 a
    // sentence has 41, twelve give 492, and the thirteenth makes 533 before the cut.
    return out.left(500);
}

ConversationContext twentyTurns() {
    std::vector<ConversationTurn> turns;
    const AppLanguage english(QStringLiteral("en-US"));
    const AppLanguage french(QStringLiteral("fr-FR"));
    for (int i = 0; i < 20; ++i) {
        const bool local = i % 2 == 0;
        // Even turns are local, English to French; odd turns are the partner's, French to English.
        // The seeds i and i + 100 keep the two texts of a turn different, and no text repeats
        // within the conversation.
        turns.push_back({local ? ConversationParticipant::local : ConversationParticipant::partner, local ? english : french,
                         local ? french : english, phrase(i), phrase(i + 100)});
    }
    return ConversationContext(std::move(turns), QStringLiteral("Quarterly planning with the Lyon office"));
}

void BM_EncodeTranslationRequest(benchmark::State& state) {
    const ConversationContext context = twentyTurns();
    const AppLanguage english(QStringLiteral("en-US"));
    const AppLanguage french(QStringLiteral("fr-FR"));
    const std::vector<TranslationGlossaryEntry> glossary{{QStringLiteral("roadmap"), QStringLiteral("feuille de route")}};
    // Made once outside the loop, like the context and the glossary, so random number generation
    // is not part of the time.
    const QUuid id = QUuid::createUuid();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray body = TranslationWire::encodeTranslationRequest(phrase(7), english, french, context, false, true, true,
                                                                          true, false, ReplySuggestionIntent::answerDirectly,
                                                                          ReplySuggestionTone::professional, glossary, id);
        size = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    // Set after the loop, as the size of one body and not a sum over the iterations.
    state.counters["body_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeTranslationRequest);

void BM_DecodeTranslationResponse(benchmark::State& state) {
    static const char* const kTemplate =
        R"json({"translation":"%1","suggestion":{"status":"generated","should_suggest":true,"local_text":"%2","partner_text":"%1",)json"
        R"json("local_language":"English (United States) (en-US)","partner_language":"French (France) (fr-FR)",)json"
        R"json("sources":[{"title":"Source","url":"https://example.com/a"}]}})json";
    // The two-argument arg() fills both places marked %1 with the first phrase and %2 with the
    // second, in one pass. The phrases hold no quotes or backslashes, so they fit into the JSON
    // without escaping.
    const QByteArray body = QString::fromUtf8(kTemplate).arg(phrase(1), phrase(2)).toUtf8();
    for (auto _ : state) {
        const auto response = TranslationWire::decodeTranslationResponse(body);
        // Dereferenced without a check, so the template must keep its suggestion object. The
        // conversion is timed together with the decoding.
        auto suggestion = response.suggestion->replySuggestion();
        benchmark::DoNotOptimize(suggestion);
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_DecodeTranslationResponse);

} // namespace

// Stands outside the unnamed namespace because the macro defines main.
OMBRELO_BENCHMARK_MAIN()
