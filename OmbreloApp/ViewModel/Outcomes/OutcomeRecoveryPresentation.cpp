/*
 * Works out what the user is told and offered when an output was left unfinished, and serves
 * finished outputs for display. A refresh gives each unfinished artifact that has a request ID an
 * entry in a receipt cache, at first provisional where stored data must be decoded, and a task
 * later replaces the whole cache. The disposition, title and message queries start from the same
 * artifact and read its entry, so they agree. Code that needs the receipt itself waits for that
 * task instead of decoding again.
 */
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGenerationRun.h"

#include "OmbreloCore/Foundation/AppError.h"

#include <algorithm>

namespace ombrelo {

namespace outcome_recovery_detail {

// What the decoding task needs of one artifact, copied out so that it need not read the library
// after a suspension.
struct Candidate {
    QUuid id;
    std::optional<ConversationSessionJSONValue> structuredData;
};

// Without a request ID there is no earlier request to check or send again, so such an artifact
// gets no recovery entry.
bool isUnfinished(const ConversationSessionArtifact& artifact) {
    return artifact.generationStatus != ConversationSessionArtifactStatus::completed && artifact.requestID.has_value();
}

// Returns a copy because a refresh can replace the cache while the caller is suspended.
std::optional<CachedOutcomeRecoveryReceipt> entryOf(const OutcomeRecoveryReceiptCache& cache, const QUuid& artifactID) {
    const auto found = cache.find(artifactID);
    if (found == cache.end()) return std::nullopt;
    return found->second;
}

const QString kMayStillExist =
    QStringLiteral("The previous request may still exist. Check its saved request ID; no new AI request will be sent.");
const QString kAmbiguous = QStringLiteral(
    "The provider completion state is ambiguous. To prevent duplicate work, this request cannot be retried or replaced with a new request.");

} // namespace outcome_recovery_detail

// Works in two stages on the artifacts as they are at the call. First it publishes an entry for
// each at once: parsed from a seed, loading where data must be decoded, legacy where there is
// none. The task then builds a second full map and stores it in one assignment, so readers never
// see a half-finished one.
void OutcomeGeneration::scheduleOutcomeRecoveryReceiptCacheRefresh() {
    using outcome_recovery_detail::Candidate;
    OutcomeGenerationState& o = m_context.state.outcome;
    if (o.outcomeRecoveryReceiptCacheTask) o.outcomeRecoveryReceiptCacheTask->cancel();
    // Marks this refresh as the newest. If refresh 4 is still decoding when refresh 5 begins, it
    // finds 5 instead of 4 in the counter at its end and leaves the cache alone.
    const std::uint64_t generation = ++o.outcomeRecoveryReceiptCacheGeneration;
    OutcomeRecoveryReceiptSeeds seeds;
    // Taking the seeds empties the shared map, so each serves one refresh. A later refresh without
    // a new seed decodes the artifact's stored data again.
    seeds.swap(o.outcomeRecoveryReceiptCacheSeeds);

    std::vector<Candidate> candidates;
    OutcomeRecoveryReceiptCache initial;
    for (const ConversationSessionArtifact& artifact : m_context.state.library.conversationSessionArtifacts()) {
        if (!outcome_recovery_detail::isUnfinished(artifact)) continue;
        candidates.push_back({artifact.id, artifact.structuredData});
        if (const auto seed = seeds.find(artifact.id); seed != seeds.end())
            initial.insert_or_assign(artifact.id, CachedOutcomeRecoveryReceipt::parsed(seed->second));
        else
            initial.insert_or_assign(artifact.id, CachedOutcomeRecoveryReceipt::of(artifact.structuredData
                                                                                        ? CachedOutcomeRecoveryReceipt::State::loading
                                                                                        : CachedOutcomeRecoveryReceipt::State::legacy));
    }
    // Published before the task starts, so entries of artifacts that are finished or gone
    // disappear at once and a caller who must wait finds loading, not an outdated receipt.
    o.outcomeRecoveryReceiptCache = std::move(initial);

    const OwnerGuard guard = m_context.guard;
    OutcomeGeneration* self = this;
    o.outcomeRecoveryReceiptCacheTask =
        guard.startTask([guard, self, candidates = std::move(candidates), seeds = std::move(seeds), generation](CancellationToken token) -> QCoro::Task<> {
            const std::shared_ptr<OutcomePayloadProcessor> processor = self->m_context.services.outcomePayloadProcessor;
            OutcomeRecoveryReceiptCache result;
            for (const Candidate& candidate : candidates) {
                if (token.isCancelled()) co_return;
                // The final map replaces the first one entirely, so seeded and legacy entries have
                // to be added again or they would vanish.
                if (const auto seed = seeds.find(candidate.id); seed != seeds.end()) {
                    result.insert_or_assign(candidate.id, CachedOutcomeRecoveryReceipt::parsed(seed->second));
                    continue;
                }
                if (!candidate.structuredData) {
                    result.insert_or_assign(candidate.id, CachedOutcomeRecoveryReceipt::of(CachedOutcomeRecoveryReceipt::State::legacy));
                    continue;
                }
                // Stays empty when decoding fails, which becomes an invalid entry below. One
                // unreadable receipt does not stop the others from being decoded.
                std::optional<ValidatedPendingOutcomeGenerationReceipt> receipt;
                bool cancelled = false;
                try {
                    QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> decoding = processor->decodePendingReceipt(*candidate.structuredData, token);
                    receipt = co_await guard(std::move(decoding));
                } catch (const CancellationError&) {
                    // Cancellation says nothing about the receipt, so it must not become an
                    // invalid entry. The task ends without publishing.
                    cancelled = true;
                } catch (...) {
                    // Passes on only the owner's end; after that, self must not be used, and the
                    // code below reads the state through it.
                    rethrowIfOwnerGone();
                }
                if (cancelled) co_return;
                result.insert_or_assign(candidate.id, receipt ? CachedOutcomeRecoveryReceipt::parsed(std::move(*receipt))
                                                              : CachedOutcomeRecoveryReceipt::of(CachedOutcomeRecoveryReceipt::State::invalid));
            }
            OutcomeGenerationState& state = self->m_context.state.outcome;
            if (token.isCancelled() || state.outcomeRecoveryReceiptCacheGeneration != generation) co_return;
            state.outcomeRecoveryReceiptCache = std::move(result);
        });
}

// Missing, legacy, invalid and still loading entries all end in the throw. The artifact is taken
// by value because its ID is read again after the wait, when a caller's reference might be dead.
QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> OutcomeGeneration::validatedOutcomeRecoveryReceipt(ConversationSessionArtifact artifact) {
    const OwnerGuard guard = m_context.guard;
    std::optional<CachedOutcomeRecoveryReceipt> entry =
        outcome_recovery_detail::entryOf(m_context.state.outcome.outcomeRecoveryReceiptCache(), artifact.id);
    if (entry && entry->state == CachedOutcomeRecoveryReceipt::State::loading) {
        // This copy keeps the handle alive through the wait, even if a new refresh replaces it in
        // the state.
        if (const std::shared_ptr<TaskHandle> task = m_context.state.outcome.outcomeRecoveryReceiptCacheTask) {
            QCoro::Task<> waiting = task->completion();
            co_await guard(std::move(waiting));
            // The entry copied before the wait still says loading; the result is only in the
            // cache, so it is looked up again.
            entry = outcome_recovery_detail::entryOf(m_context.state.outcome.outcomeRecoveryReceiptCache(), artifact.id);
        }
    }
    if (entry && entry->state == CachedOutcomeRecoveryReceipt::State::parsed && entry->receipt) co_return *entry->receipt;
    throw ServerAPIError::invalidResponse();
}

qint64 OutcomeGeneration::selectedConversationTranscriptRevision() const {
    return OutcomeCurrency::selectedConversationTranscriptRevision(m_context.state);
}

// Both the effective revision and the end of the last entry go into the comparison; an empty
// transcript has no end. With no selected session, or for another session's artifact, the answer
// is false.
bool OutcomeGeneration::artifactMatchesSelectedConversationTranscript(const ConversationSessionArtifact& artifact) const {
    const ViewModelState& s = m_context.state;
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!selected || artifact.sessionID != selected->id) return false;
    const auto& transcript = s.transcript.conversationTranscript();
    const std::optional<QDateTime> end = transcript.empty() ? std::nullopt : std::optional(transcript.back().endedAt());
    return artifact.matchesTranscript(selectedConversationTranscriptRevision(), end);
}

