/*
 * Turns plain snapshots of session, account and device state into the text, symbol names and
 * enabled flags that the session controls show. The functions keep nothing between calls: a caller
 * fills an input struct or passes a few flags, adds the language manager where text is needed, and
 * gets a value back. Where several conditions can hold at once, the order of the tests decides
 * which one the user sees, so reordering them changes behaviour. The language card and the
 * readiness panel both name languages through languageDisplayName, which keeps their wording
 * alike.
 */
#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"

#include "OmbreloApp/Account/AIServiceAccessText.h"
#include "OmbreloApp/Localization/InterfaceLanguage.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/Text.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace ombrelo::SessionControlsPresenter {

namespace {

// Gives no locale when ICU rejects the tag, which lets the caller fall back instead of showing a
// name built from a bad locale.
std::optional<icu::Locale> controlsLocaleOfTag(const QString& tag) {
    // Kept in a named variable because StringPiece only borrows the bytes, which must stay alive
    // through the call below.
    const QByteArray utf8 = tag.toUtf8();
    // ICU functions return early if the status already holds a failure, so it has to start at
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(utf8.constData(), static_cast<int32_t>(utf8.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    return locale;
}

} // namespace

// Asks ICU for the name and accepts it only if it is a real one. Vietnamese shown in English gives
// "Vietnamese", which differs from the code "vi" and is returned. A language ICU cannot name comes
// back as its code, perhaps with a region, as in "xx (United States)"; the first word then equals
// the code and the name is refused.
QString languageDisplayName(const AppLanguage& language, const InterfaceLanguageManager& interfaceLanguage) {
    const std::optional<icu::Locale> spoken = controlsLocaleOfTag(language.localeIdentifier());
    const std::optional<icu::Locale> shownIn = controlsLocaleOfTag(toWire(interfaceLanguage.resolvedLanguage()));
    if (spoken && shownIn) {
        icu::UnicodeString name;
        spoken->getDisplayName(*shownIn, name);
        // Both classes store UTF-16, so the units are copied as they are. The length is passed
        // because getBuffer() does not promise a terminating null.
        const QString out(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
        // ICU echoes the code back when it has no name for the language.
        if (!out.isEmpty() && QString::fromUtf8(spoken->getLanguage()) != out.section(u' ', 0, 0)) return out;
    }
    // Reached when either tag fails to parse or ICU has no name to give.
    return language.displayName();
}

namespace {

// Every mode other than translatedVoice is named as original audio, here and in the description
// below, so a new mode would need its own branch in both.
QString controlsModeName(ConversationSessionMode mode, const InterfaceLanguageManager& language) {
    return language.localized(mode == ConversationSessionMode::translatedVoice ? QStringLiteral("Translated voice")
                                                                               : QStringLiteral("Original audio"));
}

QString controlsModeDescription(ConversationSessionMode mode, const InterfaceLanguageManager& language) {
    return language.localized(mode == ConversationSessionMode::translatedVoice
                                  ? QStringLiteral("Original audio is replaced by translated speech.")
                                  : QStringLiteral("Original audio stays live while transcription and any enabled translation are "
                                                   "saved to History."));
}

} // namespace

ModeInfoView modeInfo(ConversationSessionMode mode, bool isRunning, bool isSameLanguage, const InterfaceLanguageManager& language) {
    ModeInfoView view;
    view.title = controlsModeName(mode, language);
    view.description = controlsModeDescription(mode, language);
    // Built from the title already localized above, so the title has to be set first. In English
    // this reads "About Translated voice mode".
    view.accessibleName = language.localizedFormat(QStringLiteral("About %@ mode"), {view.title});
    // Tested before isRunning, so a running same-language session explains why it uses original
    // audio and does not offer a switch of modes. When neither flag is set, the note and its
    // symbol stay empty.
    if (isSameLanguage) {
        view.note = language.localized(
            QStringLiteral("Same-language sessions use Original audio so both sides stay connected while History is transcribed."));
        view.noteSymbol = QStringLiteral("microphone-sensitivity-medium");
    } else if (isRunning) {
        view.note = language.localized(QStringLiteral(
            "You can switch modes while this session stays connected. Audio pauses briefly, and speech already playing is stopped to "
            "prevent the two routes from overlapping."));
        view.noteSymbol = QStringLiteral("emblem-synchronizing");
    }
    return view;
}

MuteView mute(bool isOutgoingMuted, bool isBusy, const InterfaceLanguageManager& language) {
    MuteView view;
    // The title names what a click will do, the opposite of the present state: while muted it
    // reads "Unmute" beside the struck-out microphone.
    view.title = language.localized(isOutgoingMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    // The symbol and the colour say what the microphone is now, as call programs show it: a plain
    // microphone while the partner hears you, a struck-out red one while muted. A red struck-out
    // microphone before any session read as "already muted".
    view.symbol = isOutgoingMuted ? QStringLiteral("microphone-disabled") : QStringLiteral("microphone-filled");
    view.isMutedAlert = isOutgoingMuted;
    // Being busy is the only thing that disables the button; no running flag is taken, so muting
    // can be set before a session starts.
    view.isEnabled = !isBusy;
    view.toolTip = language.localized(
        QStringLiteral("Mute or unmute outgoing audio in both original pass-through and translation modes (Ctrl+Shift+M)"));
    return view;
}

LanguagesView languages(const LanguagesInput& input, const InterfaceLanguageManager& language) {
    LanguagesView view;
    view.isSameLanguage = input.source == input.target;
    // Any one of the four conditions locks the language controls, whether a session is running or
    // the catalog is still loading.
    view.isDisabled = input.isRunning || input.isBusy || input.isLanguageCatalogLoading || input.isConversationProfileSwitching;
    // Narrower than isDisabled on purpose of use: during a running session the pickers are locked,
    // but the area around them can still be scrolled.
    view.isScrollAreaDisabled = input.isConversationProfileSwitching;
    // For two different languages the status text and symbol stay empty. With English on both
    // sides and a Vietnamese transcript the text is "History translated to Vietnamese"; with no
    // transcript language it says that there is transcription only.
    if (view.isSameLanguage) {
        view.statusText = input.transcriptTranslation
                              ? language.localizedFormat(QStringLiteral("History translated to %@"),
                                                         {languageDisplayName(*input.transcriptTranslation, language)})
                              : language.localized(QStringLiteral("Transcription only \u00b7 No translated words used"));
        // The symbol follows its own flag, not transcriptTranslation, so the caller must supply
        // the two in agreement for text and symbol to match.
        view.statusSymbol = input.requiresServerTranslation ? QStringLiteral("translate") : QStringLiteral("quotation");
    }
    return view;
}

ProfileSwitcherView profileSwitcher(const ProfileSwitcherInput& input, const InterfaceLanguageManager& language) {
    ProfileSwitcherView view;
    view.name = input.displayedProfileName;
    view.showsProgress = input.isConversationProfileSwitching;
    // Both permissions are copied through unchanged: whoever fills the input decides them, and the
    // help text below only explains.
    view.isSwitcherEnabled = input.canSwitchConversationProfile;
    view.isManageEnabled = input.canEditConversationProfiles;
    // A running session outranks a selected one, which outranks being busy. Running and busy give
    // the same text but cannot be merged into one test, because a busy state with a session
    // selected must still ask for New session.
    if (input.isRunning) view.help = QStringLiteral("Stop the current session before switching profiles");
    else if (input.hasSelectedConversationSession)
        view.help = language.localized(QStringLiteral("Choose New session before switching profiles."));
    else if (input.isBusy) view.help = QStringLiteral("Stop the current session before switching profiles");
    else view.help = QStringLiteral("Switch conversation profile");
    return view;
}

// The comparison is strict: 10 profiles are still a small list and 11 are a large one. Filtering,
// height, width and padding all use this test on the full count, so typing a query never flips the
// dropdown between its two layouts.
bool isLargeProfileList(std::size_t profileCount) { return profileCount > kLargeProfileListThreshold; }

// A small list ignores the query and comes back whole, as does a large one when the query is
// blank. Otherwise the matches keep their original order, and the result may be empty.
std::vector<ConversationProfile> filteredProfiles(const std::vector<ConversationProfile>& profiles, const QString& query) {
    const QString trimmed = Text::trimmed(query);
    if (!isLargeProfileList(profiles.size()) || trimmed.isEmpty()) return profiles;
    // The query and each name go through the same folding, so that they are compared in the same
    // form.
    const QString needle = Text::searchFold(trimmed);
    std::vector<ConversationProfile> matches;
    for (const ConversationProfile& profile : profiles)
        if (Text::searchFold(profile.name).contains(needle)) matches.push_back(profile);
    return matches;
}

int profileListHeight(std::size_t profileCount, std::size_t filteredCount) {
    // A large list keeps the full height however few profiles match, so the dropdown does not jump
    // while the user types.
    if (isLargeProfileList(profileCount)) return kProfileListHeightCap;
    // At least one row is counted, so an empty list is 34 high and not 0. Three rows give 102,
    // seven give exactly the cap of 238, and eight would give 272 but are cut to 238.
    const int rows = static_cast<int>(std::max<std::size_t>(filteredCount, 1));
    return std::min(rows * kProfileRowPitch, kProfileListHeightCap);
}

int profileDropdownWidth(std::size_t profileCount) { return isLargeProfileList(profileCount) ? 340 : 260; }
int profileDropdownPadding(std::size_t profileCount) { return isLargeProfileList(profileCount) ? 12 : 8; }

QString profileCounterText(std::size_t filteredCount, std::size_t totalCount, const InterfaceLanguageManager& language) {
    // The casts give both counts the 64-bit type that %lld stands for. Three matches out of twelve
    // read "3 of 12" in English.
    return language.localizedFormat(QStringLiteral("%lld of %lld"),
                                    {static_cast<qint64>(filteredCount), static_cast<qint64>(totalCount)});
}

QString readinessSymbol(ReadinessState state) {
    switch (state) {
    case ReadinessState::ready:
        return QStringLiteral("emblem-default");
    case ReadinessState::attention:
        return QStringLiteral("emblem-important");
    case ReadinessState::inProgress:
        return QStringLiteral("clock-filled");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is left without a symbol.
    return {};
}

std::optional<ReadinessItem> serviceAccessReadinessItem(const ReadinessInput& input, const InterfaceLanguageManager& language) {
    // Maintenance comes first and hides any account restriction, since only one service item can
    // be returned.
    if (input.isServerUnderMaintenance)
        return ReadinessItem{language.localized(QStringLiteral("Service")), language.localized(QStringLiteral("Maintenance in progress")),
                             ReadinessState::attention};
    // No access data and unrestricted access are treated alike: there is no item, and so nothing
    // to report.
    if (!input.aiAccess || !input.aiAccess->isRestricted()) return std::nullopt;
    QString detail;
    // A permanent lock is tested before the timed one, so it is never described as a pause. A
    // restriction without an end time to show falls through to "Temporarily paused".
    if (input.aiAccess->isPermanentlyLocked()) detail = language.localized(QStringLiteral("Account access suspended"));
    else if (const std::optional<QString> until = AIServiceAccessText::lockedUntilText(*input.aiAccess))
        detail = language.localizedFormat(QStringLiteral("Paused until %@"), {*until});
    else detail = language.localized(QStringLiteral("Temporarily paused"));
    return ReadinessItem{language.localized(QStringLiteral("Access")), detail, ReadinessState::attention};
}

// Does not look at maintenance, so a permanently locked account still gets the button while the
// service item reports maintenance instead.
bool showsSupportButton(const ReadinessInput& input) { return input.aiAccess && input.aiAccess->isPermanentlyLocked(); }

// Returns the first finding that applies: loading, a language that cannot be heard, an unavailable
// choice, and only then a ready text. Loading comes first, so no verdict on the languages is shown
// until the catalog is there.
ReadinessItem languageReadinessItem(const ReadinessInput& input, const InterfaceLanguageManager& language) {
    const QString title = language.localized(QStringLiteral("Languages"));
    if (input.isLanguageCatalogLoading)
        return ReadinessItem{title, language.localized(QStringLiteral("Loading catalog")), ReadinessState::inProgress};
    if (input.unheardLanguage)
        return ReadinessItem{title,
                             language.localizedFormat(QStringLiteral("%@ cannot be heard on this computer"),
                                                      {languageDisplayName(*input.unheardLanguage, language)}),
                             ReadinessState::attention};
    // Two different languages are reported as a pair, such as "Vietnamese to English". The
    // transcript language is left out of that text and matters only in the same-language branch
    // below.
    if (input.source.localeIdentifier() != input.target.localeIdentifier()) {
        if (!input.selectedLanguagesCanStart)
            return ReadinessItem{title, language.localized(QStringLiteral("Selected pair is unavailable")), ReadinessState::attention};
        return ReadinessItem{title,
                             language.localizedFormat(QStringLiteral("%@ to %@"), {languageDisplayName(input.source, language),
                                                                                   languageDisplayName(input.target, language)}),
                             ReadinessState::ready};
    }
    if (!input.selectedLanguagesCanStart)
        return ReadinessItem{title, language.localized(QStringLiteral("Selected configuration is unavailable")), ReadinessState::attention};
    // From here source and target share an identifier, so one name is enough: English with a
    // Vietnamese transcript reads "English transcript to Vietnamese".
    if (input.transcriptTranslation)
        return ReadinessItem{title,
                             language.localizedFormat(QStringLiteral("%@ transcript to %@"),
                                                      {languageDisplayName(input.source, language),
                                                       languageDisplayName(*input.transcriptTranslation, language)}),
                             ReadinessState::ready};
    return ReadinessItem{title,
                         language.localizedFormat(QStringLiteral("%@ \u00b7 Transcription only"), {languageDisplayName(input.source, language)}),
                         ReadinessState::ready};
}

ReadinessItem audioReadinessItem(const ReadinessInput& input, const InterfaceLanguageManager& language) {
    const QString title = language.localized(QStringLiteral("Audio"));
    // Takes the English text as the lookup key and localizes it, so callers pass the plain
    // literal.
    const auto item = [&](const char* detail, ReadinessState state) {
        return ReadinessItem{title, language.localized(QString::fromUtf8(detail)), state};
    };
    // Tested before the devices, so a missing device is not reported while the route is still
    // being prepared.
    if (input.isBusy) return item("Preparing route", ReadinessState::inProgress);
    // One missing side is enough, and this applies during a running session too, ahead of the
    // connected texts.
    if (!input.hasInputDevices || !input.hasOutputDevices) return item("Check microphone and speaker", ReadinessState::attention);
    // Missing virtual devices matter only before a session; once it runs, the item goes on to
    // describe the live mode.
    if (!input.hasVirtualAudioDevices && !input.isRunning) return item("OmbriAI Mic and Speaker not found", ReadinessState::attention);
    if (input.isRunning && input.mode == ConversationSessionMode::translatedVoice)
        return item("Translated voice connected", ReadinessState::ready);
    if (input.isRunning) return item("Original audio live; transcript active", ReadinessState::ready);
    return item("Ready for selected mode", ReadinessState::ready);
}

// The conditions depend on the present setting. While suggestions are on, maintenance does not
// lock the picker, so they can still be turned off; while they are off, maintenance does lock it,
// and pending playback does not.
bool isReplySuggestionModePickerDisabled(const ReplySuggestionInput& input) {
    if (input.isReplySuggestionsEnabled) return input.isConversationModeSwitching || input.isReplySuggestionPlaybackPending;
    return input.isConversationModeSwitching || input.isServerUnderMaintenance;
}

// Locks the preferences while a reply is loading or waiting to play; a switch of conversation mode
// does not affect them.
bool areReplySuggestionPreferencesDisabled(const ReplySuggestionInput& input) {
    return input.isReplySuggestionLoading || input.isReplySuggestionPlaybackPending;
}

QString replySuggestionModeDescription(bool isReplySuggestionsEnabled, const InterfaceLanguageManager& language) {
    return language.localized(isReplySuggestionsEnabled
                                  ? QStringLiteral("OmbriAI automatically prepares a reply after an eligible partner message.")
                                  : QStringLiteral("Use Get suggestion in History when you want help replying to an eligible partner "
                                                   "message."));
}

} // namespace ombrelo::SessionControlsPresenter
