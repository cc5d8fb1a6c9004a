#pragma once

#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Outcomes/OutcomePayloadProcessor.h"
#include "OmbreloCore/Outcomes/OutcomeResponses.h"

#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class ServerAPIClient;

// Outcome generation of the view model: one run per request for a work result of the selected
// saved session, with its durable pending receipt, the recovery of an interrupted request, every
// failure's receipt update and status line, the saving of the result with its first review, the
// acknowledgement, and the receipt cache behind the recovery controls. Main thread.
//
// A request never reaches the backend before its receipt is stored with the session, and a request
// id is never replaced by another while the stored receipt says its fate is unknown.
class OutcomeGeneration final : public OutcomeGenerationFamily {
public:
    struct Dependencies {
        // The backend's transport; none: every call fails as unreachable.
        std::shared_ptr<HttpTransport> transport;
        // The bearer token of the signed-in account, read once per run.
        std::function<std::optional<QString>()> accessToken;
        // Writes the selected session's pending review edits; false when that failed (it says so itself).
        std::function<QCoro::Task<bool>()> flushOutcomeReviewPersistence;
        // Replaces or adds the session's line in the session list.
        std::function<void(const ConversationSessionIndexEntry&)> upsertConversationSessionIndex;
    };

    OutcomeGeneration(ViewModelContext& context, Dependencies dependencies);

    // --- the family interface ---
    QCoro::Task<> summarizeConversation(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) override;
    void scheduleOutcomeRecoveryReceiptCacheRefresh() override;
    void retryOutcomeAcknowledgement(const QUuid& requestID) override;
    qint64 selectedConversationTranscriptRevision() const;
    bool canPublishCurrentOutcome() const;

    // --- the recovery controls and saved outputs (screens) ---
    // The first unfinished output of the selected session for the chosen type and the current transcript.
    std::optional<ConversationSessionArtifact> failedConversationSessionArtifact() const;
    bool artifactMatchesSelectedConversationTranscript(const ConversationSessionArtifact& artifact) const;
    std::optional<OutcomeGenerationRecoveryDisposition> outcomeGenerationRecoveryDisposition() const;
    QString outcomeGenerationPrimaryActionTitle() const;
    std::optional<QString> outcomeGenerationRecoveryMessage() const;
    std::vector<ConversationSessionArtifact> completedConversationSessionArtifacts() const;
    void showConversationSessionArtifact(const QUuid& artifactID);
    bool isCurrentWorkOutcomeCurrent() const;

    // --- shared by the run's steps; public for their tests ---
    // The receipt after a failed exchange: the error's status, code and message and the next
    // disposition. Texts over the receipt's bounds are cut, so length alone never fails it.
    static ValidatedPendingOutcomeGenerationReceipt updatedOutcomeRecoveryReceipt(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                                                  std::exception_ptr error, bool attemptedRecoveryGET,
                                                                                  bool remoteResponseObtained, const QDateTime& now);
    // The stored English title of a result of this type.
    static QString artifactTitle(ConversationSessionOutputType type);
    // The run's replacement rules: an output of this request; a review of this outcome.
    static bool isArtifactOfRequest(const ConversationSessionArtifact& artifact, const QUuid& requestID);
    static bool isReviewOfOutcome(const OutcomeReviewRecord& review, const WorkOutcomeBundle& outcome);

    static inline const QString kFreshRequestStatus =
        QStringLiteral("The request could not be completed. Choose Create new output when you are ready to use a new request.");
    static inline const QString kCompletedStatus = QStringLiteral("Work result created. Review the items that need a decision.");
    static inline const QString kSavedLocallyStatus = QStringLiteral("Result saved locally. Server cleanup will retry automatically.");

private:
    struct Run;

    // From the review flush to the answer, the failure road or an end by the stored disposition.
    QCoro::Task<> runRoad(std::shared_ptr<Run> run, bool explicitlyStartNewAfterTerminal);
    // The road by the unfinished output; the answer, or none when the run ends without one.
    QCoro::Task<std::optional<CreateOutcomeResponse>> chooseRoad(std::shared_ptr<Run> run, bool explicitlyStartNewAfterTerminal);
    QCoro::Task<std::optional<CreateOutcomeResponse>> actOnReceipt(std::shared_ptr<Run> run, bool explicitlyStartNewAfterTerminal);
    QCoro::Task<PreparedCreateOutcomeRequest> prepareNewRequest(std::shared_ptr<Run> run, QUuid requestID);
    QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> persistStep(std::shared_ptr<Run> run, PreparedCreateOutcomeRequest prepared,
                                                                     std::optional<ConversationSessionArtifact> replacing);
    QCoro::Task<CreateOutcomeResponse> durableAttempt(std::shared_ptr<Run> run, PreparedCreateOutcomeRequest prepared,
                                                      std::optional<ConversationSessionArtifact> replacing);
    QCoro::Task<CreateOutcomeResponse> recoveryGET(std::shared_ptr<Run> run);
    static void checkResponse(const Run& run, const CreateOutcomeResponse& response);
    QCoro::Task<> complete(std::shared_ptr<Run> run, CreateOutcomeResponse response);
    QCoro::Task<> failureRoad(std::shared_ptr<Run> run, std::exception_ptr error);
    void endRun(const Run& run);
    void report(std::exception_ptr error, const QString& operation);
    bool selectionMatches(const Run& run) const;

    std::optional<CachedOutcomeRecoveryReceipt> cachedFailedOutcomeRecoveryReceipt() const;
    QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> validatedOutcomeRecoveryReceipt(ConversationSessionArtifact artifact);
    std::shared_ptr<ServerAPIClient> makeClient(const QString& accessToken) const;

    ViewModelContext& m_context;
    Dependencies m_dependencies;
};

} // namespace ombrelo
