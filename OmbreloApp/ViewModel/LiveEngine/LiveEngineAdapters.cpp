#include "OmbreloApp/ViewModel/LiveEngine/LiveEngineAdapters.h"

#include "OmbreloApp/Account/AIServiceAccessText.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Backend/ServerTranslationService.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

LiveSpeechRecognizer::Token SpeechTranscriptionRecognizer::start(const AppLanguage& language, const AudioDeviceInfo& inputDevice,
                                                                 SpeechRecognitionCommitPolicy policy, bool preserves,
                                                                 const QStringList& contextualStrings) {
    return m_service->start(language, inputDevice, policy, preserves, contextualStrings);
}

LiveSpeechRecognizer::Token SpeechTranscriptionRecognizer::startExternalAudio(const AppLanguage& language, const QStringList& contextualStrings) {
    return m_service->startExternalAudio(language, contextualStrings);
}

std::optional<SequencedSpeechTranscriptEvent> SpeechTranscriptionRecognizer::stop(bool commitPendingTranscript) {
    return m_service->stop(commitPendingTranscript);
}

void SpeechTranscriptionRecognizer::setInputSuppressed(bool suppressed) { m_service->setInputSuppressed(suppressed); }

QCoro::Task<> TextToSpeechOutput::speak(QString text, AppLanguage language, LiveSpeechRoute route, QUuid traceID, CancellationToken token) {
    const TextToSpeechService::OutputRoute output = route.kind == LiveSpeechRoute::Kind::virtualMicrophone
                                                        ? TextToSpeechService::OutputRoute::virtualMicrophone(route.device)
                                                        : TextToSpeechService::OutputRoute::localDevice(route.device);
    QCoro::Task<> speaking = m_service->speak(std::move(text), std::move(language), output, traceID, token);
    co_await std::move(speaking);
}

void TextToSpeechOutput::stopLocalPlayer(const QString& reason) { m_service->localOutputPlayer().stop(reason); }
void TextToSpeechOutput::stopVirtualPlayer(const QString& reason) { m_service->virtualOutputPlayer().stop(reason); }

std::optional<QString> SharedAccount::accessToken() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager ? manager->accessToken() : std::nullopt;
}

std::optional<qint64> SharedAccount::userID() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    if (!manager || !manager->user()) return std::nullopt;
    return manager->user()->id;
}

bool SharedAccount::isServerUnderMaintenance() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager && manager->isServerUnderMaintenance();
}

std::optional<AIServiceAccess> SharedAccount::aiServiceAccess() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager ? manager->aiAccess() : std::nullopt;
}

void SharedAccount::applyAIServiceAccess(const AIServiceAccess& access) {
    if (AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled()) manager->applyAIServiceAccess(access);
}

bool SharedAccount::handleMaintenanceResponse(std::exception_ptr error) {
    AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager && manager->handleMaintenanceResponse(error);
}

QString SharedAccount::userFacingMessage(const AIServiceAccess& access) const { return AIServiceAccessText::userFacingMessage(access); }

QString ReviewPromptWordCounter::key(const QString& name, qint64 userID) {
    return QStringLiteral("Ombrelo.reviewPrompt.user.%1.%2").arg(userID).arg(name);
}

void ReviewPromptWordCounter::recordTranslatedWords(qint64 words, qint64 userID) {
    if (words < 1) return;
    if (m_defaults->boolean(key(QStringLiteral("didSubmitReview"), userID)).value_or(false)) {
        if (m_postReview) m_postReview(words, userID);
        return;
    }
    const QString counted = key(QStringLiteral("translatedWords"), userID);
    const std::optional<QJsonValue> stored = m_defaults->object(counted);
    const qint64 old = stored && stored->isDouble() ? static_cast<qint64>(stored->toDouble()) : 0;
    const qint64 now = old > std::numeric_limits<qint64>::max() - words ? std::numeric_limits<qint64>::max() : old + words;
    m_defaults->set(counted, QJsonValue(now));
    if (old < eligibilityWordCount && now >= eligibilityWordCount)
        m_defaults->setString(key(QStringLiteral("becameEligibleLaunchID"), userID), m_launchID);
}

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
    for (const ConversationSessionIndexEntry& row : s.library.conversationSessions())
        if (row.sessionID == sessionID) profileID = row.profileID;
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

TranslationServiceFactory serverTranslationServiceFactory(std::shared_ptr<HttpTransport> transport) {
    return [transport](const ServerConfiguration& configuration, const QString& token, std::function<void(const QUuid&, int, int, bool)> pacing) {
        return std::make_shared<ServerTranslationService>(configuration, token, transport, std::move(pacing));
    };
}

} // namespace ombrelo
