#include "OmbreloApp/ViewModel/Composition/ViewModelCoreAdapter.h"

#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <stdexcept>

namespace ombrelo {

TranslatorViewModel& ViewModelCoreAdapter::vm() const {
    if (!m_viewModel) throw std::logic_error("the live engine's core operations are used before the view model is built");
    return *m_viewModel;
}

void ViewModelCoreAdapter::appendConversationTranscriptEntry(const ConversationTranscriptEntry& entry) {
    ViewModelState& s = vm().state();
    if (!s.setup.isConversationHistoryEnabled()) return;
    std::vector<ConversationTranscriptEntry> transcript = s.transcript.conversationTranscript();
    if (transcript.empty() || transcript.back().startedAt() <= entry.startedAt()) {
        transcript.push_back(entry);
    } else {
        const auto later = std::find_if(transcript.begin(), transcript.end(),
                                        [&](const ConversationTranscriptEntry& e) { return e.startedAt() > entry.startedAt(); });
        transcript.insert(later, entry);
    }
    s.transcript.conversationTranscript = std::move(transcript);
    persistConversationTranscriptEntry(entry);
    logConversationHistoryDiagnostic(entry, std::nullopt);
}

void ViewModelCoreAdapter::persistConversationTranscriptEntry(const ConversationTranscriptEntry& entry) {
    ViewModelState& s = vm().state();
    if (!s.setup.isConversationHistoryEnabled()) return;
    TranscriptState& t = s.transcript;
    if (t.isConversationTranscriptLoading()) {
        if (!t.transcriptLoadRevisions.contains(entry.id())) t.transcriptLoadRevisionOrder.push_back(entry.id());
        t.transcriptLoadRevisions.insert(entry.id(), entry);
    }
    if (t.transcriptPersistence) t.transcriptPersistence->scheduleAppend(entry);
    const LiveConversationState& live = s.live;
    const auto& selected = s.library.selectedConversationSession();
    if (live.runtimeConversationSessionWasPersisted && live.runtimeConversationSession && selected &&
        selected->id == live.runtimeConversationSession->id)
        ++s.live.runtimeConversationTranscriptRevision;
}

void ViewModelCoreAdapter::logConversationHistoryDiagnostic(const ConversationTranscriptEntry& entry, const std::optional<QString>& reason) {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    const QString event = reason ? QStringLiteral("history_entry_failed") : QStringLiteral("history_entry_saved");
    PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, event,
                               {{QStringLiteral("trace"), Json::uuidString(entry.id())},
                                {QStringLiteral("speaker"), toWire(entry.speaker())},
                                {QStringLiteral("translation_requested"), entry.translationRequested()},
                                {QStringLiteral("original_character_count"), Text::graphemeCount(entry.originalText())},
                                {QStringLiteral("translated_character_count"), Text::graphemeCount(entry.translatedText())},
                                {QStringLiteral("reason"), reason.value_or(QStringLiteral("none"))}});
}

QCoro::Task<bool> ViewModelCoreAdapter::flushOutcomeReviewPersistence() {
    QCoro::Task<bool> flushing = vm().lifecycle().flushOutcomeReviewPersistence();
    co_return co_await std::move(flushing);
}

SessionConfigurationDraft ViewModelCoreAdapter::makeSessionConfigurationDraft(const ConversationProfile& profile, const QDateTime& now) {
    return vm().draft().makeSessionConfigurationDraft(profile, now);
}

bool ViewModelCoreAdapter::persistConversationProfiles(const std::vector<ConversationProfile>& profiles, const QUuid& activeID) {
    ViewModelState& s = vm().state();
    if (!s.profiles.isConversationProfileStorageAvailable) {
        s.setStatus(StatusColor::orange,
                    QStringLiteral("Profiles are read-only until the saved profile data can be loaded by this app version."));
        return false;
    }
    try {
        vm().services().profileStorage->save(ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, activeID, profiles});
    } catch (...) {
        s.setStatus(StatusColor::red, QStringLiteral("Profiles could not be saved: ") + describeError(std::current_exception()));
        return false;
    }
    return true;
}

void ViewModelCoreAdapter::normalizeAndSaveConversationContextNote() { vm().setup().normalizeAndSaveConversationContextNote(); }
void ViewModelCoreAdapter::scheduleSessionConfigurationDraftPersistence() { vm().draft().scheduleSessionConfigurationDraftPersistence(); }
void ViewModelCoreAdapter::scheduleOutcomeRecoveryReceiptCacheRefresh() {
    // The artifacts' observer refreshes the receipts whenever they are assigned.
}

QCoro::Task<> ViewModelCoreAdapter::openConversationSession(QUuid sessionID, std::optional<QUuid>, bool) {
    const OwnerGuard guard = vm().guard();
    ViewModelState& s = vm().state();
    std::optional<QUuid> profileID;
    const ConversationSessionList& listed = s.library.conversationSessions();
    if (const std::optional<std::size_t> row = listed.indexOf(sessionID)) profileID = listed[*row].profileID;
    std::optional<ConversationWorkSessionSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        QCoro::Task<ConversationWorkSessionSnapshot> loading = m_store->loadSession(sessionID, profileID);
        snapshot = co_await guard(std::move(loading));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        s.setStatus(StatusColor::red, QStringLiteral("The selected session could not be opened: ") + describeError(failure));
        co_return;
    }
    s.library.selectedConversationSession = snapshot->record;
    s.library.conversationSessionMarkers = snapshot->markers;
    s.library.conversationSessionArtifacts = snapshot->artifacts;
    s.transcript.conversationTranscript = snapshot->transcript;
}

bool ViewModelCoreAdapter::requiresServerTranslation() const { return vm().setup().requiresServerTranslation(); }
bool ViewModelCoreAdapter::supportsConversationSessionMode(ConversationSessionMode mode) const {
    return vm().setup().supportsConversationSessionMode(mode);
}
std::shared_ptr<ConversationTranscriptPersistenceCoordinator> ViewModelCoreAdapter::makeTranscriptPersistence(const QString& fileURL) {
    return vm().makeTranscriptPersistence(fileURL);
}

} // namespace ombrelo