// Takes the first match in library order. Because the selected output type is part of the test,
// switching it can change which recovery is offered, or end the offer.
std::optional<ConversationSessionArtifact> OutcomeGeneration::failedConversationSessionArtifact() const {
    const ViewModelState& s = m_context.state;
    for (const ConversationSessionArtifact& artifact : s.library.conversationSessionArtifacts()) {
        if (!outcome_recovery_detail::isUnfinished(artifact) || artifact.type != s.outcome.summaryOutputType()) continue;
        if (artifactMatchesSelectedConversationTranscript(artifact)) return artifact;
    }
    return std::nullopt;
}

// No value means there is nothing to recover. An artifact the cache does not hold gets the entry
// an unseeded refresh would start with: loading if it has stored data, legacy if not.
std::optional<CachedOutcomeRecoveryReceipt> OutcomeGeneration::cachedFailedOutcomeRecoveryReceipt() const {
    const std::optional<ConversationSessionArtifact> failed = failedConversationSessionArtifact();
    if (!failed) return std::nullopt;
    const OutcomeRecoveryReceiptCache& cache = m_context.state.outcome.outcomeRecoveryReceiptCache();
    if (const auto found = cache.find(failed->id); found != cache.end()) return found->second;
    return CachedOutcomeRecoveryReceipt::of(failed->structuredData ? CachedOutcomeRecoveryReceipt::State::loading
                                                                   : CachedOutcomeRecoveryReceipt::State::legacy);
}

