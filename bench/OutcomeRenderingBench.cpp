// Rendering the largest legal outcome (200 decisions, 500 actions, 200 questions, 200 risks, every
// text at its bound) to each of the five forms, beside a baseline of converting the Markdown
// document to UTF-8 once: the least any writer of that many bytes does.
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Outcomes/LocalOutcomeRenderer.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

// Times five renderings of one very large outcome, with a UTF-8 conversion of its Markdown as the
// yardstick. largest() builds the bundle, its review and its work items once, on first use, and
// the benchmarks share that constant fixture. Each benchmark hands run() a callable that yields a
// QString; run() fetches the fixture before its loop, so building it stays out of the measured
// time. Ids are small numbers padded to twelve decimal digits, the same in every run.
QUuid id(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC);

// Text at its bound in scalars, with Markdown syntax, line breaks and accents to escape and fold.
QString boundedText(int n, qsizetype scalars) {
    const QString piece = QStringLiteral("#%1 *owner* [draft] \u00FCber <Budget>, Q&A; line\n").arg(n % 10);
    // The extra copy makes up for the division rounding down. The piece is 44 characters long, so
    // 4000 gives 90 + 1 copies, 4004 characters, cut to exactly 4000. QString counts UTF-16 units,
    // which equal scalars here only because the piece holds no character that needs a surrogate
    // pair.
    return piece.repeated(scalars / piece.size() + 1).left(scalars);
}

struct Fixture {
    WorkOutcomeBundle bundle;
    OutcomeReviewRecord review;
    std::vector<WorkItem> workItems;
};

const Fixture& largest() {
    static const Fixture f = [] {
        Fixture out;
        WorkOutcomeBundle& b = out.bundle;
        b.id = id(3);
        b.requestID = id(2);
        b.sessionID = id(1);
        b.sourceTranscriptRevision = 1;
        b.summary = boundedText(0, WorkOutcomeBundle::maximumSummaryScalarCount);
        // One counter runs through all four lists, so no two items share an id: decisions take 100
        // to 299, actions 300 to 799, questions 800 to 999 and risks 1000 to 1199, clear of the
        // work items from 100,000 up.
        int n = 100;
        for (int i = 0; i < WorkOutcomeBundle::maximumDecisionCount; ++i)
            b.decisions.emplace_back(id(n++), boundedText(i, 4000), WorkOutcomeDecisionKind::decision, OutcomeEvidenceStrength::explicit_,
                                     std::vector<OutcomeEvidenceReference>{});
        for (int i = 0; i < WorkOutcomeBundle::maximumActionItemCount; ++i)
            b.actionItems.emplace_back(id(n++), boundedText(i, 4000), QStringLiteral("Owner %1").arg(i), QStringLiteral("next week"),
                                       WorkItemDue{}, false, false,
                                       OutcomeEvidenceStrength::explicit_, std::vector<OutcomeEvidenceReference>{});
        for (int i = 0; i < WorkOutcomeBundle::maximumOpenQuestionCount; ++i)
            b.openQuestions.emplace_back(id(n++), boundedText(i, 4000), OutcomeEvidenceStrength::explicit_, std::vector<OutcomeEvidenceReference>{});
        for (int i = 0; i < WorkOutcomeBundle::maximumRiskCount; ++i)
            b.risks.emplace_back(id(n++), boundedText(i, 4000), OutcomeEvidenceStrength::explicit_, std::vector<OutcomeEvidenceReference>{});

        // Must follow the filling of the lists, because the review is made from the bundle as it
        // stands at this call.
        out.review = OutcomeReviewRecord::initial(b, kStart);
        for (auto& r : out.review.itemReviews) r.resolution = OutcomeItemReviewResolution::confirmed;
        out.review.status = OutcomeReviewStatus::completed;
        out.review.completedAt = kStart;

        for (int i = 0; i < static_cast<int>(b.actionItems.size()); ++i) {
            const auto& c = b.actionItems[static_cast<std::size_t>(i)];
            // Each work item carries the ids of its session, bundle and action and repeats the
            // action's text. Due dates step by a day, so the last of 500 falls 499 days after the
            // start.
            out.workItems.emplace_back(WorkItem::currentSchemaVersion, id(100'000 + i), b.sessionID, b.id, c.id, c.text,
                                       WorkItemOwnerKind::participant, QStringLiteral("Zo\u00EB %1").arg(i),
                                       WorkItemDue{std::nullopt, kStart.addDays(i), QStringLiteral("Europe/Berlin"), WorkItemDuePrecision::dateTime},
                                       WorkItemStatus::open, WorkItemReviewState::confirmed, std::nullopt, std::nullopt,
                                       std::vector<OutcomeEvidenceReference>{}, kStart, kStart);
        }
        return out;
    }();
    return f;
}

template <typename Render>
void run(benchmark::State& state, Render render) {
    const Fixture& f = largest();
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = render(f);
        // Counts UTF-16 units, not bytes; the last pass's value is the one reported.
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["output_chars"] = static_cast<double>(size);
}

void BM_Baseline_Utf8OfMarkdown(benchmark::State& state) {
    // Rendered ahead of run(), so rendering is not timed. The lambda decodes the bytes again
    // because run() needs a QString, which puts both directions in the measured time.
    const QString document = LocalOutcomeRenderer::markdown(largest().bundle, largest().review, &largest().workItems);
    run(state, [&](const Fixture&) { return QString::fromUtf8(document.toUtf8()); });
}
void BM_Markdown(benchmark::State& state) {
    run(state, [](const Fixture& f) { return LocalOutcomeRenderer::markdown(f.bundle, f.review, &f.workItems); });
}
void BM_PlainText(benchmark::State& state) {
    run(state, [](const Fixture& f) { return LocalOutcomeRenderer::plainText(f.bundle, f.review, &f.workItems); });
}
void BM_ActionCSV(benchmark::State& state) {
    run(state, [](const Fixture& f) { return LocalOutcomeRenderer::actionCSV(f.workItems); });
}
void BM_Calendar(benchmark::State& state) {
    // The fixed time, in place of the clock, keeps the input identical on each pass.
    run(state, [](const Fixture& f) { return LocalOutcomeRenderer::calendar(f.workItems, kStart); });
}
void BM_EmailMessage(benchmark::State& state) {
    run(state, [](const Fixture& f) {
        return LocalOutcomeRenderer::emailMessage(f.bundle, f.review, &f.workItems, QStringLiteral("Nachbereitung \u00FCber das Budget"));
    });
}

} // namespace

BENCHMARK(BM_Baseline_Utf8OfMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Markdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calendar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmailMessage)->Unit(benchmark::kMillisecond);
OMBRELO_BENCHMARK_MAIN()
