/*
 * Reads a session's stored transcript in the background and merges it with what is shown, so that
 * entries arriving during the load are not lost. A load takes a new generation number, reads
 * through the writer, then repairs and merges on a pool thread and publishes on the main thread.
 * Edits made meanwhile are noted as load revisions and merged in further passes until none are
 * left. Generation and cancellation are checked after each wait, so an outdated load drops its
 * result.
 */
#include "OmbreloApp/ViewModel/Transcript/TranscriptLoading.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/StableMergeSort.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <unordered_map>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

struct UuidHash {
    std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
};

// Runs pure work on a pool thread at low priority and hands back its result.
template <typename T>
QFuture<T> offMainThread(std::function<T()> work) {
    // QPromise cannot be copied, while a callable kept in a std::function must be; the shared
    // pointer makes the lambda copyable.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    workerPool().start(
        [promise, work = std::move(work)] {
            promise->addResult(work());
            promise->finish();
        },
        QThread::LowPriority);
    return future;
}

} // namespace

// Keeps the newest version of each entry and the order in which the ids first came: A1, B1, A2
// leaves the order A, B with the values A2, B1. Outside a load it does nothing.
void recordTranscriptLoadRevision(TranscriptState& t, const ConversationTranscriptEntry& entry) {
    if (!t.isConversationTranscriptLoading()) return;
    // Must be asked before the insert below, after which the id would count as known and never
    // enter the order.
    if (!t.transcriptLoadRevisions.contains(entry.id())) t.transcriptLoadRevisionOrder.push_back(entry.id());
    t.transcriptLoadRevisions.insert(entry.id(), entry);
}

TranscriptLoading::TranscriptLoading(ViewModelContext& context, std::shared_ptr<WorkSessionStore> store, WriterFactory makeTranscriptPersistence)
    : m_context(context), m_store(std::move(store)), m_makeTranscriptPersistence(std::move(makeTranscriptPersistence)) {}

std::shared_ptr<ConversationTranscriptPersistenceCoordinator> TranscriptLoading::makeLegacyProfileTranscriptPersistence(const QUuid& profileID) const {
    return m_makeTranscriptPersistence(m_context.services.paths.profileHistoryFile(profileID));
}

// The file follows from the profile and session ids of the record, so each session gets a writer
// of its own.
std::shared_ptr<ConversationTranscriptPersistenceCoordinator> TranscriptLoading::makeTranscriptPersistence(const ConversationSessionRecord& record) const {
    return m_makeTranscriptPersistence(m_store->transcriptFileURL(record.profileID, record.id));
}

void TranscriptLoading::recordTranscriptLoadRevision(const ConversationTranscriptEntry& entry) {
    ombrelo::recordTranscriptLoadRevision(m_context.state.transcript, entry);
}

// Hands over the noted revisions and empties the notes, so the next call returns only what came in
// after this one.
std::vector<ConversationTranscriptEntry> TranscriptLoading::consumeTranscriptLoadRevisions() {
    TranscriptState& t = m_context.state.transcript;
    std::vector<ConversationTranscriptEntry> revisions;
    revisions.reserve(t.transcriptLoadRevisionOrder.size());
    for (const QUuid& id : t.transcriptLoadRevisionOrder)
        if (const auto found = t.transcriptLoadRevisions.constFind(id); found != t.transcriptLoadRevisions.constEnd())
            revisions.push_back(found.value());
    t.transcriptLoadRevisionOrder.clear(); // keeps its capacity
    t.transcriptLoadRevisions.clear();
    return revisions;
}

void TranscriptLoading::cancelConversationTranscriptLoad() {
    TranscriptState& t = m_context.state.transcript;
    // Makes the generation check of a running load fail, whether or not it has noticed its
    // cancellation yet.
    ++t.transcriptLoadGeneration;
    if (t.transcriptLoadTask) t.transcriptLoadTask->cancel();
    t.transcriptLoadTask.reset();
    t.transcriptLoadRevisionOrder.clear();
    t.transcriptLoadRevisions.clear();
    t.isConversationTranscriptLoading = false;
}

