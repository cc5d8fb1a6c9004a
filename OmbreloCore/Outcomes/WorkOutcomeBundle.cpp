/*
 * Gives the outcome types their wire names, their size limits and their transcript check. The full
 * constructors fit input to the limits instead of rejecting it: texts are cut by scalars and lists
 * keep their first entries. Limits apply from the inside out, because references and items are
 * already cut by their own constructors before the bundle shortens its lists. The converters to
 * and from wire strings must stay in step, as must the revision clamp in the bundle's constructor
 * and in matchesTranscript.
 */
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/OutcomeContractSupport.h"

namespace ombrelo {

using OutcomeContractSupport::bounded;

QString toWire(OutcomeEvidenceStrength strength) {
    switch (strength) {
    case OutcomeEvidenceStrength::explicit_: return QStringLiteral("explicit");
    case OutcomeEvidenceStrength::ambiguous: return QStringLiteral("ambiguous");
    case OutcomeEvidenceStrength::unsupported: return QStringLiteral("unsupported");
    }
    // Reached only by a value outside the enumerators; the null string it returns is not accepted
    // by outcomeEvidenceStrengthFromWire.
    return {};
}

// The match is exact and case-sensitive, so "Explicit" or an empty string gives nullopt and the
// caller decides what that means.
std::optional<OutcomeEvidenceStrength> outcomeEvidenceStrengthFromWire(const QString& raw) {
    if (raw == u"explicit") return OutcomeEvidenceStrength::explicit_;
    if (raw == u"ambiguous") return OutcomeEvidenceStrength::ambiguous;
    if (raw == u"unsupported") return OutcomeEvidenceStrength::unsupported;
    return std::nullopt;
}

QString toWire(WorkOutcomeDecisionKind kind) {
    // Everything but decision is written as "proposal", so a further enumerator would need its own
    // branch here.
    return kind == WorkOutcomeDecisionKind::decision ? QStringLiteral("decision") : QStringLiteral("proposal");
}

std::optional<WorkOutcomeDecisionKind> workOutcomeDecisionKindFromWire(const QString& raw) {
    if (raw == u"decision") return WorkOutcomeDecisionKind::decision;
    if (raw == u"proposal") return WorkOutcomeDecisionKind::proposal;
    return std::nullopt;
}

namespace {

// Takes the list by value so that callers can move it in, and a list within the limit passes
// through without copying its elements. resize needs T to be default constructible even though it
// only shrinks here.
template <typename T>
std::vector<T> firstOf(std::vector<T> items, qsizetype limit) {
    if (static_cast<qsizetype>(items.size()) > limit) items.resize(static_cast<std::size_t>(limit));
    return items;
}

} // namespace

// Clamping keeps the stretch from having a negative length: a start at 10:00:05 with an end at
// 10:00:02 is stored as 10:00:05 for both. The initialisers read the parameters with the trailing
// underscore, so they do not depend on the order of the members.
OutcomeEvidenceReference::OutcomeEvidenceReference(QUuid transcriptEntryID_, ConversationParticipant speaker_,
                                                   QDateTime startedAt_, QDateTime endedAt_, const QString& excerpt_)
    : transcriptEntryID(transcriptEntryID_), speaker(speaker_), startedAt(startedAt_),
      endedAt(endedAt_ < startedAt_ ? startedAt_ : endedAt_), excerpt(Text::scalarPrefix(excerpt_, maximumExcerptCharacterCount)) {}

// With 25 references the first 20 stay, so callers should put the most important ones first.
WorkOutcomeEvidenceItem::WorkOutcomeEvidenceItem(QUuid id_, const QString& text_, OutcomeEvidenceStrength strength_,
                                                 std::vector<OutcomeEvidenceReference> references_)
    : id(id_), text(Text::scalarPrefix(text_, WorkOutcomeBundle::maximumItemTextScalarCount)), evidenceStrength(strength_),
      evidenceReferences(firstOf(std::move(references_), WorkOutcomeBundle::maximumEvidenceReferenceCount)) {}

WorkOutcomeDecision::WorkOutcomeDecision(QUuid id_, const QString& text_, WorkOutcomeDecisionKind kind_,
                                         OutcomeEvidenceStrength strength_, std::vector<OutcomeEvidenceReference> references_)
    : id(id_), text(Text::scalarPrefix(text_, WorkOutcomeBundle::maximumItemTextScalarCount)), statementKind(kind_),
      evidenceStrength(strength_),
      evidenceReferences(firstOf(std::move(references_), WorkOutcomeBundle::maximumEvidenceReferenceCount)) {}

// The due arrives as one value and is spread over four fields, which due() puts together again.
// Each text part has its own limit, while the instant and the precision are taken as they are. The
// two confirmation flags are stored as given, not derived from a missing owner or due.
WorkOutcomeActionCandidate::WorkOutcomeActionCandidate(
    QUuid id_, const QString& text_, const std::optional<QString>& ownerLabel_, const std::optional<QString>& dueText_,
    const WorkItemDue& due_, bool needsOwnerConfirmation_, bool needsDueConfirmation_, OutcomeEvidenceStrength strength_,
    std::vector<OutcomeEvidenceReference> references_)
    : id(id_), text(Text::scalarPrefix(text_, WorkOutcomeBundle::maximumItemTextScalarCount)),
      ownerLabel(bounded(ownerLabel_, WorkOutcomeBundle::maximumLabelScalarCount)),
      dueText(bounded(dueText_, WorkOutcomeBundle::maximumLabelScalarCount)),
      dueDate(bounded(due_.date, WorkOutcomeBundle::maximumDueDateScalarCount)), dueAt(due_.at),
      dueTimezone(bounded(due_.timezone, WorkOutcomeBundle::maximumTimezoneScalarCount)), duePrecision(due_.precision),
      needsOwnerConfirmation(needsOwnerConfirmation_), needsDueConfirmation(needsDueConfirmation_), evidenceStrength(strength_),
      evidenceReferences(firstOf(std::move(references_), WorkOutcomeBundle::maximumEvidenceReferenceCount)) {}

// Nothing is refused here: the schema version and the ids are stored unchecked, and a revision of
// -3 becomes 0. A list of 250 decisions keeps the first 200 in their order.
WorkOutcomeBundle::WorkOutcomeBundle(qint64 schemaVersion_, QUuid id_, QUuid requestID_, QUuid sessionID_,
                                     qint64 sourceTranscriptRevision_, std::optional<QDateTime> sourceThroughAt_,
                                     const QString& outputLocale_, ConversationSessionOutputType templateID_,
                                     const QString& summary_, std::vector<WorkOutcomeDecision> decisions_,
                                     std::vector<WorkOutcomeActionCandidate> actionItems_,
                                     std::vector<WorkOutcomeEvidenceItem> openQuestions_,
                                     std::vector<WorkOutcomeEvidenceItem> risks_, const QString& renderedDocument_,
                                     QDateTime createdAt_)
    : schemaVersion(schemaVersion_), id(id_), requestID(requestID_), sessionID(sessionID_),
      sourceTranscriptRevision(std::max<qint64>(0, sourceTranscriptRevision_)), sourceThroughAt(std::move(sourceThroughAt_)),
      outputLocale(Text::scalarPrefix(outputLocale_, maximumOutputLocaleScalarCount)), templateID(templateID_),
      summary(Text::scalarPrefix(summary_, maximumSummaryScalarCount)),
      decisions(firstOf(std::move(decisions_), maximumDecisionCount)),
      actionItems(firstOf(std::move(actionItems_), maximumActionItemCount)),
      openQuestions(firstOf(std::move(openQuestions_), maximumOpenQuestionCount)),
      risks(firstOf(std::move(risks_), maximumRiskCount)),
      renderedDocument(Text::scalarPrefix(renderedDocument_, maximumRenderedDocumentScalarCount)),
      createdAt(std::move(createdAt_)) {}

bool WorkOutcomeBundle::matchesTranscript(qint64 revision, const std::optional<QDateTime>& through) const {
    // The argument gets the same clamp as the constructor's revision, so -1 matches a bundle built
    // with -1, which holds 0.
    if (sourceTranscriptRevision != std::max<qint64>(0, revision)) return false;
    if (!sourceThroughAt && !through) return true;
    // A time on one side only is a mismatch, even when the revisions agree.
    if (!sourceThroughAt || !through) return false;
    // Compared with a tolerance, so two times that differ slightly can still match; operator== on
    // the bundle has no such allowance.
    return OutcomeContractSupport::withinTolerance(*sourceThroughAt, *through);
}

std::vector<OutcomeEvidenceReference> WorkOutcomeBundle::allEvidenceReferences() const {
    std::vector<OutcomeEvidenceReference> out;
    // The generic lambda serves three different item types, which need only share the member name
    // evidenceReferences.
    const auto add = [&out](const auto& items) {
        for (const auto& item : items) out.insert(out.end(), item.evidenceReferences.begin(), item.evidenceReferences.end());
    };
    add(decisions);
    add(actionItems);
    add(openQuestions);
    add(risks);
    return out;
}

} // namespace ombrelo
