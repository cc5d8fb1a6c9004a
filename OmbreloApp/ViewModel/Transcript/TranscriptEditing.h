#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class TaskHandle;

// What transcript edits call of the session store; throws the store's error.
class TranscriptSessionStore {
public:
    virtual ~TranscriptSessionStore() = default;
    virtual QCoro::Task<> updateSession(ConversationSessionRecord record) = 0;
};

// Appending, correcting and clearing entries of the transcript shown, and saving each change with
// the selected session. Main thread.
class TranscriptEditing {
public:
    using IndexUpsert = std::function<void(const ConversationSessionIndexEntry&)>;

    TranscriptEditing(ViewModelContext& context, std::shared_ptr<TranscriptSessionStore> store, IndexUpsert upsertConversationSessionIndex);

    void appendConversationTranscriptEntry(const ConversationTranscriptEntry& entry);
    void persistConversationTranscriptEntry(const ConversationTranscriptEntry& entry);

    bool canMutateConversationTranscript() const;
    bool canCorrectConversationTranscriptEntries() const;
    bool canClearConversationTranscript() const;

    void correctConversationTranscriptEntry(const QUuid& entryID, const QString& originalText);
    void labelConversationTranscriptEntrySpeaker(const QUuid& entryID, const std::optional<QString>& label);
    void clearConversationTranscript();

    // "event=history_entry_<state> ..." when playback debug logging is on; at error level for a failed entry.
    static void logConversationHistoryDiagnostic(const ConversationTranscriptEntry& entry, const std::optional<QString>& failureReason);

    // Resumes once every revision save started so far has ended (tests and quit).
    QCoro::Task<> revisionSavesFinished() const;

private:
    void reviseConversationTranscriptEntry(const QUuid& entryID, const QString& successMessage, const QString& failureAction,
                                           const std::function<ConversationTranscriptEntry(const ConversationTranscriptEntry&)>& transform);
    struct Revision;
    QCoro::Task<> saveRevision(Revision revision, std::shared_ptr<TaskHandle> previous);
    void recordTranscriptLoadRevision(const ConversationTranscriptEntry& entry);
    std::vector<ConversationSessionArtifact> completedArtifacts() const;

    ViewModelContext& m_context;
    std::shared_ptr<TranscriptSessionStore> m_store;
    IndexUpsert m_upsert;
    // The last revision save: each one waits for the one before, so a failure never undoes a
    // later change that was saved.
    std::shared_ptr<TaskHandle> m_lastRevisionSave;
};

} // namespace ombrelo
