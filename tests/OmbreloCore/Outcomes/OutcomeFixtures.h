/*
 * Builds one small meeting whose parts agree with each other: a session record, its transcript,
 * the request made from them and the finished bundle that answers it. The parts are tied by
 * repeated constants, uuid(1) for the session, uuid(2) for the request and 3 for the transcript
 * revision, so a change to one of them has to be made in each builder that repeats it. Entries go
 * through makeEntry(), which lets changed() rebuild one with a single field altered. The templates
 * and helpers at the end serve the assertions.
 */
#pragma once

#include "support/TestSupport.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <QDateTime>
#include <functional>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUuid>
#include <vector>

namespace ombrelo::test::outcomes {

// One entity whatever fixture namespace a file opens, so files compiled together agree.
using ombrelo::test::at;
using ombrelo::test::uuid;

// The fields an outcome reads of an entry; entries themselves are immutable.
struct EntryParts {
    QUuid id;
    ConversationParticipant speaker;
    QDateTime startedAt;
    QDateTime endedAt;
    QString originalText;
};

// Arguments not taken from the parts are fixed here, among them English to Vietnamese, an empty
// translation and the pending status, so two entries built from equal parts differ in nothing.
inline ConversationTranscriptEntry makeEntry(const EntryParts& p) {
    return ConversationTranscriptEntry(p.id, p.speaker, std::nullopt, p.startedAt, p.endedAt, AppLanguage::english(), p.originalText,
                                       std::nullopt, std::nullopt, AppLanguage::vietnamese(), QString(),
                                       ConversationTranscriptTranslationStatus::pending, false);
}

// Copies the five parts out, lets the callback edit them and builds a new entry. The id stays
// unless the callback replaces it, while anything outside the parts falls back to the constants in
// makeEntry().
inline ConversationTranscriptEntry changed(const ConversationTranscriptEntry& e, const std::function<void(EntryParts&)>& change) {
    EntryParts p{e.id(), e.speaker(), e.startedAt(), e.endedAt(), e.originalText()};
    change(p);
    return makeEntry(p);
}

// Entries last 5 seconds and start 10 seconds apart: entry(2) has id uuid(1002) and runs from
// at(20) to at(25).
inline ConversationTranscriptEntry entry(int n, const QString& text, ConversationParticipant speaker = ConversationParticipant::local) {
    return makeEntry({uuid(1000 + n), speaker, at(n * 10), at(n * 10 + 5), text});
}

// bundle() quotes these sentences word for word as evidence, so rewording one means changing the
// matching excerpt too.
inline std::vector<ConversationTranscriptEntry> transcript() {
    return {entry(0, QStringLiteral("We will ship the beta on Friday.")),
            entry(1, QStringLiteral("Anna owns the release notes, due next Tuesday."), ConversationParticipant::partner),
            entry(2, QStringLiteral("Is the budget approved? The vendor may be late."))};
}

inline ConversationSessionRecord record() {
    ConversationSessionRecord r;
    r.id = uuid(1);
    r.title = QStringLiteral("Weekly sync");
    r.objective = QStringLiteral("Plan the beta");
    r.participantLabel = QStringLiteral("Anna");
    r.purpose = ConversationWorkSessionPurpose::teamSync;
    r.sourceLocale = QStringLiteral("en-US");
    r.transcriptRevision = 3;
    return r;
}

inline CreateOutcomeRequest request(const std::vector<ConversationTranscriptEntry>& entries = transcript()) {
    return CreateOutcomeRequest(uuid(2), record(), entries, {}, ConversationSessionOutputType::meetingNotes,
                                QStringLiteral("Keep it short"), std::nullopt, QTimeZone("Europe/Berlin"));
}

// Takes speaker and times from the entry itself, so only the excerpt can disagree with the
// transcript.
inline OutcomeEvidenceReference cite(const ConversationTranscriptEntry& e, const QString& excerpt) {
    return OutcomeEvidenceReference(e.id(), e.speaker(), e.startedAt(), e.endedAt(), excerpt);
}

// A bundle that passes the validator against transcript().
inline WorkOutcomeBundle bundle() {
    const auto t = transcript();
    WorkOutcomeBundle b;
    b.schemaVersion = 1;
    b.id = uuid(3);
    b.requestID = uuid(2);
    b.sessionID = uuid(1);
    b.sourceTranscriptRevision = 3;
    // The end of the last entry, at(25) with the three standard entries.
    b.sourceThroughAt = t.back().endedAt();
    b.outputLocale = QStringLiteral("en-US");
    b.templateID = ConversationSessionOutputType::meetingNotes;
    b.summary = QStringLiteral("Beta ships Friday.");
    b.decisions = {WorkOutcomeDecision(uuid(10), QStringLiteral("Ship the beta on Friday"), WorkOutcomeDecisionKind::decision,
                                       OutcomeEvidenceStrength::explicit_, {cite(t[0], QStringLiteral("ship the beta"))})};
    // The owner and the due phrase both occur in the text of the cited entry t[1].
    b.actionItems = {WorkOutcomeActionCandidate(uuid(11), QStringLiteral("Write the release notes"), QStringLiteral("Anna"),
                                                QStringLiteral("next Tuesday"),
                                                {QStringLiteral("2024-03-05"), std::nullopt, QStringLiteral("Europe/Berlin"), WorkItemDuePrecision::dateOnly},
                                                false, true,
                                                OutcomeEvidenceStrength::explicit_,
                                                {cite(t[1], QStringLiteral("Anna owns the release notes"))})};
    b.openQuestions = {WorkOutcomeEvidenceItem(uuid(12), QStringLiteral("Is the budget approved?"),
                                               OutcomeEvidenceStrength::ambiguous,
                                               {cite(t[2], QStringLiteral("Is the budget approved?"))})};
    b.risks = {WorkOutcomeEvidenceItem(uuid(13), QStringLiteral("Vendor delay"), OutcomeEvidenceStrength::explicit_,
                                       {cite(t[2], QStringLiteral("The vendor may be late."))})};
    b.renderedDocument = QStringLiteral("# Weekly sync\nBeta ships Friday.");
    b.createdAt = at(100);
    return b;
}

// The E the body threw, or nothing when it returned; any other exception passes through.
template <typename E, typename F>
std::optional<E> thrown(F&& body) {
    try {
        body();
    } catch (const E& e) {
        // Returned by value as an E, so E must be copyable and a class derived from it is cut down
        // to its E part.
        return e;
    }
    return std::nullopt;
}

inline QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace ombrelo::test::outcomes
