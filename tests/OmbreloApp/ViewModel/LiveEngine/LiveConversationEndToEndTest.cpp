// The live conversation end to end, as the program wires it: the real view model and engine on
// a private PulseAudio server with the virtual devices, PocketSphinx, eSpeak NG and dev-backend.
// The user's speech is played into the user's microphone and comes out, translated, on
// "OmbriAI Mic"; the partner's is played into "OmbriAI Speaker" and comes out on the user's
// speaker.
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "Platform/Http/DevBackendProcess.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "LiveEngineFakes.h"
#include "support/AliasingRecognitionEngine.h"
#include "support/PulseAudioLiveFixture.h"
#include "support/SourceRecorder.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const AppLanguage kEndToEndUser(QStringLiteral("en-US"));
const AppLanguage kPartner(QStringLiteral("en-GB"));

// PocketSphinx hears eSpeak NG's voice only in part, and less on a loaded machine. The user's
// sentence keeps one of its content words; the partner's comes back misheard as often as not
// ("nice suit or on frightening are the"), so there a phrase of several words is enough: nothing
// else is ever played into "OmbriAI Speaker".
const QStringList kUserWords{QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("large"), QStringLiteral("pizza")};

QStringList wordsOf(const QString& text) { return text.toLower().split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts); }
bool holdsAnyOf(const QString& text, const QStringList& words) {
    const QStringList heard = wordsOf(text);
    return std::any_of(words.begin(), words.end(), [&](const QString& word) { return heard.contains(word); });
}
bool isPartnersPhrase(const QString& text) { return wordsOf(text).size() >= 2; }

using Recorder = test::SourceRecorder;

class PulseAudioLiveConversationTest : public test::PulseAudioLiveFixture {
protected:
    void SetUp() override {
        startServer();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(backend.isRunning());
        userSpeech = test::renderSpeechWav(QStringLiteral("i would like to order a large pizza"), speechFolder.path());
        ASSERT_TRUE(userSpeech) << "espeak-ng is needed (scripts/setup installs it)";
        const QString partnerFolder = speechFolder.path() + QStringLiteral("/partner");
        QDir().mkpath(partnerFolder);
        partnerSpeech = test::renderSpeechWav(QStringLiteral("please send the report by friday morning"), partnerFolder);
        ASSERT_TRUE(partnerSpeech);
        recognition = std::make_shared<test::AliasingRecognitionEngine>(PocketSphinxSpeechRecognitionEngine::shared(), kPartner);
        wire({profile(), {kEndToEndUser, kPartner}, recognition, test::signedIn("dev-session-end-to-end"),
              backend.configuration().baseURL().toString()});
    }

    static ConversationProfile profile() {
        const QDateTime at = QDateTime::currentDateTimeUtc();
        return ConversationProfile(ConversationProfile::defaultProfileID(), QStringLiteral("General"), kEndToEndUser, kPartner, std::nullopt,
                                   ConversationSessionMode::translatedVoice, QString(), false, true, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, {}, at, at, at);
    }

    LiveConversationEngine& engine() { return *composition->engine(); }

    // The first translated entry of the side whose original text was heard as `heard` says. A
    // busy machine may leave the played speech without its cycle for a moment, and the recogniser
    // then ends the sentence at that gap and goes on with a new one, as it would for a user who
    // paused: the sentence is looked for in every entry of the side, not only the first.
    std::optional<ConversationTranscriptEntry> translatedEntry(ConversationParticipant speaker, const std::function<bool(const QString&)>& heard) {
        for (const ConversationTranscriptEntry& entry : state().transcript.conversationTranscript())
            if (entry.speaker() == speaker && entry.translationStatus() == ConversationTranscriptTranslationStatus::completed &&
                !entry.translatedText().isEmpty() && heard(entry.originalText()))
                return entry;
        return std::nullopt;
    }
    // What each side's entries say so far, for a failure's message.
    std::string heardSoFar() {
        QStringList lines;
        for (const ConversationTranscriptEntry& entry : state().transcript.conversationTranscript())
            lines << (entry.speaker() == ConversationParticipant::local ? QStringLiteral("user: ") : QStringLiteral("partner: ")) + entry.originalText();
        return (state().status.statusMessage() + u'\n' + lines.join(u'\n')).toStdString();
    }

    void play(const QString& sink, const QString& wav) {
        ASSERT_TRUE(server->run(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, wav}, 30000));
    }

    std::optional<QString> userSpeech;
    std::optional<QString> partnerSpeech;
    test::DevBackendProcess backend;
    std::shared_ptr<test::AliasingRecognitionEngine> recognition;
};

} // namespace

