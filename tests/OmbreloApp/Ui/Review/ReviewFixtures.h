/*
 * Builds ready-made review data for UI tests: an outcome bundle, a review record that points back
 * at it, and an installed English interface language. Evidence, bundle and review take their times
 * from one fixed moment, while most ids are random on each call. A test therefore has to make the
 * bundle first, pass that same object to openReview, and take item ids from it rather than from a
 * second bundle.
 */
#pragma once

#include "../../Localization/LocalizationFixture.h"

#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QDateTime>
#include <QUuid>

namespace ombrelo::test {

// Fixed and in UTC, so expected times do not depend on the machine's clock or time zone.
inline const QDateTime kReviewNow = QDateTime(QDate(2025, 3, 3), QTime(10, 0), Qt::UTC);

// Each piece of evidence lasts five seconds: minute 1 runs from 10:01:00 to 10:01:05.
inline OutcomeEvidenceReference evidenceAt(int minute, const QString& excerpt) {
    const QDateTime start = kReviewNow.addSecs(minute * 60);
    return OutcomeEvidenceReference(QUuid::createUuid(), ConversationParticipant::partner, start, start.addSecs(5), excerpt);
}

// The text serves twice, as the action and as the excerpt of its only evidence. That evidence is
// at minute 1 for every candidate, so times cannot tell two candidates apart.
inline WorkOutcomeActionCandidate actionCandidate(const QString& text, std::optional<QString> owner = std::nullopt,
                                                  OutcomeEvidenceStrength strength = OutcomeEvidenceStrength::explicit_,
                                                  bool needsOwner = false, bool needsDue = false) {
    return WorkOutcomeActionCandidate(QUuid::createUuid(), text, owner, std::nullopt, {}, needsOwner, needsDue, strength, {evidenceAt(1, text)});
}

// A bundle with one of everything: a decision, a proposal, a clear action, an action with an owner,
// an ambiguous open question and a risk.
inline WorkOutcomeBundle sampleBundle() {
    // Only the first decision carries evidence; the proposal, the question and the risk have empty
    // evidence lists, so both cases occur in one bundle.
    std::vector<WorkOutcomeDecision> decisions{
        WorkOutcomeDecision(QUuid::createUuid(), QStringLiteral("Ship on Friday"), WorkOutcomeDecisionKind::decision,
                            OutcomeEvidenceStrength::explicit_, {evidenceAt(0, QStringLiteral("we ship Friday"))}),
        WorkOutcomeDecision(QUuid::createUuid(), QStringLiteral("Maybe add a beta"), WorkOutcomeDecisionKind::proposal,
                            OutcomeEvidenceStrength::explicit_, {})};
    std::vector<WorkOutcomeActionCandidate> actions{actionCandidate(QStringLiteral("Send the contract")),
                                                    actionCandidate(QStringLiteral("Book the room"), QStringLiteral("Ana"))};
    std::vector<WorkOutcomeEvidenceItem> questions{
        WorkOutcomeEvidenceItem(QUuid::createUuid(), QStringLiteral("Who pays travel?"), OutcomeEvidenceStrength::ambiguous, {})};
    std::vector<WorkOutcomeEvidenceItem> risks{
        WorkOutcomeEvidenceItem(QUuid::createUuid(), QStringLiteral("Supplier may be late"), OutcomeEvidenceStrength::explicit_, {})};
    return WorkOutcomeBundle(1, QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), 3, std::nullopt, QStringLiteral("en-US"),
                             ConversationSessionOutputType::conciseSummary, QStringLiteral("We agreed to ship."), decisions, actions, questions,
                             risks, QString(), kReviewNow);
}

// An in-progress review of the bundle with no item decided.
inline OutcomeReviewRecord openReview(const WorkOutcomeBundle& bundle, std::vector<OutcomeItemReview> items = {},
                                      OutcomeItemReviewResolution summary = OutcomeItemReviewResolution::needsReview,
                                      OutcomeReviewStatus status = OutcomeReviewStatus::inProgress) {
    // The last argument is set only for a completed review. Status, summary and items are not
    // checked against each other here, so a caller asking for a completed review must pass
    // matching resolutions itself.
    return OutcomeReviewRecord(QUuid::createUuid(), OutcomeReviewRecord::currentSchemaVersion, bundle.id, bundle.sessionID,
                               bundle.sourceTranscriptRevision, status, OutcomeSummaryReview(summary, std::nullopt, kReviewNow), std::move(items),
                               kReviewNow, kReviewNow, status == OutcomeReviewStatus::completed ? std::optional(kReviewNow) : std::nullopt);
}

// The id must be that of an item in the reviewed bundle for the entry to refer to anything in it.
inline OutcomeItemReview resolved(const QUuid& id, OutcomeItemReviewResolution resolution = OutcomeItemReviewResolution::confirmed) {
    return OutcomeItemReview(id, resolution, std::nullopt, std::nullopt, std::nullopt, {}, kReviewNow);
}

// An English interface language over the test's own (empty) tables, installed as the shared one.
struct EnglishInterface {
    EnglishInterface() {
        tables.writeTable(QStringLiteral("en"), "\"Cancel\" = \"Cancel\";\n");
        auto made = tables.makeManager();
        made->select(InterfaceLanguage::english);
        // Taken before the move below, which leaves the local pointer empty.
        manager = made.get();
        scope = std::make_unique<SharedManagerScope>(std::move(made));
    }
    // Members are destroyed in reverse order, so the scope goes first and the tables outlive it.
    LocalizationFixture tables;
    // Does not own the manager, which was handed over to the scope.
    InterfaceLanguageManager* manager = nullptr;
    std::unique_ptr<SharedManagerScope> scope;
};

} // namespace ombrelo::test
