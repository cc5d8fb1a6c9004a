/*
 * Turns each marker edit into a function from the old list to the new one and queues it per
 * session. The public edit methods check their input against the state on screen and pass such a
 * function to saveConversationSessionMarkers, which starts a task. In that task, save waits for
 * the task before it, applies the edit to the queue's stored list and writes the result; it
 * updates the screen if that session is still selected. The entries in m_queues are the shared
 * state, and one lives until its count of unfinished saves is back at zero.
 */
#include "OmbreloApp/ViewModel/Library/SessionMarkers.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Text.h"

#include <algorithm>

namespace ombrelo {

SessionMarkers::SessionMarkers(ViewModelContext& context, std::shared_ptr<WorkSessionStore> store)
    : m_context(context), m_store(std::move(store)) {}

// Entry and kind together identify the marker, so one entry can carry markers of different kinds.
// Whether to add or remove is decided when the edit's turn comes: two quick taps on an unmarked
// entry first write the marker, then find it in the stored list and write the list without it.
void SessionMarkers::toggleConversationSessionMarker(const QUuid& entryID, ConversationSessionMarkerKind kind) {
    const ViewModelState& s = m_context.state;
    const std::optional<ConversationSessionRecord> record = s.library.selectedConversationSession();
    if (!record) return;
    const auto& transcript = s.transcript.conversationTranscript();
    if (std::none_of(transcript.begin(), transcript.end(), [&](const auto& entry) { return entry.id() == entryID; })) return;
    const QUuid sessionID = record->id;
    // Read at the tap, so a marker that waits behind other saves still carries the time of the
    // tap.
    const QDateTime now = m_context.services.clock->now();
    saveConversationSessionMarkers(
        [entryID, kind, sessionID, now](const std::vector<ConversationSessionMarker>& markers) {
            std::vector<ConversationSessionMarker> next = markers;
            const auto same = std::find_if(next.begin(), next.end(), [&](const ConversationSessionMarker& marker) {
                // Quick notes have no entry ID, so this comparison cannot match one.
                return marker.transcriptEntryID == std::optional(entryID) && marker.kind == kind;
            });
            if (same != next.end())
                next.erase(same);
            else
                next.emplace_back(QUuid::createUuid(), sessionID, entryID, kind, QString(), now);
            return next;
        },
        *record, QStringLiteral("Saved moments updated."));
}

// An ID that is not in the list leaves it unchanged; the save and its message still run.
void SessionMarkers::deleteConversationSessionMarker(const QUuid& markerID) {
    const std::optional<ConversationSessionRecord> record = m_context.state.library.selectedConversationSession();
    if (!record) return;
    saveConversationSessionMarkers(
        [markerID](const std::vector<ConversationSessionMarker>& markers) {
            std::vector<ConversationSessionMarker> next = markers;
            std::erase_if(next, [&](const ConversationSessionMarker& marker) { return marker.id == markerID; });
            return next;
        },
        *record, QStringLiteral("Saved item removed."));
}

// Blank text is dropped after trimming. A note has no transcript entry and gets its own ID, so
// saving the same text twice keeps both notes.
void SessionMarkers::addConversationSessionQuickNote(const QString& text, ConversationSessionMarkerKind kind) {
    const QString note = Text::trimmed(text);
    const std::optional<ConversationSessionRecord> record = m_context.state.library.selectedConversationSession();
    if (!record || note.isEmpty()) return;
    const QUuid sessionID = record->id;
    const QDateTime now = m_context.services.clock->now();
    saveConversationSessionMarkers(
        [note, kind, sessionID, now](const std::vector<ConversationSessionMarker>& markers) {
            std::vector<ConversationSessionMarker> next = markers;
            next.emplace_back(QUuid::createUuid(), sessionID, std::nullopt, kind, note, now);
            return next;
        },
        *record, QStringLiteral("Note saved."));
}

void SessionMarkers::saveConversationSessionMarkers(Edit edit, const ConversationSessionRecord& record, const QString& successMessage) {
    SessionQueue& queue = m_queues[record.id];
    // The first edit starts from the list shown; later ones from what the saves before them leave.
    if (queue.pending == 0) queue.stored = m_context.state.library.conversationSessionMarkers();
    // Counted here and not in save, so a second edit made while the first waits sees 1 and does
    // not overwrite the stored list with the one on screen.
    ++queue.pending;
    const OwnerGuard guard = m_context.guard;
    SessionMarkers* self = this;
    // Taken before queue.last is replaced, which forms the chain: for edits A, B and C, B waits
    // for A and C waits for B.
    std::shared_ptr<TaskHandle> previous = queue.last;
    queue.last = m_context.guard.startTask([guard, self, edit = std::move(edit), record, successMessage, previous](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> saving = self->save(edit, record, successMessage, previous);
        co_await guard(std::move(saving));
    });
}

QCoro::Task<> SessionMarkers::save(Edit edit, ConversationSessionRecord record, QString successMessage, std::shared_ptr<TaskHandle> previous) {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<WorkSessionStore> store = m_store;
    if (previous) {
        QCoro::Task<> waiting = previous->completion();
        co_await guard(std::move(waiting));
    }
    // The edit runs after the wait, on what the earlier saves left. The entry still exists,
    // because this save is still counted in pending.
    const std::vector<ConversationSessionMarker> next = edit(m_queues[record.id].stored);
    std::optional<QString> failure;
    try {
        QCoro::Task<> saving = store->saveMarkers(next, record);
        co_await guard(std::move(saving));
    } catch (const std::exception& error) {
        failure = describeError(error);
    }

    // Looked up again, since edits to other sessions during the wait can change the hash and
    // invalidate references into it.
    SessionQueue& queue = m_queues[record.id];
    // A failed edit is not carried by the ones after it: they start from what is stored.
    if (!failure) queue.stored = next;
    // The last save drops the entry, so the next edit starts again from the list on screen. With
    // two pending, the first to end leaves 1 and keeps it.
    if (--queue.pending == 0) m_queues.remove(record.id);

    ViewModelState& s = m_context.state;
    if (failure) {
        s.setStatus(StatusColor::red, QStringLiteral("The session note could not be saved: ") + *failure);
        co_return;
    }
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    // The user may have moved to another session during the write; its list must not be replaced
    // by this one. A failure is reported above whichever session is selected.
    if (!selected || selected->id != record.id) co_return;
    s.library.conversationSessionMarkers = next;
    s.setStatus(StatusColor::green, successMessage);
}

QCoro::Task<> SessionMarkers::markerSavesFinished() const {
    const OwnerGuard guard = m_context.guard;
    // Copied first, since the hash can change during the waits below. One handle per session is
    // enough because each save waits for the one before it.
    std::vector<std::shared_ptr<TaskHandle>> last;
    for (const SessionQueue& queue : m_queues)
        if (queue.last) last.push_back(queue.last);
    for (const std::shared_ptr<TaskHandle>& handle : last) {
        QCoro::Task<> waiting = handle->completion();
        co_await guard(std::move(waiting));
    }
}

} // namespace ombrelo
