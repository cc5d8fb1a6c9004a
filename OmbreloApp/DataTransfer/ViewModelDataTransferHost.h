/*
 * Declares the host that export and import use to reach the running view model. It keeps no copy
 * of the state: calls act on the referenced view model at the moment they are made, so two calls
 * separated by an await may see different values. The one resource it adds is a worker for saving
 * templates.
 */
#pragma once

#include "OmbreloApp/DataTransfer/DataTransferHost.h"

#include <memory>

namespace ombrelo {

// Forward declarations are enough here, since the class holds just a reference and a shared
// pointer to these types.
class SerialExecutor;
class TranslatorViewModel;

// The export's and the import's view of the program's view model, which must outlive it.
class ViewModelDataTransferHost final : public DataTransferHost {
public:
    explicit ViewModelDataTransferHost(TranslatorViewModel& viewModel);
    ~ViewModelDataTransferHost() override;

    OwnerGuard guard() const override;
    bool canEditConversationProfiles() const override;
    void setBusy(bool busy) override;
    StatusColor statusColor() const override;
    QString statusMessage() const override;
    void setStatus(StatusColor color, const QString& message) override;
    DataTransferSnapshot snapshot() const override;
    QCoro::Task<bool> flushOutcomeReviewPersistence() override;
    void cancelConversationTranscriptLoad() override;
    QCoro::Task<> flushTranscript() override;
    QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> loadAllSessions() override;
    void saveProfiles(const ConversationProfileLibrary& library) override;
    QCoro::Task<> saveTemplates(OutcomeTemplateLibrary library) override;
    QCoro::Task<ConversationWorkSessionImportResult> importSessions(std::vector<ConversationWorkSessionSnapshot> snapshots) override;
    void applyImportedState(const ConversationProfileLibrary& library, const ConversationProfile& active, const PortableAppSettings& settings) override;
    QCoro::Task<> refreshAfterImport(std::vector<ConversationProfile> profiles, QUuid activeProfileID) override;

private:
    TranslatorViewModel& m_viewModel;
    // Template saves are queued here, off the main thread, and being serial they cannot overlap
    // one another.
    std::shared_ptr<SerialExecutor> m_templateWriter;
};

} // namespace ombrelo
