/*
 * Turns transcript entries, reply suggestions and the flags that come with them into view structs
 * whose fixed wording is already localized, so that a widget has only to draw them. The functions
 * keep no state and touch no widget. For a bubble, the speaker, time, text and translation are
 * settled first, because the spoken text at the end is joined from those finished fields. The
 * suggestion card has two entry points: the one taking the language manager wraps it in a function
 * and hands over to the other, so both build the same card.
 */
#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

BubbleView presentBubble(const ConversationTranscriptEntry& entry, const BubbleInput& input, const InterfaceLanguageManager& language) {
    BubbleView view;
    view.isLocal = entry.speaker() == ConversationParticipant::local;
    // A local entry is named "You" even if it carries a speaker label. A partner's entry shows its
    // label, and "Partner" only where it has none.
    view.speakerName = view.isLocal ? language.localized(QStringLiteral("You"))
                                    : entry.speakerLabel().value_or(language.localized(QStringLiteral("Partner")));
    view.timeText = WorkspaceText::sentTime(entry.endedAt());
    view.originalText = entry.originalText();
    view.originalLanguageName = WorkspaceText::languageName(entry.originalLanguage(), language);
    // The badge depends on whether a recognition text is present, not on comparing it with the
    // current text. Without one the optional stays empty.
    if (entry.recognitionOriginalText()) view.correctedBadge = language.localized(QStringLiteral("Corrected transcript"));
    // If no translation was requested, the form keeps its default, hidden, and the translation's
    // text, language and symbol stay empty. The spoken text below relies on that to leave the
    // translation out.
    if (entry.translationRequested()) {
        view.translationLanguageName = WorkspaceText::languageName(entry.translatedLanguage(), language);
        switch (entry.translationStatus()) {
        case ConversationTranscriptTranslationStatus::completed:
            view.translation = BubbleTranslationForm::completed;
            view.translationText = entry.translatedText();
            break;
        case ConversationTranscriptTranslationStatus::pending:
            view.translation = BubbleTranslationForm::pending;
            view.translationText = language.localized(QStringLiteral("Translating…"));
            view.translationSymbol = QStringLiteral("preferences-system-time");
            // The spoken label differs from the shown line here: the row shows "Translating…" but
            // is read as "Translation pending".
            view.translationAccessibleLabel = language.localized(QStringLiteral("Translation pending"));
            break;
        case ConversationTranscriptTranslationStatus::failed:
            view.translation = BubbleTranslationForm::failed;
            view.translationText = language.localized(QStringLiteral("Translation unavailable"));
            view.translationSymbol = QStringLiteral("warning-outline");
            view.translationAccessibleLabel = language.localized(QStringLiteral("Translation unavailable"));
            break;
        }
    }
    view.showsMarkerMenu = input.canMark;
    // The symbol follows the marks even where marking is not allowed; only the menu and its items
    // depend on canMark.
    view.markerSymbol = input.markedKinds == 0 ? QStringLiteral("user-bookmarks") : QStringLiteral("bookmark-filled");
    if (input.canMark) {
        // Every kind gets an item, marked or not, and its bit decides the check. With markedKinds
        // 5 (binary 101), the kinds whose enum values are 0 and 2 are checked. The set has eight
        // bits, so a kind's value must stay within 0 to 7.
        for (ConversationSessionMarkerKind kind : kAllConversationSessionMarkerKinds)
            view.markerItems.push_back({kind, markerKindTitle(kind, language), (input.markedKinds & markerKindBit(kind)) != 0});
    }
    // Only a partner's entry can be given a speaker label, while the text of either side can be
    // corrected.
    view.showsLabelButton = input.canCorrect && !view.isLocal;
    view.showsCorrectButton = input.canCorrect;
    // Two flags act separately: this one decides whether the button and its hint exist at all,
    // canRequestSuggestion only whether the button can be pressed.
    if (input.showsSuggestionAction) {
        ButtonView button;
        button.title = language.localized(QStringLiteral("Get suggestion"));
        button.symbol = QStringLiteral("sparkles");
        button.isEnabled = input.canRequestSuggestion;
        button.toolTip = language.localized(QStringLiteral("Generate a suggested reply"));
        view.suggestionButton = button;
        view.suggestionHint = language.localized(QStringLiteral("Generate a suggested reply for this partner message."));
    }
    view.editor = input.editor;
    view.showsUsePartner = entry.speakerLabel().has_value();
    view.isSearchFocused = input.isSearchFocused;

    // With the time text 10:42 this gives "You, 10:42: Hello — Bonjour" for a completed
    // translation, and "You, 10:42: Hello — Translation pending" for one still under way. It must
    // come after the switch above, which sets the form and the label it reads.
    QString spoken = view.speakerName + QStringLiteral(", ") + view.timeText + QStringLiteral(": ") + view.originalText;
    if (view.translation == BubbleTranslationForm::completed) spoken += QStringLiteral(" — ") + view.translationText;
    else if (view.translation != BubbleTranslationForm::hidden) spoken += QStringLiteral(" — ") + view.translationAccessibleLabel;
    view.accessibleText = spoken;
    return view;
}

