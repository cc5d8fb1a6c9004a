/*
 * Defines the outcome of a session as plain values: a bundle holds decisions, action candidates,
 * open questions and risks, and each of these cites transcript stretches as evidence. The full
 * constructors enforce the limits declared here, whereas default construction followed by setting
 * fields bypasses them. Fields are public, so code that changes them later must keep the limits
 * itself. matchesTranscript ties a bundle to a transcript state, and the structured data functions
 * convert it to and from its stored JSON value.
 */
#pragma once

#include "OmbreloCore/Model/ConversationParticipant.h"
#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifactStatus.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/WorkItems/WorkItemDue.h"
#include "OmbreloCore/WorkItems/WorkItemDuePrecision.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// The trailing underscore is there because explicit is a C++ keyword; the wire name is "explicit"
// without it.
enum class OutcomeEvidenceStrength { explicit_, ambiguous, unsupported };
enum class WorkOutcomeDecisionKind { decision, proposal };

QString toWire(OutcomeEvidenceStrength strength);
// Returns nullopt for a string that is not one of the names toWire writes.
std::optional<OutcomeEvidenceStrength> outcomeEvidenceStrengthFromWire(const QString& raw);
QString toWire(WorkOutcomeDecisionKind kind);
std::optional<WorkOutcomeDecisionKind> workOutcomeDecisionKindFromWire(const QString& raw);

// One cited stretch of the transcript.
struct OutcomeEvidenceReference {
    // Counted in Unicode scalars despite the name, so excerpt.size() can exceed 500: a scalar
    // outside the basic plane takes two QChars.
    static constexpr qsizetype maximumExcerptCharacterCount = 500;

    OutcomeEvidenceReference() = default;
    // An end before the start becomes the start; the excerpt is cut to 500 scalars.
    OutcomeEvidenceReference(QUuid transcriptEntryID, ConversationParticipant speaker, QDateTime startedAt, QDateTime endedAt,
                             const QString& excerpt);

    QUuid transcriptEntryID;
    ConversationParticipant speaker = ConversationParticipant::local;
    QDateTime startedAt;
    // Not before startedAt when set through the full constructor; a direct assignment is not
    // checked.
    QDateTime endedAt;
    QString excerpt;

    // Compares the dates exactly, so references differing by one millisecond are unequal.
    friend bool operator==(const OutcomeEvidenceReference&, const OutcomeEvidenceReference&) = default;
};

// An open question or a risk.
struct WorkOutcomeEvidenceItem {
    WorkOutcomeEvidenceItem() = default;
    WorkOutcomeEvidenceItem(QUuid id, const QString& text, OutcomeEvidenceStrength evidenceStrength,
                            std::vector<OutcomeEvidenceReference> evidenceReferences);

    QUuid id;
    // At most 4000 scalars when built by the full constructor, which cuts without leaving a mark.
    QString text;
    OutcomeEvidenceStrength evidenceStrength = OutcomeEvidenceStrength::explicit_;
    std::vector<OutcomeEvidenceReference> evidenceReferences;

    friend bool operator==(const WorkOutcomeEvidenceItem&, const WorkOutcomeEvidenceItem&) = default;
};

// Differs from WorkOutcomeEvidenceItem only by statementKind, which tells a decision from a mere
// proposal.
struct WorkOutcomeDecision {
    WorkOutcomeDecision() = default;
    WorkOutcomeDecision(QUuid id, const QString& text, WorkOutcomeDecisionKind statementKind,
                        OutcomeEvidenceStrength evidenceStrength, std::vector<OutcomeEvidenceReference> evidenceReferences);

    QUuid id;
    QString text;
    WorkOutcomeDecisionKind statementKind = WorkOutcomeDecisionKind::decision;
    OutcomeEvidenceStrength evidenceStrength = OutcomeEvidenceStrength::explicit_;
    std::vector<OutcomeEvidenceReference> evidenceReferences;

    friend bool operator==(const WorkOutcomeDecision&, const WorkOutcomeDecision&) = default;
};

// A proposed action item, which the review may turn into a work item.
struct WorkOutcomeActionCandidate {
    WorkOutcomeActionCandidate() = default;
    WorkOutcomeActionCandidate(QUuid id, const QString& text, const std::optional<QString>& ownerLabel,
                               const std::optional<QString>& dueText, const WorkItemDue& due, bool needsOwnerConfirmation,
                               bool needsDueConfirmation,
                               OutcomeEvidenceStrength evidenceStrength, std::vector<OutcomeEvidenceReference> evidenceReferences);

