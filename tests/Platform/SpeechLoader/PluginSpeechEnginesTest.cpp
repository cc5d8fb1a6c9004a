#include "Platform/SpeechLoader/PluginSpeechEngines.h"
#include "Platform/SpeechLoader/SpeechLanguages.h"
#include "Platform/SpeechPlugin/SpeechPlugin.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrelo;

// The plug-in itself is loaded by the program (a live session in WindowEndToEnd recognises and
// speaks through it); here, what the program does when it cannot be.
TEST(PluginSpeechEngines, AMissingOrBrokenPluginLeavesSpeechEmptyAndSaysWhyOnce) {
    QTemporaryDir folder;
    const QString notALibrary = folder.path() + QStringLiteral("/ombriai-speech.so");
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared object");
    file.close();

    for (const QString& path : {folder.path() + QStringLiteral("/missing.so"), notALibrary}) {
        SCOPED_TRACE(path.toStdString());
        test::LogCapture capture;
        PluginSpeechEngines speech(path);
        // Holding the engines and making a synthesizer, as the program does at start, loads nothing.
        const std::unique_ptr<SpeechSynthesizer> synthesizer = speech.synthesis()->makeSynthesizer();
        ASSERT_TRUE(synthesizer);
        EXPECT_FALSE(speech.isLoaded());

        EXPECT_TRUE(speech.recognition()->supportedLocales().isEmpty());
        EXPECT_TRUE(speech.isLoaded());
        EXPECT_EQ(speech.recognition()->makeRecognizer(QStringLiteral("en-US")), nullptr);
        speech.recognition()->prepare(QStringLiteral("en-US"));
        EXPECT_TRUE(speech.synthesis()->voices().empty());
        EXPECT_FALSE(speech.synthesis()->preferredVoice(QStringLiteral("en-us")));
        EXPECT_GT(speech.synthesis()->defaultRate(), 0.0f);

        // An utterance ends at once, as a synthesis failure does, so a player waiting for it moves on.
        std::vector<SynthesizedSpeechBuffer> delivered;
        synthesizer->write(SpeechUtterance{QStringLiteral("hello"), std::nullopt, 175}, [&](SynthesizedSpeechBuffer buffer) {
            delivered.push_back(std::move(buffer));
        });
        synthesizer->stop();
        ASSERT_EQ(delivered.size(), 1u);
        ASSERT_TRUE(delivered.front().pcm);
        EXPECT_EQ(delivered.front().pcm->frameLength(), 0u);

        const QStringList lines = capture.lines();
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("event=speech_plugin_unavailable file=") + path)) << lines.front().toStdString();
    }
}

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The list beside the plug-in answers the language catalogue's questions without loading anything;
// what makes speech loads the plug-in.
TEST(PluginSpeechEngines, TheListBesideThePluginAnswersTheCatalogueWithoutLoadingIt) {
    QTemporaryDir folder;
    SpeechLanguages listed;
    listed.recognitionLocales = {QStringLiteral("en-US")};
    listed.voices = {{QStringLiteral("en-us"), QStringLiteral("gmw/en-US"), QStringLiteral("English (America)"),
                      SpeechSynthesisVoiceQuality::defaultQuality},
                     {QStringLiteral("fr-fr"), QStringLiteral("roa/fr"), QStringLiteral("French"), SpeechSynthesisVoiceQuality::enhanced}};
    writeFile(folder.path() + u'/' + QString::fromLatin1(SpeechPlugin::kLanguagesFileName), listed.encoded());

    test::LogCapture capture;
    PluginSpeechEngines speech(folder.path() + QStringLiteral("/ombriai-speech.so")); // no plug-in there
    EXPECT_EQ(speech.recognition()->supportedLocales(), listed.recognitionLocales);
    EXPECT_EQ(speech.synthesis()->voices(), listed.voices);
    EXPECT_FALSE(speech.isLoaded());
    EXPECT_TRUE(capture.lines().isEmpty());

    EXPECT_EQ(speech.recognition()->makeRecognizer(QStringLiteral("en-US")), nullptr);
    EXPECT_TRUE(speech.isLoaded());
    EXPECT_TRUE(capture.contains(QStringLiteral("event=speech_plugin_unavailable")));
}

// A list that cannot be read is not trusted: the engines are asked, which loads the plug-in.
TEST(PluginSpeechEngines, ADamagedListAsksTheEngines) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"not json", "recognition en-US"},
        {"another format", R"({"format": 2, "recognitionLocales": ["en-US"], "voices": []})"},
        {"locales missing", R"({"format": 1, "voices": []})"},
        {"a locale not text", R"({"format": 1, "recognitionLocales": [7], "voices": []})"},
        {"a voice without identifier", R"({"format": 1, "recognitionLocales": ["en-US"], "voices": [{"language": "en-us", "name": "E", "quality": 1}]})"},
        {"an unknown quality", R"({"format": 1, "recognitionLocales": ["en-US"], "voices": [{"language": "en-us", "identifier": "gmw/en-US", "name": "E", "quality": 9}]})"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SpeechLanguages::decoded(bytes));
        QTemporaryDir folder;
        writeFile(folder.path() + u'/' + QString::fromLatin1(SpeechPlugin::kLanguagesFileName), bytes);
        test::LogCapture capture;
        PluginSpeechEngines speech(folder.path() + QStringLiteral("/ombriai-speech.so"));
        EXPECT_TRUE(speech.recognition()->supportedLocales().isEmpty());
        EXPECT_TRUE(speech.isLoaded());
    }
}
