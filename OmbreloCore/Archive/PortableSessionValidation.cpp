// The consistency check of one portable session, run on export and on import.

#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Archive/PortableConversationSession.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/OutcomeContractSupport.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidator.h"

#include <QHash>
#include <QSet>

namespace ombrelo {

namespace {

// Counts user-visible characters, not UTF-16 units, so an emoji built from several units counts
// once. The limit itself is allowed.
constexpr qsizetype kMaximumSpeakerLabelCharacterCount = 100;

// Every broken rule ends in this one error, so a caller learns that the session is inconsistent
// but not which rule refused it.
[[noreturn]] void fail() { throw AppConfigurationArchiveError::of(AppConfigurationArchiveError::Case::invalidSessionData); }

// Another subsystem's validator refusing the value is this check failing; what it said is dropped.
template <typename F>
void require(F&& check) {
    try {
        check();
    } catch (const AppError&) {
        fail();
    }
}

// Written out because QChar's own letter and digit tests also accept characters outside ASCII.
bool isAsciiAlphanumeric(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// A cheap test by shape before the full decode. An artifact without a structured object holding
// all four keys is an ordinary output: it is skipped, not refused.
bool isTypedOutcomeCandidate(const ConversationSessionArtifact& artifact) {
    if (!artifact.structuredData || artifact.structuredData->kind() != ConversationSessionJSONValue::Kind::object) return false;
    const auto& members = artifact.structuredData->toObject();
    for (const char* key : {"schema_version", "request_id", "session_id", "action_items"})
        if (!members.contains(QString::fromLatin1(key))) return false;
    return true;
}

using TranscriptByID = QHash<QUuid, const PortableConversationTranscriptEntry*>;
using TypedOutcomes = QHash<QUuid, WorkOutcomeBundle>;

// Checks one session held by reference. The session must outlive this object and stay unchanged
// while run() works, because the transcript table stores pointers into its vector. State builds up
// as run() proceeds, so the private checks rely on the order set there.
class SessionCheck {
public:
    explicit SessionCheck(const PortableConversationSession& session)
        : m_session(session), m_record(session.record),
          m_workItems(session.workItems ? *session.workItems : kNoWorkItems),
          m_reviews(session.outcomeReviews ? *session.outcomeReviews : kNoReviews) {}

    // The order carries meaning. checkTranscript() proves the entry IDs unique before the table is
    // filled, so no entry replaces another, and it refuses early ends and bad locales before
    // typedOutcomes() converts entries and would smooth them over. The table must be filled before
    // typedOutcomes() and checkEvidence() look entries up, and checkSource() needs the outcomes
    // that typedOutcomes() returns.
    void run() {
        checkRecord();
        checkMembership();
        for (const WorkItem& item : m_workItems) require([&] { item.validate(); });
        for (const OutcomeReviewRecord& review : m_reviews) require([&] { review.validate(); });
        checkTranscript();
        const auto id = [](const auto& item) { return item.id; };
        if (!unique(m_session.markers, id) || !unique(m_session.artifacts, id) || !unique(m_workItems, id) || !unique(m_reviews, id))
            fail();
        checkMarkerAnchors();
        checkSourceKeys();
        for (const PortableConversationTranscriptEntry& entry : m_session.transcript) m_transcriptByID.insert(entry.id, &entry);
        const TypedOutcomes outcomes = typedOutcomes();
        for (const WorkItem& item : m_workItems) {
            checkEvidence(item.evidenceReferences);
            checkSource(item, outcomes);
        }
    }

private:
    static inline const std::vector<WorkItem> kNoWorkItems{};
    static inline const std::vector<OutcomeReviewRecord> kNoReviews{};

    // Stops at the first repeat: for IDs A, B, A it returns false on the third item. An empty list
    // is unique.
    template <typename T, typename Key>
    static bool unique(const std::vector<T>& items, Key key) {
        QSet<QUuid> seen;
        seen.reserve(static_cast<qsizetype>(items.size()));
        for (const T& item : items) {
            const QUuid id = key(item);
            if (seen.contains(id)) return false;
            seen.insert(id);
        }
        return true;
    }

    // Decides what a reference to an entry absent from the transcript means: an error under full
    // coverage, an entry that was not kept under any other.
    bool isFullCoverage() const { return m_record.transcriptCoverage == ConversationTranscriptCoverage::full; }

    void checkRecord() const {
        if (m_record.resolvedConfiguration) require([&] { m_record.resolvedConfiguration->validate(); });
        // Versions 1, 2 and 3 are accepted.
        if (m_record.schemaVersion < 1 || m_record.schemaVersion > 3) fail();
        if (m_record.transcriptRevision < 0) fail();
        // A session without an end passes, and so does one that ends at the moment it starts.
        if (m_record.endedAt && *m_record.endedAt < m_record.startedAt) fail();
    }

    // Ties each marker, artifact, work item and review to this record by its session ID, so items
    // of another session cannot be mixed in.
    void checkMembership() const {
        const QUuid& id = m_record.id;
        for (const auto& marker : m_session.markers)
            if (marker.sessionID != id) fail();
        for (const auto& artifact : m_session.artifacts)
            if (artifact.sessionID != id) fail();
        for (const auto& item : m_workItems)
            if (item.sessionID != id) fail();
        for (const auto& review : m_reviews)
            if (review.sessionID != id) fail();
        for (const auto& artifact : m_session.artifacts)
            if (artifact.sourceTranscriptRevision < 0) fail();
    }

    void checkTranscript() const {
        if (!unique(m_session.transcript, [](const auto& entry) { return entry.id; })) fail();
        for (const PortableConversationTranscriptEntry& entry : m_session.transcript) {
            // Refused here because conversationTranscriptEntry() would raise the end and hide the
            // inconsistency.
            if (entry.endedAt < entry.startedAt) fail();
            // Tests the raw strings, before AppLanguage normalises them in the conversion.
            if (!PortableConversationSession::isValidLocaleIdentifier(entry.originalLocale)) fail();
            if (!PortableConversationSession::isValidLocaleIdentifier(entry.translatedLocale)) fail();
            if (entry.speakerLabel) {
                const QString& label = *entry.speakerLabel;
                // The entry's constructor would drop such a label silently; the archive check
                // refuses it instead.
                if (entry.speaker != ConversationParticipant::partner) fail();
                // Counted only as far as the limit: a label from a file may be any length.
                if (Text::graphemePrefix(label, kMaximumSpeakerLabelCharacterCount).size() < label.size()) fail();
                if (Text::isBlank(label)) fail();
            }
        }
    }

    void checkMarkerAnchors() const {
        if (!isFullCoverage()) return;
        // Builds its own set because m_transcriptByID is still empty when run() calls this.
        QSet<QUuid> entryIDs;
        entryIDs.reserve(static_cast<qsizetype>(m_session.transcript.size()));
        for (const auto& entry : m_session.transcript) entryIDs.insert(entry.id);
        for (const auto& marker : m_session.markers)
            if (marker.transcriptEntryID && !entryIDs.contains(*marker.transcriptEntryID)) fail();
    }

    // Two work items may not share a source key. Items without one are skipped, so there can be
    // several of those.
    void checkSourceKeys() const {
        QSet<WorkItemSourceKey> keys;
        for (const WorkItem& item : m_workItems) {
            const auto key = item.sourceKey();
            if (!key) continue;
            if (keys.contains(*key)) fail();
            keys.insert(*key);
        }
    }

    // The session's transcript, then for an outcome over a partial transcript one stand-in entry per
    // cited entry that was not kept, made from the evidence itself.
    std::vector<ConversationTranscriptEntry> validationTranscript(const WorkOutcomeBundle& bundle) {
        // Converted on first use and kept, so a session with many outcomes converts its transcript
        // once and one with none does not convert it at all.
        if (!m_converted) {
            m_converted.emplace();
            m_converted->reserve(m_session.transcript.size());
            for (const auto& entry : m_session.transcript) m_converted->push_back(entry.conversationTranscriptEntry());
        }
        std::vector<ConversationTranscriptEntry> out = *m_converted;
        if (isFullCoverage()) return out;
        QSet<QUuid> added;
        const AppLanguage outputLanguage(bundle.outputLocale);
        for (const OutcomeEvidenceReference& reference : bundle.allEvidenceReferences()) {
            if (m_transcriptByID.contains(reference.transcriptEntryID) || added.contains(reference.transcriptEntryID)) continue;
            added.insert(reference.transcriptEntryID);
            out.emplace_back(reference.transcriptEntryID, reference.speaker, std::nullopt, reference.startedAt,
                             std::max(reference.startedAt, reference.endedAt), outputLanguage, reference.excerpt, std::nullopt,
                             std::nullopt, outputLanguage, QString(), ConversationTranscriptTranslationStatus::completed, false);
        }
        return out;
    }

    // Returns the decoded outcomes by ID. Decoding decides the treatment: an artifact that does
    // not decode is passed over, but once it does, any later mismatch refuses the whole session.
    // Not const, because it fills the converted transcript.
    TypedOutcomes typedOutcomes() {
        TypedOutcomes outcomes;
        for (const ConversationSessionArtifact& artifact : m_session.artifacts) {
            if (!isTypedOutcomeCandidate(artifact)) continue;
            std::optional<WorkOutcomeBundle> decoded;
            try {
                decoded = WorkOutcomeBundle::fromStructuredData(*artifact.structuredData);
            } catch (const AppError&) {
                continue; // not an outcome; it matters only if a review or a work item needs it
            }
            const WorkOutcomeBundle& bundle = *decoded;
            require([&] {
                WorkOutcomeValidator::validate(bundle, validationTranscript(bundle), m_record.id, artifact.sourceTranscriptRevision,
                                               std::nullopt);
            });
            const auto earlier = outcomes.constFind(bundle.id);
            // Two artifacts may carry the same outcome if their bundles are equal; one ID with
            // differing content is refused.
            if (earlier != outcomes.constEnd() && !(earlier.value() == bundle)) fail();
            // From here the artifact's own fields must agree with the bundle inside it. A missing
            // request ID on the artifact is accepted, a different one is not.
            if (artifact.generationStatus != ConversationSessionArtifactStatus::completed) fail();
            if (artifact.type != bundle.templateID) fail();
            if (artifact.requestID && *artifact.requestID != bundle.requestID) fail();
            if (!bundle.matchesTranscript(artifact.sourceTranscriptRevision, artifact.sourceThroughAt)) fail();
            outcomes.insert(bundle.id, bundle);
        }
        // Runs after all artifacts are collected, so their order in the file does not matter. A
        // review whose outcome was passed over above fails here.
        for (const OutcomeReviewRecord& review : m_reviews) {
            const auto bundle = outcomes.constFind(review.outcomeID);
            if (bundle == outcomes.constEnd()) fail();
            // Unlike the earlier validate() without arguments, this one checks the review against
            // the outcome it belongs to.
            require([&] { review.validate(bundle.value()); });
        }
        return outcomes;
    }

    // Checks a work item's citations against the kept transcript, with at most one reference per
    // entry.
    void checkEvidence(const std::vector<OutcomeEvidenceReference>& references) const {
        if (!unique(references, [](const auto& reference) { return reference.transcriptEntryID; })) fail();
        for (const OutcomeEvidenceReference& reference : references) {
            const auto found = m_transcriptByID.constFind(reference.transcriptEntryID);
            if (found == m_transcriptByID.constEnd()) {
                if (isFullCoverage()) fail();
                // With no entry to compare against, the tests below do not apply to this
                // reference.
                continue;
            }
            const PortableConversationTranscriptEntry& entry = *found.value();
            if (reference.endedAt < reference.startedAt) fail();
            // Has to be tested separately, since an empty excerpt would count as contained in any
            // text.
            if (Text::isBlank(reference.excerpt)) fail();
            // The excerpt must occur word for word in the entry's current text, not in the
            // recognised original: "send it" is not found in "Send it now".
            if (!entry.originalText.contains(reference.excerpt, Qt::CaseSensitive)) fail();
            if (reference.speaker != entry.speaker) fail();
            if (!OutcomeContractSupport::withinTolerance(entry.startedAt, reference.startedAt)) fail();
            if (!OutcomeContractSupport::withinTolerance(entry.endedAt, reference.endedAt)) fail();
        }
    }

    void checkSource(const WorkItem& item, const TypedOutcomes& outcomes) const {
        // An item that lacks either source ID is not treated as coming from an outcome, and the
        // rest does not apply to it.
        if (!item.sourceOutcomeID || !item.sourceCandidateID) return;
        const QUuid& outcomeID = *item.sourceOutcomeID;
        const QUuid& candidateID = *item.sourceCandidateID;
        const auto accepted = [&](const OutcomeItemReview& review) {
            return review.itemID == candidateID &&
                   (review.resolution == OutcomeItemReviewResolution::confirmed || review.resolution == OutcomeItemReviewResolution::edited);
        };
        // One review must meet all conditions together: it names the outcome, is completed, and
        // confirms or edits this candidate. A completed review that rejects the candidate and an
        // unfinished one that confirms it do not add up to a pass.
        const bool reviewed = std::any_of(m_reviews.begin(), m_reviews.end(), [&](const OutcomeReviewRecord& review) {
            return review.outcomeID == outcomeID && review.status == OutcomeReviewStatus::completed &&
                   std::any_of(review.itemReviews.begin(), review.itemReviews.end(), accepted);
        });
        if (!reviewed) fail();
        const auto bundle = outcomes.constFind(outcomeID);
        if (bundle == outcomes.constEnd()) fail();
        const auto& candidates = bundle.value().actionItems;
        const auto candidate = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == candidateID; });
        if (candidate == candidates.end()) fail();
        // The lists are compared in order, so the item must keep the candidate's references
        // unchanged; the same ones rearranged fail.
        if (item.evidenceReferences != candidate->evidenceReferences) fail();
    }

