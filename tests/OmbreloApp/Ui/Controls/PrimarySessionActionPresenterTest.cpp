/*
 * Checks how a plain input struct becomes the title, symbol, enabled state and hint of the main
 * session button, the message that blocks a start, and the effect of a press. The tests begin with
 * an input for which a session can start and change only the fields they are about, so a different
 * result comes from those fields. A table compares the view state by state, while two shorter
 * tests push one input through successive steps without resetting it. No widget or view model is
 * built here; the texts come through the shared interface language manager.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/PrimarySessionActionPresenter.h"

#include <functional>

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {


// Idle, signed in, English and Vietnamese both supported, nothing loading: a session can start.
PrimarySessionActionInput readyInput() {
    // The fields not set below keep their defaults, and the cases rely on them: a signed-in user,
    // translated voice, server translation required, and the current mode supported.
    PrimarySessionActionInput input;
    // German and Japanese are left out because later cases use de-DE and ja-JP as languages that
    // cannot be heard. Adding either here would break those cases.
    input.supportedLanguages = {AppLanguage::english(), AppLanguage::vietnamese(), AppLanguage(QStringLiteral("fr-FR"))};
    input.sourceLanguage = AppLanguage::vietnamese();
    input.targetLanguage = AppLanguage::english();
    return input;
}

// Sets the status and nothing else, so the title, symbol and hint expected for a lock must follow
// from the status alone. It also builds the available access, which must not count as a lock.
AIServiceAccess lock(AIServiceAccess::Status status) {
    AIServiceAccess access;
    access.status = status;
    return access;
}

// The expected texts are compared letter for letter and are in English, so the shared language
// manager has to yield English when these tests run.
const QString kTranslatedVoice = QStringLiteral("Original audio is replaced by translated speech.");
const QString kOriginalAudio =
    QStringLiteral("Original audio stays live while transcription and any enabled translation are saved to History.");
const QString kUnavailable = QStringLiteral("The selected language configuration is not currently available.");
const QString kPermanentLock =
    QStringLiteral("AI access for this account is suspended. Open Support if you believe this is a mistake.");
const QString kTemporaryLock = QStringLiteral("AI access is temporarily paused. Try again later.");
// The language goes in by its display name with the region, as in "German (Germany)", not by its
// code, because that is how the hint names it.
QString unheard(const char* language) {
    return QString::fromUtf8(language) +
           QStringLiteral(" cannot be heard on this computer. Install its speech recognition model, or choose another language.");
}

// One row of the table: a change to the ready input and the view expected from it. The narrow
// strings are read as UTF-8, which matters for the ellipsis in titles such as "Preparing…".
struct ActionCase {
    const char* name;
    // Receives a fresh ready input by reference and edits it in place; an empty body means the
    // ready state itself is the case.
    std::function<void(PrimarySessionActionInput&)> arrange;
    const char* title;
    const char* symbol;
    bool enabled;
    QString hint;
};

// Where a row sets several conditions at once, it fixes which one wins: running beats maintenance
// and a lock, and maintenance beats a selected session. A change in the order of the rules should
// show up in those rows first.
TEST(PrimarySessionActionPresenterTest, TitleSymbolEnabledStateAndHintFollowTheFirstMatchingRule) {
    const std::vector<ActionCase> cases = {
        {"idle and ready, translated voice", [](auto&) {}, "Start translation", "media-playback-start", true, kTranslatedVoice},
        {"idle and ready, original audio", [](auto& i) { i.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript; },
         "Start transcript", "media-playback-start", true, kOriginalAudio},
        {"running wins over everything shown",
         [](auto& i) {
             // Maintenance and a permanent lock each disable the button when idle. Here both are
             // set and Stop must stay enabled, or a running session could not be ended.
             i.isRunning = true;
             i.isServerUnderMaintenance = true;
             i.aiAccess = lock(AIServiceAccess::Status::permanentlyLocked);
         },
         "Stop", "media-playback-stop", true, QStringLiteral("Translated voice is active.")},
        {"running original audio with server translation",
         [](auto& i) {
             // Server translation is still required by default, so the hint speaks of bilingual
             // History.
             i.isRunning = true;
             i.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
         },
         "Stop", "media-playback-stop", true, QStringLiteral("Original audio is live while bilingual History is recorded.")},
        {"running original audio, transcription only",
         [](auto& i) {
             // Differs from the row above only in needing no server translation, which changes the
             // hint and leaves title and symbol alone.
             i.isRunning = true;
             i.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
             i.requiresServerTranslation = false;
         },
         "Stop", "media-playback-stop", true, QStringLiteral("Original audio is live while transcription is saved locally.")},
        {"running while busy cannot be pressed", [](auto& i) { i.isRunning = i.isBusy = true; }, "Stop", "media-playback-stop", false,
         QStringLiteral("Translated voice is active.")},
        {"running while switching profiles cannot be pressed",
         [](auto& i) { i.isRunning = i.isConversationProfileSwitching = true; }, "Stop", "media-playback-stop", false,
         QStringLiteral("Translated voice is active.")},
        {"running stays stoppable while the library and catalogue load and nobody is signed in",
         [](auto& i) {
             // Each of these three conditions disables the start button in a row of its own
             // further down; none of them may take Stop away.
             i.isRunning = i.isConversationSessionArchiveLoading = i.isLanguageCatalogLoading = true;
             i.hasSignedInUser = false;
         },
         "Stop", "media-playback-stop", true, QStringLiteral("Translated voice is active.")},
        {"idle with a temporary lock",
         [](auto& i) { i.aiAccess = lock(AIServiceAccess::Status::temporarilyLocked); }, "Paused", "changes-prevent", false, kTemporaryLock},
        {"idle with a permanent lock",
         [](auto& i) { i.aiAccess = lock(AIServiceAccess::Status::permanentlyLocked); }, "Access suspended", "changes-prevent", false,
         kPermanentLock},
        {"an available access is no lock", [](auto& i) { i.aiAccess = lock(AIServiceAccess::Status::available); }, "Start translation",
         "media-playback-start", true, kTranslatedVoice},
        {"maintenance", [](auto& i) { i.isServerUnderMaintenance = true; }, "Maintenance", "preferences-system", false,
         QStringLiteral("Conversation sessions will be available again after system maintenance is complete.")},
        {"a profile switch: the hint does not know it", [](auto& i) { i.isConversationProfileSwitching = true; },
         "Switching\u2026", "media-playback-start", false, kTranslatedVoice},
        {"busy with server translation", [](auto& i) { i.isBusy = true; }, "Preparing\u2026", "hourglass", false,
         QStringLiteral("Preparing audio and translation services.")},
        {"busy, transcription only",
         [](auto& i) {
             // The flag swaps "translation" for "transcription" in the hint, while the title and
             // the hourglass stay as in the row before.
             i.isBusy = true;
             i.requiresServerTranslation = false;
         },
         "Preparing\u2026", "hourglass", false, QStringLiteral("Preparing audio and transcription services.")},
        {"the catalogue loads", [](auto& i) { i.isLanguageCatalogLoading = true; }, "Start translation", "media-playback-start", false,
         QStringLiteral("Loading supported languages.")},
        {"the library loads: disabled, nothing blocks the hint", [](auto& i) { i.isConversationSessionArchiveLoading = true; },
         "Start translation", "media-playback-start", false, kTranslatedVoice},
        {"signed out: disabled, the hint does not know it", [](auto& i) { i.hasSignedInUser = false; }, "Start translation",
         "media-playback-start", false, kTranslatedVoice},
        {"same language in translated voice",
         [](auto& i) {
             // Vietnamese is in the supported list, so the hint blames the configuration as a
             // whole and not a language that cannot be heard.
             i.targetLanguage = i.sourceLanguage;
             i.supportsCurrentConversationSessionMode = false;
         },
         "Start translation", "media-playback-start", false, kUnavailable},
        {"transcript translation into the user's own language",
         [](auto& i) {
             // All three languages are now Vietnamese and the mode still counts as supported, so
             // the refusal has to come from comparing the languages.
             i.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
             i.targetLanguage = i.sourceLanguage;
             i.transcriptTranslationLanguage = i.sourceLanguage;
         },
         "Start transcript", "media-playback-start", false, kUnavailable},
        {"an unsupported transcript language",
         [](auto& i) { i.transcriptTranslationLanguage = AppLanguage(QStringLiteral("de-DE")); }, "Start translation", "media-playback-start",
         false, unheard("German (Germany)")},
        {"an unsupported partner language", [](auto& i) { i.targetLanguage = AppLanguage(QStringLiteral("ja-JP")); },
         "Start translation", "media-playback-start", false, unheard("Japanese (Japan)")},
        {"no speech language at all", [](auto& i) { i.supportedLanguages.clear(); }, "Start translation", "media-playback-start", false,
         unheard("Vietnamese (Vietnam)")},
        {"a saved session that can be continued",
         [](auto& i) { i.hasSelectedConversationSession = i.canResumeSelectedConversationSession = true; }, "Continue",
         "play-circle-filled", true, QStringLiteral("Continue from this session")},
        {"a saved session that cannot be continued now", [](auto& i) { i.hasSelectedConversationSession = true; }, "Continue",
         "play-circle-filled", false, QStringLiteral("Continue from this session")},
        {"a saved session while the catalogue loads",
         [](auto& i) { i.hasSelectedConversationSession = i.canResumeSelectedConversationSession = i.isLanguageCatalogLoading = true; },
         "Continue", "play-circle-filled", false, QStringLiteral("Loading supported languages.")},
        {"a saved session in a language that cannot be heard is not continued into an error",
         [](auto& i) {
             // Being resumable is not enough: the partner language is checked too, and its hint
             // replaces "Continue from this session".
             i.hasSelectedConversationSession = i.canResumeSelectedConversationSession = true;
             i.targetLanguage = AppLanguage(QStringLiteral("ja-JP"));
         },
         "Continue", "play-circle-filled", false, unheard("Japanese (Japan)")},
        {"a saved session whose profile was deleted",
         [](auto& i) {
             // The button stays enabled although the session cannot simply continue, because a
             // press then leads to the choice of a profile, as the press test below shows.
             i.hasSelectedConversationSession = i.canResumeSelectedConversationSession = true;
             i.selectedConversationSessionNeedsReplacementProfile = true;
         },
         "Choose Profile", "avatar-warning", true,
         QStringLiteral("The original Profile was deleted. Choose an available Profile to continue; saved Session data stays unchanged.")},
        {"a saved session during maintenance",
         [](auto& i) {
             // The same session would read "Continue" and be enabled without the maintenance flag.
             i.hasSelectedConversationSession = i.canResumeSelectedConversationSession = true;
             i.isServerUnderMaintenance = true;
         },
         "Maintenance", "preferences-system", false,
         QStringLiteral("Conversation sessions will be available again after system maintenance is complete.")},
    };
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    for (const ActionCase& c : cases) {
        // A new input for each row keeps the changes of one case out of the next.
        PrimarySessionActionInput input = readyInput();
        c.arrange(input);
        const PrimarySessionActionView view = PrimarySessionActionPresenter::present(input, language);
        // These are expectations, not assertions, so one wrong field does not hide the others or
        // the remaining rows; the case name tells which row failed.
        EXPECT_EQ(view.title, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(view.symbol, QString::fromUtf8(c.symbol)) << c.name;
        EXPECT_EQ(view.isEnabled, c.enabled) << c.name;
        EXPECT_EQ(view.hint, c.hint) << c.name;
        // Compared with the input and not with a table column: the view has to pass the running
        // flag through unchanged.
        EXPECT_EQ(view.isRunning, input.isRunning) << c.name;
    }
}

// The input is not reset between the three checks, so each one also holds with the flags set
// before it.
TEST(PrimarySessionActionPresenterTest, BlockingMessageIsAbsentWhileRunningOrReadyAndIgnoresProfileSwitchesAndSelection) {
    const InterfaceLanguageManager& language = InterfaceLanguageManager::shared();
    PrimarySessionActionInput input = readyInput();
    EXPECT_EQ(PrimarySessionActionPresenter::blockingMessage(input, language), std::nullopt);
    // A switch of profile and a missing user disable the button in the table above, yet neither
    // yields a message here.
    input.isConversationProfileSwitching = true;
    input.hasSelectedConversationSession = true;
    input.hasSignedInUser = false;
    EXPECT_EQ(PrimarySessionActionPresenter::blockingMessage(input, language), std::nullopt);
    // Maintenance and running are set together, so the absent message shows that running outweighs
    // maintenance.
    input.isServerUnderMaintenance = true;
    input.isRunning = true;
    EXPECT_EQ(PrimarySessionActionPresenter::blockingMessage(input, language), std::nullopt);
}

// Adds one flag at a time: the replacement flag alone still toggles, with a selected session it
// opens the picker, and once running it toggles again so that the press stops the session.
TEST(PrimarySessionActionPresenterTest, APressOpensTheReplacementPickerOnlyForAReviewedSessionWithoutItsProfile) {
    PrimarySessionActionInput input = readyInput();
    EXPECT_EQ(PrimarySessionActionPresenter::press(input), PrimarySessionActionPresenter::Press::toggle);
    input.selectedConversationSessionNeedsReplacementProfile = true;
    EXPECT_EQ(PrimarySessionActionPresenter::press(input), PrimarySessionActionPresenter::Press::toggle) << "nothing is selected";
    input.hasSelectedConversationSession = true;
    EXPECT_EQ(PrimarySessionActionPresenter::press(input), PrimarySessionActionPresenter::Press::openReplacementProfilePicker);
    input.isRunning = true;
    EXPECT_EQ(PrimarySessionActionPresenter::press(input), PrimarySessionActionPresenter::Press::toggle) << "a running session stops";
}

} // namespace