LoadingCardView presentLoadingCard(const std::optional<ReplySuggestionRoute>& route, const InterfaceLanguageManager& language) {
    LoadingCardView view;
    view.title = language.localized(QStringLiteral("Preparing suggested reply"));
    // An empty route equals neither value, so it falls through to the general line at the end, as
    // does any other route.
    if (route == ReplySuggestionRoute::expert)
        view.routeLine = language.localized(QStringLiteral("Preparing a more considered reply for this specialized question."));
    else if (route == ReplySuggestionRoute::research)
        view.routeLine = language.localized(QStringLiteral("Preparing a careful reply that identifies what should be verified."));
    else
        view.routeLine = language.localized(QStringLiteral("Preparing a suggested reply."));
    return view;
}

SuggestionCardView presentSuggestionCard(const ReplySuggestion& suggestion, const SuggestionCardInput& input,
                                         const InterfaceLanguageManager& language) {
    // The lambda only borrows the language manager. That is enough because the other overload
    // calls it while building the card and does not keep it.
    return presentSuggestionCard(suggestion, input, [&language](const QString& text) { return language.localized(text); });
}

SuggestionCardView presentSuggestionCard(const ReplySuggestion& suggestion, const SuggestionCardInput& input,
                                         const std::function<QString(const QString&)>& localized) {
    SuggestionCardView view;
    view.header = input.isUsed ? localized(QStringLiteral("Suggested reply used")) : localized(QStringLiteral("Suggested reply"));
    view.headerSymbol = input.isUsed ? QStringLiteral("emblem-default") : QStringLiteral("sparkles");
    view.accessibleName = view.header;
    view.dismissButton.title = localized(QStringLiteral("Dismiss suggested reply"));
    view.dismissButton.symbol = QStringLiteral("window-close");
    view.dismissButton.accessibleName = view.dismissButton.title;
    view.dismissButton.toolTip = view.dismissButton.title;
    // The card cannot be dismissed while its reply is being sent.
    view.dismissButton.isEnabled = !input.isSpeaking;
    view.local = {localized(QStringLiteral("Your reply")), suggestion.localLanguage, suggestion.localText};
    // The partner's block is left out where both languages are the same, ignoring case: "en-US"
    // and "en-us" give one block, but "en" and "en-US" are different strings and give two.
    if (suggestion.localLanguage.compare(suggestion.partnerLanguage, Qt::CaseInsensitive) != 0)
        view.partner = SuggestionCardView::Block{localized(QStringLiteral("Partner language")), suggestion.partnerLanguage,
                                                 suggestion.partnerText};
    view.sourcesTitle = localized(QStringLiteral("Web sources"));
    for (const ReplySuggestionSource& source : suggestion.sources) {
        // A source without a usable destination is dropped, so the card can list fewer sources
        // than the suggestion holds. The tooltip keeps the source's own URL string rather than the
        // parsed one.
        if (const std::optional<QUrl> url = source.destinationURL()) view.sources.push_back({source.title, *url, source.urlString});
    }
    // A used suggestion has no speak button, whatever the other flags say.
    if (input.showsSpeakAction && !input.isUsed) {
        ButtonView speak;
        speak.title = input.isSpeaking ? localized(QStringLiteral("Sending...")) : localized(QStringLiteral("Speak to partner"));
        // The accessible name stays the same while the title changes to "Sending...", so the
        // button is still announced by its action.
        speak.accessibleName = localized(QStringLiteral("Speak to partner"));
        // While the reply is being sent, the symbol gives way to the progress display.
        speak.symbol = input.isSpeaking ? QString() : QStringLiteral("audio-volume-high");
        speak.showsProgress = input.isSpeaking;
        speak.isEnabled = input.canSpeak;
        view.speakButton = speak;
    }
    return view;
}

} // namespace ombrelo
