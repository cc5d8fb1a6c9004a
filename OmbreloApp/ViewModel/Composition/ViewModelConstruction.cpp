#include "OmbreloApp/ViewModel/Lifecycle/RecogniserCallbacks.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace ombrelo {

namespace {

ConversationProfile defaultProfile(const StoredAppOptions& options, const Clock& clock) {
    const QDateTime createdAt = clock.now();
    const QDateTime updatedAt = clock.now();
    const QDateTime lastUsedAt = clock.now();
    return ConversationProfile(ConversationProfile::defaultProfileID(), QStringLiteral("General"), options.sourceLanguage,
                               options.targetLanguage, options.transcriptTranslationLanguage, options.conversationSessionMode,
                               options.conversationContextNote, options.isFastTranslationResponseEnabled,
                               options.isContextualTranscriptCorrectionEnabled, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, {}, createdAt, updatedAt, lastUsedAt);
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

// Restores the stored options and profiles, points the transcript at the active profile's history
// and publishes the profile's settings. Never throws: failures end on the status line.
void TranslatorViewModel::construct() {
    ViewModelState& s = m_state;
    ViewModelServices& services = m_services;
    s.transcript.transcriptPersistence =
        std::make_shared<ConversationTranscriptPersistenceCoordinator>(services.paths.legacyTranscriptFile());

    const StoredAppOptions options = services.optionStorage->load();
    const ConversationProfile fallback = defaultProfile(options, *services.clock);
    std::optional<QString> notice;
    ConversationProfileLibrary library;
    try {
        library = services.profileStorage->loadOrCreate(fallback);
    } catch (const std::exception& error) {
        s.profiles.isConversationProfileStorageAvailable = false;
        library = ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, fallback.id, {fallback}};
        notice = describeError(error);
    }
    s.profiles.conversationProfiles = library.profiles;
    s.profiles.activeConversationProfileID = library.activeProfileID;
    const ConversationProfile profile = s.profiles.activeConversationProfile().value_or(fallback);

    const QString historyFile = services.paths.profileHistoryFile(profile.id);
    try {
        (void)ConversationTranscriptStorage::migrateLegacyHistoryIfNeeded(services.paths.legacyTranscriptFile(), historyFile);
    } catch (const std::exception& error) {
        if (!notice) notice = describeError(error);
    }
    s.transcript.transcriptPersistence = makeTranscriptPersistence(historyFile);

    auto& setup = s.setup;
    m_isRestoringProfile = true;
    setup.sourceLanguage = profile.sourceLanguage;
    setup.targetLanguage = profile.targetLanguage;
    if (!setup.isMonolingual()) setup.lastBilingualPartnerLanguage = setup.targetLanguage();
    setup.transcriptTranslationLanguage = profile.transcriptTranslationLanguage;
    if (setup.isMonolingual()) setup.lastMonolingualTranscriptLanguage = setup.transcriptTranslationLanguage();
    m_isRestoringProfile = false;
    s.routing.isOutgoingMuted = options.isOutgoingMuted;
    setup.conversationContextNote = profile.conversationContextNote;

    std::vector<AppLanguage> shortList{setup.sourceLanguage()};
    if (setup.targetLanguage() != setup.sourceLanguage()) shortList.push_back(setup.targetLanguage());
    if (const auto& transcript = setup.transcriptTranslationLanguage();
        transcript && std::find(shortList.begin(), shortList.end(), *transcript) == shortList.end())
        shortList.push_back(*transcript);
    std::stable_sort(shortList.begin(), shortList.end(), AppLanguage::displayOrderLess);
    setup.supportedLanguages = shortList;

    setup.isConversationHistoryEnabled = true;
    setup.isConversationOverlayEnabled = options.isConversationOverlayEnabled;
    setup.conversationOverlayPosition = options.conversationOverlayPosition;
    setup.isReplySuggestionsEnabled = options.isReplySuggestionsEnabled;
    setup.conversationSessionMode = profile.sessionMode;
    setup.isFastTranslationResponseEnabled = profile.isFastTranslationResponseEnabled;
    setup.isContextualTranscriptCorrectionEnabled = profile.isContextualTranscriptCorrectionEnabled;
    s.draft.workSessionPurpose = profile.resolvedDefaultSessionPurpose();
    s.draft.workSessionPreferredOutputType = profile.resolvedPreferredSessionOutputType();
    s.draft.replySuggestionIntent = profile.resolvedDefaultReplySuggestionIntent();
    s.draft.replySuggestionTone = profile.resolvedDefaultReplySuggestionTone();
    s.draft.workSessionGenerationTiming = profile.resolvedAutomationPreferences().outcomeGenerationTiming;
    s.outcome.summaryOutputType = s.draft.workSessionPreferredOutputType();

    // The draft's languages, like the profile's, are stored once the catalogue has checked them.
    {
        const QScopedValueRollback restoring(m_isRestoringProfile, true);
        m_draft->restoreSavedDraft(profile);
    }

    if (!setup.isMonolingual()) setup.lastBilingualSessionMode = setup.conversationSessionMode();
    services.optionStorage->saveConversationHistoryEnabled(true);
    setup.isDetailedDiagnosticsEnabled = options.isDetailedDiagnosticsEnabled;
    setup.hasAnsweredDetailedDiagnosticsPrompt = options.hasAnsweredDetailedDiagnosticsPrompt;

    if (const auto prompt = trimmedNonEmpty(services.environmentValue(QStringLiteral("OMR_LAUNCH_DEMO_SUMMARY_PROMPT"))))
        s.outcome.summaryPrompt = *prompt;
    if (const auto output = trimmedNonEmpty(services.environmentValue(QStringLiteral("OMR_LAUNCH_DEMO_SUMMARY_OUTPUT"))))
        s.outcome.conversationSummary = *output;

    if (notice) s.setStatus(StatusColor::orange, QStringLiteral("Profiles could not be loaded: ") + *notice);

    RecogniserCallbacks::install(m_context);
    m_setup->loadSupportedLanguages();
    m_library->startConversationSessionArchiveLoad();
}

} // namespace ombrelo
