#pragma once

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <QCoreApplication>

#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo::test {

// The outcome of a speak call running in the background.
struct SpeakOutcome {
    bool done = false;
    std::exception_ptr error;

    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
    std::optional<SpeechOutputErrorCase> outputError() const {
        auto e = errorAs<SpeechOutputError>();
        return e ? std::optional(e->kind()) : std::nullopt;
    }
    bool isNoAudio() const {
        auto e = errorAs<SpeechAudioBufferProcessingError>();
        return e && e->kind() == SpeechAudioBufferProcessingErrorCase::noAudio;
    }
};

// Wakes every sleeper of a manual clock (cancelled delays included) and lets them end, so no
// suspended task outlives the test.
inline void drainSleepers(ManualClock& clock) {
    clock.advance(std::chrono::hours(1));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

inline std::shared_ptr<SpeakOutcome> launch(QCoro::Task<> task) {
    auto outcome = std::make_shared<SpeakOutcome>();
    [](QCoro::Task<> inner, std::shared_ptr<SpeakOutcome> out) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// An utterance of `frames` frames of tone at the synthesizer's 22,050 Hz, then the end marker.
inline ScriptedSpeechSynthesisEngine::Script toneScript(std::uint32_t frames, int pieces = 2) {
    ScriptedSpeechSynthesisEngine::Script script;
    for (int i = 0; i < pieces; ++i) script.push_back(ScriptedSpeechSynthesisEngine::tone(22050, frames / pieces));
    script.push_back(ScriptedSpeechSynthesisEngine::emptyBuffer());
    return script;
}

} // namespace ombrelo::test
