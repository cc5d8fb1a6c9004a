// The glossary lookup that runs for every translated phrase: 50 vocabulary entries against an
// 800-character phrase.
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Model/ConversationProfile.h"

#include <benchmark/benchmark.h>

using namespace ombrelo;

static void GlossaryMatch(benchmark::State& state) {
    ConversationProfile profile;
    profile.sourceLanguage = AppLanguage(QStringLiteral("en-US"));
    profile.targetLanguage = AppLanguage(QStringLiteral("de-DE"));
    for (int i = 0; i < 50; ++i)
        profile.vocabulary.push_back({QUuid::createUuid(), QStringLiteral("Términ %1").arg(i), QStringLiteral("Begriff %1").arg(i)});
    QString phrase;
    // Fifteen pieces reach 808 characters and are cut to 800. Their numbers run from 0 to 98 in
    // steps of seven, and eight of them, 0 to 49, are also numbers in the vocabulary. The phrase
    // spells the term in lower case without the accent, so the lookup meets a different spelling
    // from the stored one.
    for (int i = 0; phrase.size() < 800; ++i) phrase += QStringLiteral("we discussed the termin %1 and the quarterly numbers, ").arg(i * 7);
    phrase.truncate(800);

    std::size_t found = 0;
    for (auto _ : state) {
        const auto glossary = profile.translationGlossary(phrase, profile.sourceLanguage, profile.targetLanguage, 8);
        found = glossary.size();
        benchmark::DoNotOptimize(found);
    }
    // The number of pairs from the last lookup, a check that the timed work found something.
    state.counters["pairs"] = static_cast<double>(found);
}
BENCHMARK(GlossaryMatch);

OMBRELO_BENCHMARK_MAIN()
