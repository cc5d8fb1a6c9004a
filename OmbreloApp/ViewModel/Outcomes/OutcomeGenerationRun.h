#pragma once

// The working state of one generation run, shared by its steps (OutcomeGeneration*.cpp only).

#include "OmbreloApp/ViewModel/Outcomes/OutcomeGeneration.h"
#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Backend/ServerAPIClient.h"
#include "OmbreloCore/Sessions/SessionWorkspaceOperationGate.h"

#include <QTimeZone>

namespace ombrelo {

struct OutcomeGeneration::Run {
    Run(ConversationSessionRecord record, QString accessToken, QString prompt, SessionWorkspaceOperationLease lease)
        : record(std::move(record)), binding(this->record.id), accessToken(std::move(accessToken)), prompt(std::move(prompt)),
          lease(std::move(lease)) {}

    // Taken before the lease.
    ConversationSessionRecord record; // as the run last stored it
    SessionOperationBinding binding;
    QString accessToken;
    QString prompt;
    SessionWorkspaceOperationLease lease;

    // The snapshot after the review flush.
    std::vector<ConversationTranscriptEntry> transcript;
    std::vector<ConversationSessionMarker> markers;
    std::vector<ConversationSessionArtifact> artifacts; // the working copy the steps change
    std::vector<OutcomeReviewRecord> reviews;
    ConversationSessionOutputType outputType = ConversationSessionOutputType::conciseSummary;
    qint64 transcriptRevision = 0; // the effective revision: request, record and outputs all carry it
    std::optional<QDateTime> sourceThroughAt; // the last entry's end
    std::optional<ConversationSessionArtifact> unfinished;

    // The request the run is about to send or check, and what it holds of it.
    QUuid requestID;
    std::optional<ValidatedPendingOutcomeGenerationReceipt> receipt;
    std::optional<CreateOutcomeRequest> request;
    bool attemptedRecoveryGET = false;
    bool remoteResponseObtained = false;

    std::shared_ptr<ServerAPIClient> client;
    QTimeZone timezone;

    // Services the steps keep across their suspensions.
    std::shared_ptr<WorkSessionStore> store;
    std::shared_ptr<OutcomePayloadProcessor> processor;
};

} // namespace ombrelo