    const PortableConversationSession& m_session;
    const ConversationSessionRecord& m_record;
    const std::vector<WorkItem>& m_workItems;
    const std::vector<OutcomeReviewRecord>& m_reviews;
    TranscriptByID m_transcriptByID;
    // Unset means not converted yet. An empty transcript still sets it, to an empty list, so the
    // work is not repeated.
    std::optional<std::vector<ConversationTranscriptEntry>> m_converted;
};

} // namespace

bool PortableConversationSession::isValidLocaleIdentifier(const QString& identifier) {
    // ASCII only, so characters are bytes: 2 to 35 of them, runs of letters and digits joined by single "-" or "_".
    if (identifier.size() < 2 || identifier.size() > 35) return false;
    // Starting as if after a separator refuses a leading one, such as "-en", with the same test
    // that refuses "en--US".
    bool afterSeparator = true;
    for (QChar c : identifier) {
        if (isAsciiAlphanumeric(c)) {
            afterSeparator = false;
        } else if (c == u'-' || c == u'_') {
            if (afterSeparator) return false;
            afterSeparator = true;
        } else {
            return false;
        }
    }
    // False when the last character was a separator: "en_US" passes and "en-" does not.
    return !afterSeparator;
}

void PortableConversationSession::validate() const { SessionCheck(*this).run(); }

} // namespace ombrelo