    QUuid id;
    QString text;
    // The owner as named in the outcome. ReviewedOutcomeProjection does not read it and takes the
    // owner from the review instead.
    std::optional<QString> ownerLabel;
    // Kept apart from the structured due: it is not part of due(), and the projection passes it on
    // only for a confirmed action whose review leaves the due precision unspecified.
    std::optional<QString> dueText;
    // This and the next three fields describe one due; change them together, or due() returns a
    // mix of old and new parts.
    std::optional<QString> dueDate;
    std::optional<QDateTime> dueAt;
    std::optional<QString> dueTimezone;
    WorkItemDuePrecision duePrecision = WorkItemDuePrecision::unspecified;
    // Carried as data only: neither this flag nor the next alters the owner or due fields here.
    bool needsOwnerConfirmation = false;
    bool needsDueConfirmation = false;
    OutcomeEvidenceStrength evidenceStrength = OutcomeEvidenceStrength::explicit_;
    std::vector<OutcomeEvidenceReference> evidenceReferences;

    // Builds a new value on each call, so changing the result leaves the candidate as it was. The
    // braces fill WorkItemDue by position, so the order here must follow that type.
    WorkItemDue due() const { return {dueDate, dueAt, dueTimezone, duePrecision}; }

    friend bool operator==(const WorkOutcomeActionCandidate&, const WorkOutcomeActionCandidate&) = default;
};

// The structured outcome the backend makes from one session's transcript.
struct WorkOutcomeBundle {
    // The default for new bundles. The full constructor stores whatever version it is given
    // without comparing it to this one.
    static constexpr qint64 currentSchemaVersion = 1;
    // Applies to the text of decisions, actions, open questions and risks alike.
    static constexpr qsizetype maximumItemTextScalarCount = 4000;
    // Counted per item, not per bundle: two decisions may cite 20 references each, and
    // allEvidenceReferences then returns 40.
    static constexpr qsizetype maximumEvidenceReferenceCount = 20;
    // Shared by an action's owner label and its due text.
    static constexpr qsizetype maximumLabelScalarCount = 200;
    static constexpr qsizetype maximumDueDateScalarCount = 10;
    static constexpr qsizetype maximumTimezoneScalarCount = 100;
    static constexpr qsizetype maximumOutputLocaleScalarCount = 35;
    static constexpr qsizetype maximumSummaryScalarCount = 20'000;
    static constexpr qsizetype maximumRenderedDocumentScalarCount = 100'000;
    static constexpr qsizetype maximumDecisionCount = 200;
    static constexpr qsizetype maximumActionItemCount = 500;
    static constexpr qsizetype maximumOpenQuestionCount = 200;
    static constexpr qsizetype maximumRiskCount = 200;

    WorkOutcomeBundle() = default;
    // Cuts texts and lists to the limits; a negative revision becomes 0.
    WorkOutcomeBundle(qint64 schemaVersion, QUuid id, QUuid requestID, QUuid sessionID, qint64 sourceTranscriptRevision,
                      std::optional<QDateTime> sourceThroughAt, const QString& outputLocale,
                      ConversationSessionOutputType templateID, const QString& summary, std::vector<WorkOutcomeDecision> decisions,
                      std::vector<WorkOutcomeActionCandidate> actionItems, std::vector<WorkOutcomeEvidenceItem> openQuestions,
                      std::vector<WorkOutcomeEvidenceItem> risks, const QString& renderedDocument, QDateTime createdAt);

    // True when the revisions are equal, with a negative argument counted as 0, and the times are
    // both absent or both present and close together.
    bool matchesTranscript(qint64 revision, const std::optional<QDateTime>& sourceThroughAt) const;
    // Decisions', then actions', then open questions', then risks' references, in order; nothing merged.
    std::vector<OutcomeEvidenceReference> allEvidenceReferences() const;

    // The stored JSON value of a completed outcome (strict reading; no transcript check).
    static WorkOutcomeBundle fromStructuredData(const ConversationSessionJSONValue& value);
    // The counterpart of fromStructuredData, giving the bundle as a JSON value for storage.
    ConversationSessionJSONValue structuredData() const;

    qint64 schemaVersion = currentSchemaVersion;
    QUuid id;
    QUuid requestID;
    QUuid sessionID;
    // Together with sourceThroughAt this fixes the transcript state the outcome was made from;
    // matchesTranscript needs both to agree.
    qint64 sourceTranscriptRevision = 0;
    // Absence is a value of its own and matches only another absent time.
    std::optional<QDateTime> sourceThroughAt;
    QString outputLocale;
    ConversationSessionOutputType templateID = ConversationSessionOutputType::conciseSummary;
    // Shown as it stands when the user confirms it, and replaced by the edited text otherwise, or
    // left out.
    QString summary;
    // The order of this and the next three lists matters: cutting keeps the front, and the
    // reviewed projection follows it.
    std::vector<WorkOutcomeDecision> decisions;
    std::vector<WorkOutcomeActionCandidate> actionItems;
    std::vector<WorkOutcomeEvidenceItem> openQuestions;
    std::vector<WorkOutcomeEvidenceItem> risks;
    // Stored beside the structured lists and not rebuilt from them, so changing an item leaves
    // this text as it was.
    QString renderedDocument;
    QDateTime createdAt;

    // Compares every field, ids and creation time included, so two outcomes with the same content
    // but different ids are unequal.
    friend bool operator==(const WorkOutcomeBundle&, const WorkOutcomeBundle&) = default;
};

} // namespace ombrelo
