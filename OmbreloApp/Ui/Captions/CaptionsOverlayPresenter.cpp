#include "OmbreloApp/Ui/Captions/CaptionsOverlayPresenter.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Model/AppLanguage.h"

namespace ombrelo {

CaptionsOverlayLanguage CaptionsOverlayLanguage::of(const InterfaceLanguageManager& manager) {
    const InterfaceLanguageManager* m = &manager;
    return CaptionsOverlayLanguage{
        [m](const QString& text) { return m->localized(text); },
        [m](const AppLanguage& language) { return language.displayName(toWire(m->resolvedLanguage())); },
    };
}

namespace CaptionsOverlayPresenter {

namespace {

ButtonView captionsButton(const CaptionsOverlayLanguage& language, const char* label, const char* symbol, bool enabled = true) {
    ButtonView button;
    button.title = language.localized(QString::fromUtf8(label));
    button.symbol = QString::fromLatin1(symbol);
    button.isEnabled = enabled;
    button.accessibleName = button.title;
    button.toolTip = button.title;
    return button;
}

CaptionTranslationView translationOf(const ConversationTranscriptEntry& entry, const CaptionsOverlayLanguage& language) {
    CaptionTranslationView view;
    if (!entry.translationRequested()) return view;
    switch (entry.translationStatus()) {
    case ConversationTranscriptTranslationStatus::pending:
        view.kind = CaptionTranslationView::Kind::pending;
        view.label = language.localized(QStringLiteral("Translating\u2026"));
        view.symbol = QStringLiteral("preferences-system-time");
        break;
    case ConversationTranscriptTranslationStatus::failed:
        view.kind = CaptionTranslationView::Kind::failed;
        view.label = language.localized(QStringLiteral("Translation unavailable"));
        view.symbol = QStringLiteral("warning-outline");
        break;
    case ConversationTranscriptTranslationStatus::completed:
        view.kind = CaptionTranslationView::Kind::completed;
        view.languageName = language.languageName(entry.translatedLanguage());
        view.text = entry.translatedText();
        break;
    }
    return view;
}

QString routeLine(std::optional<ReplySuggestionRoute> route) {
    if (route == ReplySuggestionRoute::expert) return QStringLiteral("Preparing a more considered reply for this specialized question.");
    if (route == ReplySuggestionRoute::research) return QStringLiteral("Preparing a careful reply that identifies what should be verified.");
    return QStringLiteral("Preparing a suggested reply.");
}

SuggestionCardView suggestionOf(const ConversationOverlaySnapshot& state, const ReplySuggestion& suggestion,
                                const CaptionsOverlayLanguage& language) {
    SuggestionCardInput input;
    input.isUsed = state.isReplySuggestionUsed;
    input.showsSpeakAction = state.conversationSessionMode == ConversationSessionMode::translatedVoice;
    input.canSpeak = state.canSpeakSuggestion;
    input.isSpeaking = state.isReplySuggestionPlaybackPending;
    return presentSuggestionCard(suggestion, input, language.localized);
}

} // namespace

CaptionsOverlayView present(const ConversationOverlaySnapshot& state, const CaptionsOverlayLanguage& language) {
    CaptionsOverlayView view;
    view.title = language.localized(QStringLiteral("Floating captions"));
    view.isLive = state.isRunning;
    view.statusText = language.localized(state.isRunning            ? QStringLiteral("Live conversation")
                                         : !state.entries.empty() ? QStringLiteral("Recent conversation")
                                                                  : QStringLiteral("Waiting for a conversation"));
    if (!state.isAutomaticSuggestionsEnabled) view.onRequestBadge = language.localized(QStringLiteral("Suggestions on request"));
    view.selectedPosition = state.position;
    view.dockLeft = captionsButton(language, "Dock captions on the left", "panel-left");
    view.dockRight = captionsButton(language, "Dock captions on the right", "panel-right");
    view.close = captionsButton(language, "Hide floating captions", "window-close");

    view.showsEmptyState = state.entries.empty() && !state.replySuggestion && !state.isReplySuggestionLoading;
    view.emptyTitle = language.localized(state.isRunning ? QStringLiteral("Listening for speech\u2026")
                                                         : QStringLiteral("Start a session to see live captions here."));
    view.emptyCaption = language.localized(QStringLiteral("The most recent captions and suggested reply stay visible over your call."));

    for (const ConversationTranscriptEntry& entry : state.entries) {
        CaptionRowView row;
        row.id = entry.id();
        row.isLocal = entry.speaker() == ConversationParticipant::local;
        row.speakerTitle = language.localized(row.isLocal ? QStringLiteral("You") : QStringLiteral("Partner"));
        row.languageName = language.languageName(entry.originalLanguage());
        row.originalText = entry.originalText();
        row.translation = translationOf(entry, language);
        if (state.manualReplySuggestionEntryIDs.contains(entry.id())) {
            row.getSuggestion = captionsButton(language, "Get suggestion", "sparkles", state.canRequestManualSuggestion);
            row.getSuggestionHint = language.localized(QStringLiteral("Generate a suggested reply for this partner message."));
        }
        view.captions.push_back(std::move(row));
    }
    view.loadingTitle = language.localized(QStringLiteral("Preparing suggested reply"));
    if (state.isReplySuggestionLoading) view.loadingRouteLine = language.localized(routeLine(state.pendingReplySuggestionRoute));
    if (state.replySuggestion) view.suggestion = suggestionOf(state, *state.replySuggestion, language);
    return view;
}

} // namespace CaptionsOverlayPresenter

} // namespace ombrelo