TEST_F(PulseAudioLiveConversationTest, BothSidesAreRecognisedTranslatedSpokenAndRecordedAndTheStopReleasesTheAudio) {
    toggle();
    ASSERT_TRUE(state().live.isRunning()) << state().status.statusMessage().toStdString();
    EXPECT_EQ(state().status.statusMessage(),
              QStringLiteral("Using Desk Microphone and Desk Speaker. Set chat mic to OmbriAI Mic and speaker to OmbriAI Speaker."));
    const ConversationSessionRecord record = *state().live.runtimeConversationSession;
    // The recognisers load their model on their own threads, seconds on a busy machine.
    ASSERT_TRUE(test::waitUntil([&] { return recognition->loadedRecognizerCount() >= 1; }, 60s));

    // The user speaks; the partner hears the translation on the calling application's microphone.
    {
        Recorder virtualMicrophone(*server, QStringLiteral("ombriai_mic"));
        ASSERT_TRUE(virtualMicrophone.started());
        play(QStringLiteral("desk_mic.feed"), *userSpeech);
        const auto usersSentence = [](const QString& text) { return holdsAnyOf(text, kUserWords); };
        ASSERT_TRUE(test::waitUntil([&] { return translatedEntry(ConversationParticipant::local, usersSentence).has_value(); }, 60s))
            << heardSoFar();
        const ConversationTranscriptEntry entry = *translatedEntry(ConversationParticipant::local, usersSentence);
        // dev-backend marks a translation with the target language's name.
        EXPECT_TRUE(entry.translatedText().startsWith(QStringLiteral("[English (United Kingdom)"))) << entry.translatedText().toStdString();
        EXPECT_TRUE(entry.translatedText().endsWith(entry.originalText()));
        EXPECT_TRUE(test::waitUntil([&] { return virtualMicrophone.audibleSeconds() > 0.8; }, 60s))
            << "the translation on OmbriAI Mic: " << virtualMicrophone.audibleSeconds() << " s audible; " << heardSoFar();
    }

    // The partner speaks into the calling application; the user hears the translation.
    {
        Recorder speaker(*server, QStringLiteral("desk_speaker.monitor"));
        ASSERT_TRUE(speaker.started());
        play(QStringLiteral("ombriai_speaker"), *partnerSpeech);
        ASSERT_TRUE(test::waitUntil([&] { return translatedEntry(ConversationParticipant::partner, isPartnersPhrase).has_value(); }, 60s))
            << heardSoFar();
        const ConversationTranscriptEntry entry = *translatedEntry(ConversationParticipant::partner, isPartnersPhrase);
        EXPECT_TRUE(entry.translatedText().startsWith(QStringLiteral("[English (United States)"))) << entry.translatedText().toStdString();
        EXPECT_TRUE(entry.translatedText().endsWith(entry.originalText()));
        EXPECT_TRUE(test::waitUntil([&] { return speaker.audibleSeconds() > 0.8; }, 60s))
            << "the translation on the desk speaker: " << speaker.audibleSeconds() << " s audible; " << heardSoFar();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !engine().hasPendingOrActiveWork(); }, 60s)) << "the engine's work to finish; " << heardSoFar();

    toggle();
    EXPECT_FALSE(state().live.isRunning());
    EXPECT_FALSE(state().live.localSpeechToken);
    EXPECT_FALSE(state().live.partnerSpeechToken);
    EXPECT_FALSE(viewModel->services().passThroughService->isRunning());
    EXPECT_FALSE(state().live.runtimeConversationSession);
    const ConversationSessionRecord finalised = test::run(sessions->loadRecord(record.profileID, record.id));
    EXPECT_EQ(finalised.status, ConversationWorkSessionStatus::completed);
    EXPECT_EQ(finalised.transcriptCoverage, ConversationTranscriptCoverage::full);
    // The library lists the finished session from the same store.
    EXPECT_TRUE(test::waitUntil([&] {
        const std::vector<ConversationSessionIndexEntry> listed = state().library.conversationSessions().entries();
        return std::any_of(listed.begin(), listed.end(), [&](const ConversationSessionIndexEntry& e) {
            return e.id() == record.id && e.status == ConversationWorkSessionStatus::completed;
        });
    }));

    // The transcript file holds both sides with their translations.
    const std::vector<ConversationTranscriptEntry> written =
        ConversationTranscriptStorage(sessions->transcriptFileURL(record.profileID, record.id)).load();
    const auto writtenSide = [&](ConversationParticipant speaker, const std::function<bool(const QString&)>& heard) {
        return std::any_of(written.begin(), written.end(), [&](const ConversationTranscriptEntry& e) {
            return e.speaker() == speaker && e.translationStatus() == ConversationTranscriptTranslationStatus::completed &&
                   heard(e.originalText()) && e.translatedText().endsWith(e.originalText()) && e.translatedText().startsWith(u'[');
        });
    };
    EXPECT_TRUE(writtenSide(ConversationParticipant::local, [](const QString& text) { return holdsAnyOf(text, kUserWords); }));
    EXPECT_TRUE(writtenSide(ConversationParticipant::partner, isPartnersPhrase));
    // dev-backend saw both translations with the session's bearer token.
    int translationRequests = 0;
    for (const QJsonValue& request : backend.requests())
        if (request.toObject().value(QStringLiteral("path")).toString().contains(QStringLiteral("api/v1/translations"))) ++translationRequests;
    EXPECT_GE(translationRequests, 2);
}