// Replaces any load in progress. Notes of the old load are dropped, and the flag is set before the
// task starts, so entries are noted from the first moment on.
void TranscriptLoading::startConversationTranscriptLoad() {
    TranscriptState& t = m_context.state.transcript;
    const std::uint64_t generation = ++t.transcriptLoadGeneration;
    if (t.transcriptLoadTask) t.transcriptLoadTask->cancel();
    t.transcriptLoadRevisionOrder.clear();
    t.transcriptLoadRevisions.clear();
    t.isConversationTranscriptLoading = true;
    const OwnerGuard guard = m_context.guard;
    TranscriptLoading* self = this;
    t.transcriptLoadTask = m_context.guard.startTask([guard, self, generation](CancellationToken cancellation) -> QCoro::Task<> {
        QCoro::Task<> loading = self->load(generation, std::move(cancellation));
        co_await guard(std::move(loading));
    });
}

// Has to be asked again after each suspension, before anything is written to the state.
bool TranscriptLoading::isStillCurrent(std::uint64_t generation, const CancellationToken& cancellation) const {
    const ViewModelState& s = m_context.state;
    return s.transcript.transcriptLoadGeneration == generation && s.setup.isConversationHistoryEnabled() && !s.lifecycle.isTerminating &&
           !cancellation.isCancelled();
}

QCoro::Task<> TranscriptLoading::load(std::uint64_t generation, CancellationToken cancellation) {
    const OwnerGuard guard = m_context.guard;
    // Held for the whole load, so the read keeps its writer even if the state gets another one.
    const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = m_context.state.transcript.transcriptPersistence;
    std::vector<ConversationTranscriptEntry> stored;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::vector<ConversationTranscriptEntry>> reading = writer->loadAsync();
        stored = co_await guard(std::move(reading));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    TranscriptState& t = m_context.state.transcript;
    if (failure) {
        // A load that was replaced or cancelled reports no failure and leaves the loading flag to
        // its successor.
        if (t.transcriptLoadGeneration != generation || cancellation.isCancelled()) co_return;
        m_context.state.handleTranscriptPersistenceFailure(*failure);
        t.isConversationTranscriptLoading = false;
        t.transcriptLoadTask.reset();
        co_return;
    }
    if (!isStillCurrent(generation, cancellation)) co_return;

    // What is shown now already holds every revision noted so far.
    std::vector<ConversationTranscriptEntry> snapshot = t.conversationTranscript();
    // No suspension lies between the snapshot and this clearing, so a note found later is newer
    // than the snapshot.
    t.transcriptLoadRevisionOrder.clear();
    t.transcriptLoadRevisions.clear();
    QFuture<std::pair<std::vector<ConversationTranscriptEntry>, bool>> firstPass =
        offMainThread<std::pair<std::vector<ConversationTranscriptEntry>, bool>>(
            [stored = std::move(stored), snapshot = std::move(snapshot)]() mutable {
                // The repair touches the stored entries only. A pending entry in the snapshot may
                // still get its translation, and the merge lets it replace the stored copy.
                auto [repaired, didRepair] = repairedTranscriptEntries(std::move(stored));
                return std::pair(mergedTranscriptEntries(repaired, snapshot), didRepair);
            });
    auto [merged, didRepair] = co_await guard(std::move(firstPass));
    // Each pass suspends, and further entries can arrive during it. The loop ends only when a
    // check finds no notes, and the result is published without another suspension, so none slips
    // in between.
    for (;;) {
        if (!isStillCurrent(generation, cancellation)) co_return;
        std::vector<ConversationTranscriptEntry> revisions = consumeTranscriptLoadRevisions();
        if (revisions.empty()) break;
        QFuture<std::vector<ConversationTranscriptEntry>> pass = offMainThread<std::vector<ConversationTranscriptEntry>>(
            [previous = std::move(merged), revisions = std::move(revisions)] { return mergedTranscriptEntries(previous, revisions); });
        merged = co_await guard(std::move(pass));
    }

    t.conversationTranscript = merged;
    // Written back only if the repair changed stored entries; the merge alone starts no save here.
    if (didRepair) t.transcriptPersistence->scheduleSave(std::move(merged));
    if (t.transcriptLoadGeneration == generation) {
        t.isConversationTranscriptLoading = false;
        t.transcriptLoadTask.reset();
    }
}

