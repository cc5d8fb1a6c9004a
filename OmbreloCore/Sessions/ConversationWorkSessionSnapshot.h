/*
 * Groups a session's record with its transcript, markers, artifacts, work items and reviews, and
 * defines the counts and errors reported around storing and importing sessions. The snapshot and
 * the import result are plain values with member-wise equality. A storage error is built through
 * its static factories, which keep case, version and message in step.
 */
#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <vector>

namespace ombrelo {

// One saved session held whole in memory.
struct ConversationWorkSessionSnapshot {
    // Takes its parts by value and moves them in, so a caller that hands over temporaries avoids
    // copying the vectors. The parts are stored as given, without comparing the sessions they
    // belong to.
    ConversationWorkSessionSnapshot(ConversationSessionRecord record, std::vector<ConversationTranscriptEntry> transcript,
                                    std::vector<ConversationSessionMarker> markers, std::vector<ConversationSessionArtifact> artifacts,
                                    std::vector<WorkItem> workItems, std::vector<OutcomeReviewRecord> outcomeReviews)
        : record(std::move(record)), transcript(std::move(transcript)), markers(std::move(markers)), artifacts(std::move(artifacts)),
          workItems(std::move(workItems)), outcomeReviews(std::move(outcomeReviews)) {}

    ConversationSessionRecord record;
    std::vector<ConversationTranscriptEntry> transcript;
    std::vector<ConversationSessionMarker> markers;
    std::vector<ConversationSessionArtifact> artifacts;
    std::vector<WorkItem> workItems;
    std::vector<OutcomeReviewRecord> outcomeReviews;

    // Element order counts: the same markers in another order make two snapshots unequal.
    friend bool operator==(const ConversationWorkSessionSnapshot&, const ConversationWorkSessionSnapshot&) = default;
};

// What an import of sessions did.
struct ConversationWorkSessionImportResult {
    // The clamp applies at construction only: (-2, 5) becomes 0 and 5, but a later assignment to
    // the public fields is not checked.
    ConversationWorkSessionImportResult(qint64 importedCount, qint64 skippedExistingCount) // negative counts stored as 0
        : importedCount(std::max<qint64>(0, importedCount)), skippedExistingCount(std::max<qint64>(0, skippedExistingCount)) {}

    qint64 importedCount;
    qint64 skippedExistingCount;

    friend bool operator==(const ConversationWorkSessionImportResult&, const ConversationWorkSessionImportResult&) = default;
};

// The failure of the session store.
class ConversationWorkSessionStorageError : public AppError {
public:
    // The position of a case is also the error's numeric code, so insert new cases at the end to
    // keep the existing codes.
    enum class Case { unsupportedSchema, sessionNotFound, invalidSessionRelationship, couldNotCreateSession };

    static ConversationWorkSessionStorageError unsupportedSchema(qint64 version);
    static ConversationWorkSessionStorageError of(Case kase); // the cases without payload

    Case kind() const noexcept { return m_case; }
    // Holds 0 for the cases other than unsupportedSchema, so look at kind() first.
    qint64 version() const noexcept { return m_version; }
    // The message is left out because it follows from the case and the version.
    friend bool operator==(const ConversationWorkSessionStorageError& a, const ConversationWorkSessionStorageError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version;
    }

private:
    ConversationWorkSessionStorageError(Case kase, qint64 version, const QString& message);
    Case m_case;
    qint64 m_version;
};

// An import of sessions that failed and could not remove again every session it had written: the
// failure (the source) and what remains of the import in the store.
class ConversationWorkSessionImportRollbackError : public AppError {
public:
    // The error's message gives just a count; code that has to find the leftover sessions needs
    // these ids.
    struct Remaining {
        QUuid sessionID;
        QUuid profileID;
        friend bool operator==(const Remaining&, const Remaining&) = default;
    };
    ConversationWorkSessionImportRollbackError(std::exception_ptr failure, std::vector<Remaining> remaining);
    const std::vector<Remaining>& remaining() const noexcept { return m_remaining; }

private:
    std::vector<Remaining> m_remaining;
};

} // namespace ombrelo
