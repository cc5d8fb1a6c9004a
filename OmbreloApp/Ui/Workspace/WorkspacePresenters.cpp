/*
 * Turns snapshots of workspace state into finished texts, symbol names and enabled flags for the
 * title, subtitle, panels, toolbar and mode picker. Each presenter reads a plain input and the
 * given language manager, returns a value and keeps nothing between calls, so a change of state or
 * language shows only after presenting again. Fixed phrases are looked up by their English text,
 * while profile names and session titles go in as they are. The order of the tests matters
 * throughout, since the first matching case decides the text.
 */
#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {

// Only the fallback is translated; an active profile's name is shown as stored.
QString workspaceProfileName(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language) {
    return input.activeProfileName ? *input.activeProfileName : language.localized(QStringLiteral("General"));
}

// The switch has no default label, so a compiler can warn when a new status lacks a case. The
// empty string after it is for a value that no case matches.
QString workspaceStatusText(ConversationWorkSessionStatus status, const InterfaceLanguageManager& language) {
    switch (status) {
    case ConversationWorkSessionStatus::active: return language.localized(QStringLiteral("Live"));
    case ConversationWorkSessionStatus::completed: return language.localized(QStringLiteral("Completed"));
    case ConversationWorkSessionStatus::interrupted: return language.localized(QStringLiteral("Session ended unexpectedly"));
    }
    return {};
}

QString modeTitle(ConversationSessionMode mode, const InterfaceLanguageManager& language) {
    return mode == ConversationSessionMode::originalAudioWithTranscript ? language.localized(QStringLiteral("Original audio"))
                                                                        : language.localized(QStringLiteral("Translated voice"));
}

} // namespace

// A running session takes precedence over a selected saved one. Titles are trimmed before the
// emptiness test, so one made only of spaces gets the fallback text.
QString conversationWorkspaceTitle(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language) {
    if (input.isRunning) {
        const QString title = Text::trimmed(input.workSessionTitle);
        return title.isEmpty() ? language.localized(QStringLiteral("Live session")) : title;
    }
    // This return must come before the reads of selectedSession below, which assume that it holds
    // a value.
    if (!input.selectedSession) return language.localized(QStringLiteral("Prepare a session"));
    const QString title = Text::trimmed(input.selectedSession->title);
    if (!title.isEmpty()) return title;
    // An untitled saved session is named after the profile name stored with it and its start time,
    // such as "Sales · Mar 5, 2026, 3:41 PM", so switching the active profile doesn't rename it.
    return language.localizedFormat(QStringLiteral("%@ · %@"), {input.selectedSession->profileNameSnapshot,
                                                                  WorkspaceText::abbreviatedDateTime(input.selectedSession->startedAt)});
}

// Tries the states in order: loading, a saved session under review, messages present, then
// languages only. Placeholders are filled from the list by position, so the list must keep the
// order of the format string.
QString conversationToolbarSubtitle(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language) {
    // Loading is tested first so that no message count is shown for a transcript that is still
    // arriving.
    if (input.isConversationTranscriptLoading) {
        const QString name = input.selectedSession ? input.selectedSession->profileNameSnapshot : workspaceProfileName(input, language);
        return language.localizedFormat(QStringLiteral("%@ · Loading saved session..."), {name});
    }
    if (input.selectedSession && !input.isRunning) {
        // The count is passed twice: first to choose between the singular and plural text, then in
        // the list to fill %lld. One message in a completed session gives "Sales · 1 message ·
        // Completed".
        return language.localizedCount(input.transcriptCount, QStringLiteral("%@ · %lld message · %@"), QStringLiteral("%@ · %lld messages · %@"),
                                       {input.selectedSession->profileNameSnapshot, input.transcriptCount,
                                        workspaceStatusText(input.selectedSession->status, language)});
    }
    // From here on a session is running or none is selected, so the active profile applies instead
    // of a stored snapshot.
    const QString profile = workspaceProfileName(input, language);
    const bool languagesDiffer = input.sourceLanguage != input.targetLanguage;
    if (input.transcriptCount > 0) {
        // Equal source and target languages can still give a bilingual transcript when server
        // translation is required, hence the second condition.
        if (languagesDiffer || input.requiresServerTranslation)
            return language.localizedCount(input.transcriptCount, QStringLiteral("%@ · %lld bilingual message"),
                                           QStringLiteral("%@ · %lld bilingual messages"), {profile, input.transcriptCount});
        return language.localizedCount(input.transcriptCount, QStringLiteral("%@ · %lld transcript message"),
                                       QStringLiteral("%@ · %lld transcript messages"), {profile, input.transcriptCount});
    }
    // With no messages yet, the subtitle describes the language setup instead, such as "General ·
    // English to Spanish".
    const QString source = WorkspaceText::languageName(input.sourceLanguage, language);
    if (languagesDiffer)
        return language.localizedFormat(QStringLiteral("%@ · %@ to %@"),
                                        {profile, source, WorkspaceText::languageName(input.targetLanguage, language)});
    // Both participants share a language here, so the transcript's own translation language
    // decides. With English on both sides, none set gives "General · English transcription only",
    // and French gives "General · English transcript to French". This test also guards the
    // dereference below.
    if (!input.transcriptTranslationLanguage)
        return language.localizedFormat(QStringLiteral("%@ · %@ transcription only"), {profile, source});
    return language.localizedFormat(QStringLiteral("%@ · %@ transcript to %@"),
                                    {profile, source, WorkspaceText::languageName(*input.transcriptTranslationLanguage, language)});
}