// Entries of the current list win over stored ones with the same id, and the result is sorted by
// start time. Stored A, B and current B2, C give A, B2, C if they start in that order.
std::vector<ConversationTranscriptEntry> TranscriptLoading::mergedTranscriptEntries(const std::vector<ConversationTranscriptEntry>& stored,
                                                                                     const std::vector<ConversationTranscriptEntry>& current) {
    std::vector<ConversationTranscriptEntry> result = stored;
    std::unordered_map<QUuid, std::size_t, UuidHash> position;
    position.reserve(stored.size() + current.size());
    // A stored list that repeats an id keeps the first place; a later copy replaces it there.
    std::vector<bool> dropped(result.size(), false);
    // For stored A1, B, A2 the first place takes A2 and the third is marked as dropped, which
    // leaves A2, B.
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto [at, inserted] = position.emplace(result[i].id(), i);
        if (!inserted) {
            result[at->second] = result[i];
            dropped[i] = true;
        }
    }
    if (std::find(dropped.begin(), dropped.end(), true) != dropped.end()) {
        std::vector<ConversationTranscriptEntry> kept;
        kept.reserve(result.size());
        // Closing the gaps shifts the indexes, so the map is rebuilt with the new places;
        // otherwise the merge below would overwrite the wrong entries.
        position.clear();
        for (std::size_t i = 0; i < result.size(); ++i)
            if (!dropped[i]) {
                position.emplace(result[i].id(), kept.size());
                kept.push_back(std::move(result[i]));
            }
        result = std::move(kept);
    }
    for (const ConversationTranscriptEntry& entry : current) {
        if (const auto found = position.find(entry.id()); found != position.end()) {
            result[found->second] = entry;
        } else {
            // Entering the new place in the map also covers an id repeated within the current
            // list: the later copy replaces the earlier one.
            position.emplace(entry.id(), result.size());
            result.push_back(entry);
        }
    }
    std::vector<std::pair<ConversationTranscriptEntry, std::size_t>> ordered;
    ordered.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) ordered.emplace_back(std::move(result[i]), i);
    stableMergeSort(ordered, [](const auto& a, const auto& b) {
        // Equal start times fall back to the place before sorting, so stored entries stay ahead of
        // newly added ones.
        if (a.first.startedAt() != b.first.startedAt()) return a.first.startedAt() < b.first.startedAt();
        return a.second < b.second;
    });
    std::vector<ConversationTranscriptEntry> merged;
    merged.reserve(ordered.size());
    for (auto& [entry, place] : ordered) merged.push_back(std::move(entry));
    return merged;
}

// Turns stored entries with a pending translation into failed ones, so they do not stay pending
// after a reload. The flag tells the caller whether the file needs rewriting.
std::pair<std::vector<ConversationTranscriptEntry>, bool> TranscriptLoading::repairedTranscriptEntries(std::vector<ConversationTranscriptEntry> entries) {
    bool didRepair = false;
    for (ConversationTranscriptEntry& e : entries) {
        if (e.translationStatus() != ConversationTranscriptTranslationStatus::pending) continue;
        // Rebuilt with the same id, times and original texts, so later merges still find it; only
        // the translated text is emptied and the status changed.
        e = ConversationTranscriptEntry(e.id(), e.speaker(), e.speakerLabel(), e.startedAt(), e.endedAt(), e.originalLanguage(), e.originalText(),
                                        e.recognitionOriginalText(), e.originalTextEditedAt(), e.translatedLanguage(), QString(),
                                        ConversationTranscriptTranslationStatus::failed, e.translationRequested());
        didRepair = true;
    }
    return {std::move(entries), didRepair};
}

} // namespace ombrelo
