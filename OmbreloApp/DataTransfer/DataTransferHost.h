#pragma once

#include "OmbreloApp/ViewModel/CoreState.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Archive/PortableAppSettings.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

#include <QString>
#include <QUuid>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The live state an export writes, taken at one moment on the main thread.
struct DataTransferSnapshot {
    std::vector<ConversationProfile> profiles;
    QUuid activeProfileID;
    bool isConversationOverlayEnabled = false;
    ConversationOverlayPosition conversationOverlayPosition = ConversationOverlayPosition::right;
    bool isReplySuggestionsEnabled = false;
};

// What the export and the import need of the view model. The program's is ViewModelDataTransferHost;
// every call runs on the main thread, and the tasks throw the store's or the file's error.
class DataTransferHost {
public:
    virtual ~DataTransferHost() = default;

    // Awaits through it resume only while the view model lives.
    virtual OwnerGuard guard() const = 0;
    virtual bool canEditConversationProfiles() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual StatusColor statusColor() const = 0;
    virtual QString statusMessage() const = 0;
    virtual void setStatus(StatusColor color, const QString& message) = 0;
    virtual DataTransferSnapshot snapshot() const = 0;

    // Writes review edits that wait for their delayed save; false after showing its own failure.
    virtual QCoro::Task<bool> flushOutcomeReviewPersistence() = 0;
    virtual void cancelConversationTranscriptLoad() = 0;
    virtual QCoro::Task<> flushTranscript() = 0;
    virtual QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> loadAllSessions() = 0;

    virtual void saveProfiles(const ConversationProfileLibrary& library) = 0;
    // Off the main thread; the store normalises the library.
    virtual QCoro::Task<> saveTemplates(OutcomeTemplateLibrary library) = 0;
    // Adds the sessions in one unit: a failure leaves none of them behind.
    virtual QCoro::Task<ConversationWorkSessionImportResult> importSessions(std::vector<ConversationWorkSessionSnapshot> snapshots) = 0;

    // Replaces the live profile state with the imported library and applies the file's settings.
    virtual void applyImportedState(const ConversationProfileLibrary& library, const ConversationProfile& active, const PortableAppSettings& settings) = 0;
    // Migrates legacy history, reloads the session, work-item and pending-review lists and opens the
    // active profile's first session.
    virtual QCoro::Task<> refreshAfterImport(std::vector<ConversationProfile> profiles, QUuid activeProfileID) = 0;
};

} // namespace ombrelo