// Before a start the text depends on the mode; once running it depends on whether translation is
// required, and the mode is no longer read.
QString emptyConversationMessage(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language) {
    if (!input.isRunning) {
        return input.mode == ConversationSessionMode::translatedVoice
                   ? language.localized(QStringLiteral("Start voice translation to create a bilingual transcript."))
                   : language.localized(QStringLiteral("Start a live transcript while original audio stays connected."));
    }
    return input.requiresServerTranslation
               ? language.localized(QStringLiteral("Transcription and translation will appear here as speech is processed."))
               : language.localized(QStringLiteral("Transcription will appear here as speech is recognized."));
}

// Like the status texts, this leaves out a default label; a value outside the cases gets an empty
// title.
QString markerKindTitle(ConversationSessionMarkerKind kind, const InterfaceLanguageManager& language) {
    switch (kind) {
    case ConversationSessionMarkerKind::important: return language.localized(QStringLiteral("Important"));
    case ConversationSessionMarkerKind::decision: return language.localized(QStringLiteral("Decision"));
    case ConversationSessionMarkerKind::action: return language.localized(QStringLiteral("Action item"));
    case ConversationSessionMarkerKind::question: return language.localized(QStringLiteral("Question"));
    case ConversationSessionMarkerKind::risk: return language.localized(QStringLiteral("Risk"));
    case ConversationSessionMarkerKind::note: return language.localized(QStringLiteral("Note"));
    }
    return {};
}

// The objective counts only while running, and the selected session only while not running. A
// running session with an empty objective therefore has no band, even if a saved session is
// selected.
WorkspacePhaseBand workspacePhaseBand(bool isRunning, bool hasSelectedSession, const QString& objective) {
    if (!isRunning) return hasSelectedSession ? WorkspacePhaseBand::review : WorkspacePhaseBand::preparation;
    return objective.isEmpty() ? WorkspacePhaseBand::none : WorkspacePhaseBand::objective;
}

