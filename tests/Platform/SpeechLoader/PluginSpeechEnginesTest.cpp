#include "Platform/SpeechLoader/PluginSpeechEngines.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrelo;

// The plug-in itself is loaded by the program (ProgramWiring reads the catalogue its engines give);
// here, what the program does when it cannot be.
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
