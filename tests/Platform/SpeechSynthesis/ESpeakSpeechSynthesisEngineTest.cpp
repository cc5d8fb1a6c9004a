/*
 * Speaks phrases through the shared eSpeak NG engine and examines the audio handed back. A
 * synthesizer delivers an utterance as a run of buffers on the engine's thread and closes it with
 * an empty one; a stopped utterance gets no such close. The collector stores the buffers under a
 * mutex and wakes the waiting test through a condition variable. It can also block the engine's
 * thread inside the first buffer, which lets a test stop an utterance at a known point.
 */
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace ombrelo;

namespace {

// Collects one utterance's buffers from the synthesis thread.
struct Collector {
    // Guards all the state below, which the synthesis thread and the test thread share.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<const PCMBuffer>> buffers;
    bool ended = false;
    // Holds the synthesis thread in the first buffer until released, so a test can act while the
    // utterance is provably still being spoken.
    bool holdsFirstBuffer = false;
    // Part of the wait's condition, so a release that comes before the synthesis thread starts
    // waiting is not lost.
    bool released = false;

    // The callback keeps a bare pointer to the collector, which therefore has to outlive the
    // utterance.
    SpeechBufferCallback callback() {
        return [this](SynthesizedSpeechBuffer buffer) {
            std::unique_lock lock(mutex);
            // The end is a buffer that exists and has no frames. A null buffer is stored like
            // sound instead, where the rendering test's check on each entry would catch it.
            if (buffer.pcm && buffer.pcm->frameLength() == 0) {
                ended = true;
            } else {
                buffers.push_back(buffer.pcm);
            }
            wake.notify_all();
            // Waiting gives up the mutex, so the test can see the first buffer and call release().
            // The notification has to come before this, or the test would not be woken for the
            // buffer it waits for.
            if (holdsFirstBuffer && buffers.size() == 1) wake.wait(lock, [this] { return released; });
        };
    }
    bool waitForFirstBuffer() {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(20), [this] { return !buffers.empty(); });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        wake.notify_all();
    }
    // Gives false after 20 seconds without an end, so a lost ending fails the test rather than
    // hanging it.
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(20), [this] { return ended; });
    }
};

} // namespace

TEST(ESpeakSpeechSynthesisEngine, ListsItsVoicesAndPrefersTheClosestOne) {
    auto engine = ESpeakSpeechSynthesisEngine::shared();
    ASSERT_GT(engine->sampleRate(), 0);
    const auto voices = engine->voices();
    EXPECT_GT(voices.size(), 50u);
    for (const auto& voice : voices) ASSERT_FALSE(voice.identifier.startsWith(u"mb/"));
    EXPECT_EQ(engine->preferredVoice(QStringLiteral("en-US"))->identifier, QStringLiteral("gmw/en-US"));
    // An underscore is read like a hyphen. Without a voice for the exact region the language's
    // general voice is taken, as de-AT gives gmw/de, and an unknown language gives none.
    EXPECT_EQ(engine->preferredVoice(QStringLiteral("en_GB"))->identifier, QStringLiteral("gmw/en"));
    EXPECT_EQ(engine->preferredVoice(QStringLiteral("de-AT"))->identifier, QStringLiteral("gmw/de"));
    EXPECT_FALSE(engine->preferredVoice(QStringLiteral("xx-YY")));
}

TEST(ESpeakSpeechSynthesisEngine, RendersSpeechAsFloatMonoEndedByAnEmptyBuffer) {
    auto engine = ESpeakSpeechSynthesisEngine::shared();
    auto synthesizer = engine->makeSynthesizer();
    Collector collector;
    synthesizer->write({QStringLiteral("Please send the report by Friday."), engine->preferredVoice(QStringLiteral("en-US")),
                        engine->defaultRate()},
                       collector.callback());
    ASSERT_TRUE(collector.waitForEnd());
    // The empty buffer comes last, so the list no longer changes and is read without the lock.
    std::uint64_t frames = 0;
    double peak = 0;
    for (const auto& buffer : collector.buffers) {
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->format(), (AudioStreamFormat{engine->sampleRate(), 1, AudioSampleFormat::float32, false}));
        frames += buffer->frameLength();
        for (std::uint32_t i = 0; i < buffer->frameLength(); ++i) peak = std::max(peak, double(std::abs(buffer->data<float>()[i])));
    }
    // With one channel, frames over the rate are seconds: 44,100 frames at 22,050 Hz would be 2.0
    // s, inside the bounds.
    const double seconds = double(frames) / engine->sampleRate();
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
    EXPECT_GT(peak, 0.1);
    EXPECT_LE(peak, 1.0);
}

TEST(ESpeakSpeechSynthesisEngine, AStoppedUtteranceDeliversNoEnd) {
    auto engine = ESpeakSpeechSynthesisEngine::shared();
    auto synthesizer = engine->makeSynthesizer();
    Collector stopped;
    stopped.holdsFirstBuffer = true;
    synthesizer->write({QStringLiteral("This sentence is long enough to be cut off well before its end, surely."), std::nullopt,
                        engine->defaultRate()},
                       stopped.callback());
    // Stopped while it is being spoken, however fast the machine synthesises.
    ASSERT_TRUE(stopped.waitForFirstBuffer());
    // Must come before release(): once let go, the thread could finish the sentence and deliver
    // its end before the stop took effect.
    synthesizer->stop();
    stopped.release();
    // The next utterance on the one engine thread still runs to its end.
    Collector next;
    synthesizer->write({QStringLiteral("Next."), std::nullopt, engine->defaultRate()}, next.callback());
    // Utterances share one thread, so the end of this one shows that the stopped one is over and
    // can no longer deliver an end.
    ASSERT_TRUE(next.waitForEnd());
    std::lock_guard lock(stopped.mutex);
    EXPECT_FALSE(stopped.ended);
}

// eSpeak NG puts about 40 ms of digital silence ahead of this phrase; it is left out, so the
// first sample handed over is already sound, and the rest of the phrase is all there.
TEST(ESpeakSpeechSynthesisEngine, LeavesOutTheSilenceAheadOfThePhrase) {
    auto engine = ESpeakSpeechSynthesisEngine::shared();
    auto synthesizer = engine->makeSynthesizer();
    Collector collector;
    synthesizer->write({QStringLiteral("Can you hear me?"), engine->preferredVoice(QStringLiteral("en-US")), engine->defaultRate()},
                       collector.callback());
    ASSERT_TRUE(collector.waitForEnd());
    ASSERT_FALSE(collector.buffers.empty());
    ASSERT_GT(collector.buffers.front()->frameLength(), 0u);
    // The threshold is 16 steps of 16-bit audio, about 0.0005, so a first sample of 17 steps
    // passes and digital silence does not.
    EXPECT_GT(std::abs(collector.buffers.front()->data<float>()[0]), 16.0f / 32768.0f);
    std::uint64_t frames = 0;
    for (const auto& buffer : collector.buffers) frames += buffer->frameLength();
    // The lower bound on the length catches trimming that also took part of the phrase.
    EXPECT_GT(double(frames) / engine->sampleRate(), 0.6);
}
