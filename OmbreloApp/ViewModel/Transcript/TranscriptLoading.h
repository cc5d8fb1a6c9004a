#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <functional>
#include <memory>
#include <utility>

namespace ombrelo {

class WorkSessionStore;

// Notes an entry changed while a transcript load runs, so the load's result keeps it. Nothing
// while no load runs.
void recordTranscriptLoadRevision(TranscriptState& transcript, const ConversationTranscriptEntry& entry);

// Reading the current transcript file into the live transcript in the background, while entries
// keep arriving, and the writers of a profile's history and of a saved session. Main thread.
class TranscriptLoading {
public:
    using WriterFactory = std::function<std::shared_ptr<ConversationTranscriptPersistenceCoordinator>(const QString& fileURL)>;

    TranscriptLoading(ViewModelContext& context, std::shared_ptr<WorkSessionStore> store, WriterFactory makeTranscriptPersistence);

    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> makeLegacyProfileTranscriptPersistence(const QUuid& profileID) const;
    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> makeTranscriptPersistence(const ConversationSessionRecord& record) const;

    void startConversationTranscriptLoad();
    void cancelConversationTranscriptLoad();
    void recordTranscriptLoadRevision(const ConversationTranscriptEntry& entry);
    std::vector<ConversationTranscriptEntry> consumeTranscriptLoadRevisions();

    // The later side wins; ordered by start time, then by place. Pure.
    static std::vector<ConversationTranscriptEntry> mergedTranscriptEntries(const std::vector<ConversationTranscriptEntry>& stored,
                                                                            const std::vector<ConversationTranscriptEntry>& current);
    // Entries still pending become failed with no translation. Pure.
    static std::pair<std::vector<ConversationTranscriptEntry>, bool> repairedTranscriptEntries(std::vector<ConversationTranscriptEntry> entries);

private:
    QCoro::Task<> load(std::uint64_t generation, CancellationToken cancellation);
    bool isStillCurrent(std::uint64_t generation, const CancellationToken& cancellation) const;

    ViewModelContext& m_context;
    std::shared_ptr<WorkSessionStore> m_store;
    WriterFactory m_makeTranscriptPersistence;
};

} // namespace ombrelo