// Builds the summary as separate pieces with the dots as entries of their own. With no profile and
// no overrides it holds five: "Default profile", "·", "English → Spanish", "·", "Translated
// voice". Two overrides add "·" and "2 this-session changes", making seven.
PreparationPanelView presentPreparationPanel(const WorkspaceHeaderInput& input, const InterfaceLanguageManager& language) {
    PreparationPanelView view;
    view.title = language.localized(QStringLiteral("Ready for a new session"));
    const QString dot = language.localized(QStringLiteral("·"));
    // The fallback here is "Default profile", not the "General" of the subtitle, so
    // workspaceProfileName can't be used in its place.
    view.summary << (input.activeProfileName ? *input.activeProfileName : language.localized(QStringLiteral("Default profile")));
    view.summary << dot;
    // The names are stored first and then reused in the summary entry, so both hold identical text
    // and a name can be found again within the summary.
    view.languageNames = {WorkspaceText::languageName(input.sourceLanguage, language), WorkspaceText::languageName(input.targetLanguage, language)};
    view.summary << language.localizedFormat(QStringLiteral("%@ → %@"), {view.languageNames[0], view.languageNames[1]});
    view.summary << dot << modeTitle(input.mode, language);
    // The dot is added together with its entry, so the summary never ends in a separator.
    if (input.overriddenFieldCount > 0) {
        view.summary << dot
                     << language.localizedCount(input.overriddenFieldCount, QStringLiteral("%lld this-session change"),
                                                QStringLiteral("%lld this-session changes"));
    }
    view.calendarButton.title = language.localized(QStringLiteral("Use calendar"));
    view.calendarButton.symbol = QStringLiteral("x-office-calendar");
    view.calendarButton.toolTip = language.localized(
        QStringLiteral("Optionally choose one upcoming meeting to prefill this Session. Calendar access is requested only after this action."));
    view.settingsButton.title = language.localized(QStringLiteral("Session settings"));
    view.settingsButton.symbol = input.overriddenFieldCount > 0 ? QStringLiteral("sliders") : QStringLiteral("sliders-square");
    return view;
}

ReviewStripView presentReviewStrip(const ReviewStripInput& input, const InterfaceLanguageManager& language) {
    ReviewStripView view;
    // An empty status compares unequal to interrupted, so a missing status is presented as
    // complete, without the warning.
    const bool interrupted = input.status == ConversationWorkSessionStatus::interrupted;
    view.symbol = interrupted ? QStringLiteral("emblem-important") : QStringLiteral("emblem-default");
    view.isWarning = interrupted;
    view.title = interrupted ? language.localized(QStringLiteral("Session ended unexpectedly")) : language.localized(QStringLiteral("Session complete"));
    // Both counts stay unset at zero, which lets the view tell "nothing to show" from a number.
    if (input.markerCount > 0) view.markerCount = language.localizedFormat(QStringLiteral("%lld"), {input.markerCount});
    if (!input.savedOutputs.empty())
        view.outputCount = language.localizedFormat(QStringLiteral("%lld"), {static_cast<qint64>(input.savedOutputs.size())});
    // An output that no longer matches the transcript keeps its place in the list and gets a
    // suffix, such as "Summary · Earlier". The type name is already in the interface language, so
    // only the suffix is looked up.
    for (const ReviewStripInput::SavedOutput& output : input.savedOutputs)
        view.savedOutputTitles << (output.matchesTranscript ? output.typeName
                                                            : output.typeName + QStringLiteral(" · ") + language.localized(QStringLiteral("Earlier")));

    // A reference, so the assignments below fill the button inside the returned view.
    ButtonView& primary = view.primaryButton;
    if (input.isSummarizing) {
        primary.title = language.localized(QStringLiteral("Creating result…"));
        primary.showsProgress = true;
    } else {
        // The caller supplies this title in English because it serves as the lookup key; a
        // translated title would not match.
        primary.title = language.localized(input.primaryActionTitle);
        primary.symbol = QStringLiteral("sparkles");
    }
    primary.toolTip = input.recoveryMessage ? L10n::userFacing(*input.recoveryMessage) : QString();
    // One reason is enough to disable the button: no transcript, a generation in progress, a
    // blocked disposition or maintenance. An empty disposition doesn't equal the blocked one, so
    // 12 turns with nothing else set leave it enabled.
    primary.isEnabled = !(input.transcriptCount == 0 || input.isSummarizing ||
                          input.disposition == OutcomeGenerationRecoveryDisposition::blockedNoRegenerate || input.isServerUnderMaintenance);
    // Set independently of isEnabled: it says what a press leads to, not whether pressing is
    // possible.
    view.primaryOpensConfirmation = input.disposition == OutcomeGenerationRecoveryDisposition::terminal;

    // The disposition must be tested before it is dereferenced. The sentence appears only when one
    // exists and it does not start a fresh request.
    const QString recovery = input.disposition && !startsFreshRequest(*input.disposition)
                                 ? language.localized(QStringLiteral("Recovery reuses the saved request."))
                                 : QString();
    // Without saved moments the caption says so, rather than "all 0".
    const QString turns = language.localizedCount(input.transcriptCount, QStringLiteral("%lld turn"), QStringLiteral("%lld turns"));
    // The counted phrases are localized on their own and then inserted. With 12 turns and 3
    // markers the caption begins "Uses the saved transcript (12 turns) and all 3 saved moments"; a
    // single marker reads "the 1 saved moment".
    view.caption = input.markerCount > 0
                       ? language.localizedFormat(QStringLiteral("Uses the saved transcript (%@) and %@; audio is never included. %@"),
                                                  {turns,
                                                   language.localizedCount(input.markerCount, QStringLiteral("the %lld saved moment"),
                                                                           QStringLiteral("all %lld saved moments")),
                                                   recovery})
                       : language.localizedFormat(
                             QStringLiteral("Uses the saved transcript (%@); there are no saved moments; audio is never included. %@"),
                             {turns, recovery});
    if (input.recoveryMessage) view.recoveryMessage = L10n::userFacing(*input.recoveryMessage);
    return view;
}

