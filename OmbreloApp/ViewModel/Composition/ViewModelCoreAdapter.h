/*
 * Forwards the core operations behind LiveCoreOperations to one view model and the
 * LiveSessionStore it is built with. Creation has two steps: the constructor takes the store
 * alone, and bind supplies the view model afterwards, so the adapter can exist first. Opening a
 * session and flushing reviews return tasks, while the other operations return directly.
 */
#pragma once

#include "OmbreloApp/ViewModel/LiveEngineNeighbours.h"

namespace ombrelo {

class TranslatorViewModel;

// The view-model core's operations, once the view model is built. Operations of families still
// to come (the transcript, profiles and saved-session library) are done here on the shared state.
class ViewModelCoreAdapter final : public LiveCoreOperations {
public:
    explicit ViewModelCoreAdapter(std::shared_ptr<LiveSessionStore> store) : m_store(std::move(store)) {}
    // Must run before an operation that needs the view model, as m_viewModel starts null. Just the
    // address is kept, so the view model has to outlive its use here; a second call replaces the
    // first.
    void bind(TranslatorViewModel& viewModel) { m_viewModel = &viewModel; }

    void appendConversationTranscriptEntry(const ConversationTranscriptEntry& entry) override;
    void persistConversationTranscriptEntry(const ConversationTranscriptEntry& entry) override;
    void logConversationHistoryDiagnostic(const ConversationTranscriptEntry& entry, const std::optional<QString>& failureReason) override;
    QCoro::Task<bool> flushOutcomeReviewPersistence() override;
    SessionConfigurationDraft makeSessionConfigurationDraft(const ConversationProfile& profile, const QDateTime& now) override;
    bool persistConversationProfiles(const std::vector<ConversationProfile>& profiles, const QUuid& activeID) override;
    void normalizeAndSaveConversationContextNote() override;
    void scheduleSessionConfigurationDraftPersistence() override;
    void scheduleOutcomeRecoveryReceiptCacheRefresh() override;
    QCoro::Task<> openConversationSession(QUuid sessionID, std::optional<QUuid> preferredOutcomeID, bool allowsBusyWorkspace) override;
    bool requiresServerTranslation() const override;
    bool supportsConversationSessionMode(ConversationSessionMode mode) const override;
    std::shared_ptr<ConversationTranscriptPersistenceCoordinator> makeTranscriptPersistence(const QString& fileURL) override;

private:
    TranslatorViewModel& vm() const;

    // Shared ownership, unlike the raw pointer below, which keeps nothing alive.
    std::shared_ptr<LiveSessionStore> m_store;
    TranslatorViewModel* m_viewModel = nullptr;
};

} // namespace ombrelo
