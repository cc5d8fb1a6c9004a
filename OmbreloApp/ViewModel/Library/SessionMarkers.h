#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <QHash>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class TaskHandle;
class WorkSessionStore;

// Saved moments and quick notes of the selected session. Saves of one session run one after the
// other, and each edit applies to the list as the saves before it left it, so no edit is lost to
// an earlier save still in flight. Main thread.
class SessionMarkers {
public:
    SessionMarkers(ViewModelContext& context, std::shared_ptr<WorkSessionStore> store);

    void toggleConversationSessionMarker(const QUuid& entryID, ConversationSessionMarkerKind kind);
    void deleteConversationSessionMarker(const QUuid& markerID);
    void addConversationSessionQuickNote(const QString& text, ConversationSessionMarkerKind kind);

    // Resumes once every marker save started so far has ended (tests and quit).
    QCoro::Task<> markerSavesFinished() const;

private:
    using Edit = std::function<std::vector<ConversationSessionMarker>(const std::vector<ConversationSessionMarker>&)>;
    struct SessionQueue {
        std::vector<ConversationSessionMarker> stored; // the list as the saves so far left it
        std::shared_ptr<TaskHandle> last;
        int pending = 0;
    };

    void saveConversationSessionMarkers(Edit edit, const ConversationSessionRecord& record, const QString& successMessage);
    QCoro::Task<> save(Edit edit, ConversationSessionRecord record, QString successMessage, std::shared_ptr<TaskHandle> previous);

    ViewModelContext& m_context;
    std::shared_ptr<WorkSessionStore> m_store;
    QHash<QUuid, SessionQueue> m_queues;
};

} // namespace ombrelo