// A blocking message replaces the status message and is shown as given, while the status goes
// through L10n::userFacing first. The queue text stays unset below one phrase.
StatusBarView presentStatusBar(const std::optional<QString>& blockingMessage, const QString& statusMessage, qint64 queuedPhraseCount,
                               const InterfaceLanguageManager& language) {
    StatusBarView view;
    view.message = blockingMessage ? *blockingMessage : L10n::userFacing(statusMessage);
    if (queuedPhraseCount >= 1) view.queuedText = language.localizedFormat(QStringLiteral("%lld queued"), {queuedPhraseCount});
    return view;
}

ToolbarView presentToolbar(const ToolbarInput& input, const InterfaceLanguageManager& language) {
    ToolbarView view;
    view.showsNoteButton = input.hasSelectedSession;
    view.captionsSymbol = input.isConversationOverlayEnabled ? QStringLiteral("captions-filled") : QStringLiteral("media-view-subtitles");
    view.captionsValue = language.localized(input.isConversationOverlayEnabled ? QStringLiteral("Shown") : QStringLiteral("Hidden"));
    view.exportEnabled = input.canClearConversationTranscript;
    // A transcript that is still loading can't be cleared, even if some entries have already
    // arrived.
    view.clearEnabled = !input.isConversationTranscriptLoading && !input.isTranscriptEmpty;
    view.showsCompactPair = input.usesCompactDesktopLayout;
    // The sidebar texts are filled in both layouts; showsCompactPair tells the view whether they
    // are needed.
    view.sidebarValue = language.localized(input.isCompactSidebarPresented ? QStringLiteral("Shown") : QStringLiteral("Hidden"));
    view.sidebarToolTip =
        language.localized(input.isCompactSidebarPresented ? QStringLiteral("Hide session controls") : QStringLiteral("Show session controls"));
    return view;
}

ModePickerView presentModePicker(const ModePickerInput& input, const InterfaceLanguageManager& language) {
    ModePickerView view;
    // Items follow the order of kAllConversationSessionModes. Equal languages disable only the
    // translated voice item here; the picker as a whole is switched off below.
    for (ConversationSessionMode mode : kAllConversationSessionModes)
        view.items.push_back({mode, modeTitle(mode, language), !(mode == ConversationSessionMode::translatedVoice && input.languagesEqual)});
    view.selected = input.mode;
    // isModeSwitching is not part of this condition and affects only the hint, so a caller that
    // wants the picker off during a switch must also set isBusy.
    view.isEnabled = !(input.isBusy || input.isProfileSwitching || input.languagesEqual);
    // The first matching reason wins. Equal languages come first because they rule out a change
    // whatever the session is doing: with languagesEqual and isRunning both set, the hint is that
    // original audio is required.
    if (input.languagesEqual)
        view.hint = language.localized(QStringLiteral("Original audio is required when both participants use the same language."));
    else if (input.isModeSwitching)
        view.hint = language.localized(QStringLiteral("The audio route is being changed."));
    else if (input.isRunning)
        view.hint = language.localized(QStringLiteral("Changes mode without ending the current session. Audio may pause briefly."));
    else if (input.mode == ConversationSessionMode::originalAudioWithTranscript)
        view.hint = language.localized(
            QStringLiteral("Original audio stays live while transcription and any enabled translation are saved to History."));
    else
        view.hint = language.localized(QStringLiteral("Original audio is replaced by translated speech."));
    return view;
}

} // namespace ombrelo