// Loading counts as blocked, like invalid, since an unread receipt cannot show that a new request
// is allowed. An artifact being decoded thus gives blockedNoRegenerate now and its receipt's own
// disposition once the task has published.
std::optional<OutcomeGenerationRecoveryDisposition> OutcomeGeneration::outcomeGenerationRecoveryDisposition() const {
    const std::optional<CachedOutcomeRecoveryReceipt> cached = cachedFailedOutcomeRecoveryReceipt();
    if (!cached) return std::nullopt;
    switch (cached->state) {
    case CachedOutcomeRecoveryReceipt::State::parsed: return cached->receipt->value().recoveryDisposition;
    case CachedOutcomeRecoveryReceipt::State::legacy: return OutcomeGenerationRecoveryDisposition::checkAgain;
    case CachedOutcomeRecoveryReceipt::State::loading:
    case CachedOutcomeRecoveryReceipt::State::invalid: return OutcomeGenerationRecoveryDisposition::blockedNoRegenerate;
    }
    return std::nullopt;
}

// Mirrors outcomeGenerationRecoveryDisposition(): legacy reads like checkAgain, loading and
// invalid like blockedNoRegenerate. Change both together, or the label will not fit the action.
// With nothing to recover, only the presence of a summary decides.
QString OutcomeGeneration::outcomeGenerationPrimaryActionTitle() const {
    const std::optional<CachedOutcomeRecoveryReceipt> cached = cachedFailedOutcomeRecoveryReceipt();
    if (!cached)
        return m_context.state.outcome.conversationSummary() ? QStringLiteral("Create another") : QStringLiteral("Create output");
    switch (cached->state) {
    case CachedOutcomeRecoveryReceipt::State::legacy: return QStringLiteral("Check again");
    case CachedOutcomeRecoveryReceipt::State::loading:
    case CachedOutcomeRecoveryReceipt::State::invalid: return QStringLiteral("No retry available");
    case CachedOutcomeRecoveryReceipt::State::parsed: break;
    }
    switch (cached->receipt->value().recoveryDisposition) {
    case OutcomeGenerationRecoveryDisposition::checkAgain: return QStringLiteral("Check again");
    case OutcomeGenerationRecoveryDisposition::safeResubmitSameRequest: return QStringLiteral("Try again");
    case OutcomeGenerationRecoveryDisposition::freshRequestAllowed: return QStringLiteral("Create new output");
    case OutcomeGenerationRecoveryDisposition::blockedNoRegenerate: return QStringLiteral("No retry available");
    case OutcomeGenerationRecoveryDisposition::terminal: return QStringLiteral("Start new output");
    }
    return QStringLiteral("No retry available");
}

