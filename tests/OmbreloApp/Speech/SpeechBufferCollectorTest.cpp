#include "OmbreloApp/Speech/SpeechBufferCollector.h"
#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

template <typename E>
E errorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    }
}

} // namespace

TEST(SpeechBufferCollector, HandsOverCopiesInOrderOnceAtTheEndMarker) {
    SpeechBufferCollector collector;
    const auto first = ScriptedSpeechSynthesisEngine::tone(22050, 100);
    const auto second = ScriptedSpeechSynthesisEngine::tone(22050, 50);
    EXPECT_FALSE(collector.take(first).ready);
    EXPECT_FALSE(collector.take(second).ready);
    auto taken = collector.take(ScriptedSpeechSynthesisEngine::emptyBuffer());
    ASSERT_TRUE(taken.ready);
    ASSERT_EQ(taken.ready->buffers.size(), 2u);
    EXPECT_NE(taken.ready->buffers[0].get(), first.pcm.get()); // a copy: the synthesizer reuses its buffers
    EXPECT_EQ(taken.ready->buffers[0]->frameLength(), 100u);
    EXPECT_EQ(taken.ready->buffers[1]->frameLength(), 50u);
    EXPECT_TRUE(collector.isPreparing());

    // A second end marker during the preparation changes nothing; a stop cancels the preparation.
    const auto again = collector.take(ScriptedSpeechSynthesisEngine::emptyBuffer());
    EXPECT_FALSE(again.ready || again.noAudio || again.unusableBuffer);
    collector.reset();
    EXPECT_TRUE(taken.ready->preparation.isCancelled());
    EXPECT_FALSE(collector.isPreparing());
}

TEST(SpeechBufferCollector, RefusesAnEmptyUtteranceAndABufferWithoutPCM) {
    SpeechBufferCollector collector;
    const auto empty = collector.take(ScriptedSpeechSynthesisEngine::emptyBuffer());
    ASSERT_TRUE(empty.noAudio);
    EXPECT_EQ(errorOf<SpeechAudioBufferProcessingError>(empty.noAudio).kind(), SpeechAudioBufferProcessingErrorCase::noAudio);

    const auto unusable = collector.take(ScriptedSpeechSynthesisEngine::nonPCMBuffer());
    ASSERT_TRUE(unusable.unusableBuffer);
    EXPECT_EQ(errorOf<SpeechOutputError>(unusable.unusableBuffer).kind(), SpeechOutputErrorCase::unexpectedBuffer);
    EXPECT_FALSE(collector.isPreparing());
}
