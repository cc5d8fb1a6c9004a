#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrelo;
using ProcessingCase = SpeechAudioBufferProcessingErrorCase;

namespace {

std::shared_ptr<const PCMBuffer> tone(double rate, std::uint32_t frames, std::uint32_t channels = 1, bool interleaved = false) {
    return ScriptedSpeechSynthesisEngine::tone(rate, frames, 0.5f, channels, interleaved).pcm;
}

std::shared_ptr<const PCMBuffer> int16Buffer() {
    auto b = PCMBuffer::make({22050, 1, AudioSampleFormat::int16, false}, 10);
    b->setFrameLength(10);
    return b;
}

std::optional<ProcessingCase> processingFailureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const SpeechAudioBufferProcessingError& e) {
        return e.kind();
    }
    return std::nullopt;
}

const AudioStreamFormat kDevice{48000, 2, AudioSampleFormat::float32, false};

} // namespace

TEST(SpeechAudioBufferProcessor, RefusesWhatItCannotJoin) {
    struct Row {
        const char* name;
        SpeechBufferList buffers;
        ProcessingCase expected;
    };
    const std::vector<Row> rows = {
        {"no buffers", {}, ProcessingCase::noAudio},
        {"only empty buffers", {tone(22050, 0), tone(22050, 0)}, ProcessingCase::noAudio},
        {"interleaved stereo first", {tone(22050, 10, 2, true)}, ProcessingCase::unsupportedFormat},
        {"16-bit first", {int16Buffer()}, ProcessingCase::unsupportedFormat},
        {"second of another rate", {tone(22050, 10), tone(16000, 10)}, ProcessingCase::unsupportedFormat},
        {"second with more channels", {tone(22050, 10), tone(22050, 10, 2)}, ProcessingCase::unsupportedFormat},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(processingFailureOf([&] { SpeechAudioBufferProcessor::process(row.buffers, kDevice); }), row.expected) << row.name;
    }
}

TEST(SpeechAudioBufferProcessor, JoinsInOrderAndLeavesTheTargetFormatUnconverted) {
    auto first = tone(22050, 100);
    auto second = tone(22050, 50);
    const AudioStreamFormat own = first->format();
    auto joined = SpeechAudioBufferProcessor::process({first, second}, own);
    ASSERT_EQ(joined->frameLength(), 150u);
    EXPECT_TRUE(SpeechAudioBufferProcessor::sameFormat(joined->format(), own));
    EXPECT_EQ(joined->data<float>()[99], first->data<float>()[99]);
    EXPECT_EQ(joined->data<float>()[100], second->data<float>()[0]);
    // No format: joined only, even for one buffer (a copy).
    auto single = SpeechAudioBufferProcessor::process({first}, std::nullopt);
    EXPECT_NE(single.get(), first.get());
    EXPECT_EQ(single->frameLength(), 100u);
}

TEST(SpeechAudioBufferProcessor, ConvertsToTheDeviceRateAndChannelsKeepingTheLength) {
    EXPECT_EQ(SpeechAudioBufferProcessor::conversionCapacity(22050, 48000, 1000), 3201u);
    auto converted = SpeechAudioBufferProcessor::process({tone(22050, 22050)}, kDevice);
    EXPECT_TRUE(SpeechAudioBufferProcessor::sameFormat(converted->format(), kDevice));
    EXPECT_NEAR(double(converted->frameLength()), 48000.0, 48.0);
    // Both channels carry the tone; the middle is loud.
    double energy = 0;
    for (std::uint32_t f = 20000; f < 21000; ++f) energy += std::abs(converted->data<float>(1)[f]);
    EXPECT_GT(energy / 1000, 0.2);
}

TEST(SpeechAudioPreparationWorker, InterleavesFrameAfterFrameAndStopsWhenCancelled) {
    const AudioStreamFormat stereo22k{22050, 2, AudioSampleFormat::float32, false};
    auto source = tone(22050, 3);
    auto prepared = SpeechAudioPreparationWorker::prepare({{tone(22050, 3, 2)}, stereo22k}, CancellationToken::none());
    ASSERT_EQ(prepared.frameCount, 3);
    ASSERT_EQ(prepared.samples.size(), 6u);
    EXPECT_EQ(prepared.samples[2], source->data<float>()[1]);
    EXPECT_EQ(prepared.samples[3], source->data<float>()[1]);

    CancellationToken token;
    token.cancel();
    EXPECT_THROW(SpeechAudioPreparationWorker::prepare({{tone(22050, 100000)}, kDevice}, token), CancellationError);
}

TEST(SpeechOutputError, DescriptionsReportMessagesAndIdentities) {
    const auto device = SpeechOutputError::audioDeviceOperationFailed(QStringLiteral("start virtual microphone output"), -50);
    EXPECT_EQ(device.errorDescription(), QStringLiteral("Unable to start virtual microphone output. Audio system status: -50."));
    EXPECT_EQ(device.privacySafeErrorMessage(), device.errorDescription());
    EXPECT_EQ(device.code(), 1);
    ASSERT_TRUE(device.appErrorIdentity());
    EXPECT_EQ(device.appErrorIdentity()->first, QString::fromUtf8(kAudioStatusErrorDomain));
    EXPECT_EQ(device.appErrorIdentity()->second, -50);

    const auto rollback = SpeechOutputError::outputDeviceSwitchRollbackFailed(
        std::make_exception_ptr(AudioDeviceRoutingError::failedToRouteOutput(7)),
        std::make_exception_ptr(AudioDeviceRoutingError::outputRouteMismatch(3, 4)));
    EXPECT_EQ(rollback.code(), 0);
    EXPECT_EQ(rollback.appErrorSources().size(), 2u);
    EXPECT_TRUE(rollback.errorDescription().contains(QStringLiteral("status: 7")));
    EXPECT_TRUE(rollback.errorDescription().contains(QStringLiteral("device 4")));
    EXPECT_FALSE(rollback.privacySafeErrorMessage().contains(QStringLiteral("status")));
    EXPECT_FALSE(rollback.appErrorIdentity());

    const auto conversion = SpeechOutputError::audioConversionFailed(QStringLiteral("speech buffer could not be copied"));
    EXPECT_EQ(conversion.errorDescription(),
              QStringLiteral("Unable to prepare translated speech for the virtual microphone: speech buffer could not be copied."));
    EXPECT_EQ(conversion.privacySafeErrorMessage(), QStringLiteral("Unable to prepare translated speech for the virtual microphone."));
    EXPECT_EQ(SpeechOutputError::unsupportedOutputFormat().code(), 11);
    EXPECT_EQ(SpeechOutputError::speechAlreadyInProgress().errorDescription(),
              QStringLiteral("Text-to-speech is already playing on this output."));
}