std::optional<QString> OutcomeGeneration::outcomeGenerationRecoveryMessage() const {
    using outcome_recovery_detail::kAmbiguous;
    using outcome_recovery_detail::kMayStillExist;
    const std::optional<CachedOutcomeRecoveryReceipt> cached = cachedFailedOutcomeRecoveryReceipt();
    if (!cached) return std::nullopt;
    switch (cached->state) {
    case CachedOutcomeRecoveryReceipt::State::loading: return QStringLiteral("Checking the saved request state\u2026");
    case CachedOutcomeRecoveryReceipt::State::legacy: return kMayStillExist;
    case CachedOutcomeRecoveryReceipt::State::invalid: return kAmbiguous;
    case CachedOutcomeRecoveryReceipt::State::parsed: break;
    }
    // Points into the local copy of the entry, which lives until the function returns, so a cache
    // refresh does not affect it.
    const PendingOutcomeGenerationReceipt& receipt = cached->receipt->value();
    // A missing code becomes an empty string, so the comparisons below need no separate test.
    const QString code = receipt.errorCode.value_or(QString());
    switch (receipt.recoveryDisposition) {
    case OutcomeGenerationRecoveryDisposition::checkAgain: return kMayStillExist;
    // The code selects only the reason given; each text keeps to the saved request. A code not
    // listed here gets the general text at the end.
    case OutcomeGenerationRecoveryDisposition::safeResubmitSameRequest:
        if (code == ServerAPIError::outcomeAccountBusyCode)
            return QStringLiteral("Another output was running for this account. Try again with the same saved request; this will not create a new request ID.");
        if (code == ServerAPIError::summaryRateLimitExceededCode)
            return QStringLiteral("The request was rate-limited before it started. Wait for the server's retry window, then try again with the same saved request ID.");
        if (code == ServerAPIError::aiAccessTemporarilyLockedCode)
            return QStringLiteral("AI access was paused before this request started. Try again with the same saved request after access is restored.");
        if (code == ServerAPIError::aiAccessPermanentlyLockedCode)
            return QStringLiteral("AI access is locked for this account. The saved request ID is preserved; contact Support before trying again.");
        return QStringLiteral("The Outcomes API had not accepted this request. Try again with the same saved request after service availability returns.");
    case OutcomeGenerationRecoveryDisposition::freshRequestAllowed:
        return QStringLiteral("The server marked the previous request as failed. Creating a new output uses a new request ID.");
    case OutcomeGenerationRecoveryDisposition::blockedNoRegenerate:
        if (code == ServerAPIError::outcomeResultAcknowledgedCode)
            return QStringLiteral("This result was already saved and acknowledged by another client or earlier local state. A duplicate AI request is not allowed.");
        return kAmbiguous;
    case OutcomeGenerationRecoveryDisposition::terminal: {
        QString text = QStringLiteral("The previous request cannot be recovered automatically. Starting a new output is an explicit action.");
        if (receipt.message) text += QStringLiteral(" Server detail: ") + *receipt.message;
        return text;
    }
    }
    return std::nullopt;
}

// Filters by status alone, so results of other output types and earlier transcript revisions are
// included, in library order.
std::vector<ConversationSessionArtifact> OutcomeGeneration::completedConversationSessionArtifacts() const {
    std::vector<ConversationSessionArtifact> completed;
    for (const ConversationSessionArtifact& artifact : m_context.state.library.conversationSessionArtifacts())
        if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) completed.push_back(artifact);
    return completed;
}

// An unknown or unfinished artifact changes nothing. The search runs on a local copy of the list,
// so the iterator stays valid while the state is written.
void OutcomeGeneration::showConversationSessionArtifact(const QUuid& artifactID) {
    ViewModelState& s = m_context.state;
    const std::vector<ConversationSessionArtifact> artifacts = s.library.conversationSessionArtifacts();
    const auto found = std::find_if(artifacts.begin(), artifacts.end(), [&](const ConversationSessionArtifact& artifact) {
        return artifact.id == artifactID && artifact.generationStatus == ConversationSessionArtifactStatus::completed;
    });
    if (found == artifacts.end()) return;
    s.outcome.summaryOutputType = found->type;
    s.outcome.conversationSummary = found->contentMarkdown;
}

bool OutcomeGeneration::isCurrentWorkOutcomeCurrent() const { return OutcomeCurrency::isCurrentWorkOutcomeCurrent(m_context.state); }

bool OutcomeGeneration::canPublishCurrentOutcome() const { return OutcomeCurrency::canPublishCurrentOutcome(m_context.state); }

// Reports nothing back: without a token it returns at once, and a client or server error ends the
// task quietly. Token and request ID are copied into the task, since the caller's reference may be
// gone when it runs.
void OutcomeGeneration::retryOutcomeAcknowledgement(const QUuid& requestID) {
    const std::optional<QString> token = m_dependencies.accessToken ? m_dependencies.accessToken() : std::nullopt;
    if (!token) return;
    const OwnerGuard guard = m_context.guard;
    OutcomeGeneration* self = this;
    const QString accessToken = *token;
    (void)guard.startTask([guard, self, accessToken, requestID](CancellationToken) -> QCoro::Task<> {
        std::shared_ptr<ServerAPIClient> client;
        try {
            client = self->makeClient(accessToken);
        } catch (...) {
            co_return;
        }
        try {
            QCoro::Task<AcknowledgeOutcomeResponse> acknowledging =
                client->acknowledgeOutcome<AcknowledgeOutcomeResponse>(requestID, &AcknowledgeOutcomeResponseContractCodec::decode);
            (void)co_await guard(std::move(acknowledging));
        } catch (...) {
            rethrowIfOwnerGone();
        }
    });
}

} // namespace ombrelo
