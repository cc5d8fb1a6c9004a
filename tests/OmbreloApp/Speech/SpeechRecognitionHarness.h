/*
 * Wires a speech transcription service to fakes, so that a test decides which audio arrives, what
 * the recogniser answers and how much time passes. Audio enters through feed, pushed straight into
 * the service or pumped through the simulated microphone, and the clock moves by a block's own
 * duration after it; wait moves time without audio. The callbacks installed by the constructor
 * append to one locked list, stamped with manual-clock seconds, which tests read back as filtered
 * copies. A test that feeds external audio has to store the token its start returned here first,
 * because feed passes that stored value on.
 */
#pragma once

// A recogniser under test: scripted engine, manual clock and scheduler, simulated audio hardware
// (the allocations of its device callbacks counted), and a recorder of every callback.

#include "CountingAudioHardware.h"
#include "ManualSpeechWorkScheduler.h"
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrelo::test {

// One flat record serves every callback kind. Fields a callback does not supply keep their
// defaults, so a level record has empty text and an error record holds only token and time.
struct Recorded {
    enum class Kind { partial, final, level, error, activityStarted, activityEnded, cycleEnded, interrupted, failedWhileActive };
    Kind kind;
    std::int64_t token = 0;
    QString text{};
    float level = 0;
    std::optional<SequencedSpeechTranscriptEvent> event{};
    double at = 0; // seconds on the manual clock
};

class SpeechRecognitionHarness {
public:
    using Step = ScriptedSpeechRecognitionEngine::Step;

    SpeechRecognitionHarness()
        : clock(std::make_shared<ManualClock>()), scheduler(std::make_shared<ManualSpeechWorkScheduler>(clock)),
          engine(std::make_shared<ScriptedSpeechRecognitionEngine>()), hardware(std::make_shared<SimulatedAudioHardware>()),
          counted(std::make_shared<CountingAudioHardware>(hardware)) {
        clock->advance(std::chrono::seconds(100));
        microphone = hardware->addDevice({QStringLiteral("Built-in Microphone"), QStringLiteral("mic"), AudioTransportKind::builtIn,
                                          AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true}, std::nullopt});
        hardware->setDefaultDevice(AudioScope::input, microphone);
        service = std::make_shared<SpeechTranscriptionService>(
            QStringLiteral("local_to_partner"),
            SpeechTranscriptionService::Dependencies{engine, counted, clock, scheduler});
        // Callbacks can arrive on threads other than the test's, so the append is locked. The time
        // is read before the lock is taken, so stamps of two racing threads may stand slightly out
        // of order in the list.
        auto add = [this](Recorded r) {
            r.at = seconds();
            std::lock_guard lock(mutex);
            records.push_back(std::move(r));
        };
        using K = Recorded::Kind;
        service->onPartialTranscript = [add](auto token, const QString& text) { add({K::partial, token, text}); };
        service->onFinalTranscript = [add](const SequencedSpeechTranscriptEvent& e) {
            // A closing event can come without text and is stored as an empty string here; look at
            // event->text to tell it from a final whose text is empty.
            add({K::final, e.lifecycleToken, e.text.value_or(QString()), 0, e});
        };
        service->onAudioLevel = [add](auto token, float level) { add({K::level, token, {}, level}); };
        service->onError = [add](auto token, std::exception_ptr) { add({K::error, token}); };
        service->onSpeechActivityStarted = [add](auto token) { add({K::activityStarted, token}); };
        service->onSpeechActivityEnded = [add](auto token) { add({K::activityEnded, token}); };
        service->onRecognitionCycleEnded = [add](auto token) { add({K::cycleEnded, token}); };
        service->onRecognitionCycleInterruptedByNewSpeech = [add](auto token, const auto& e) {
            add({K::interrupted, token, e && e->text ? *e->text : QString(), 0, e});
        };
        service->onRecognitionCycleFailedWhileSpeechActive = [add](auto token, const auto& e) {
            add({K::failedWhileActive, token, e && e->text ? *e->text : QString(), 0, e});
        };
    }

    std::optional<AudioDeviceInfo> microphoneInfo() const {
        return AudioDeviceInfo{microphone, QStringLiteral("Built-in Microphone"), QStringLiteral("mic")};
    }

    double seconds() const { return std::chrono::duration<double>(clock->monotonicNow()).count(); }

    // Feeds audio block by block as a capture callback would: each block is handled at the current
    // time, the engine takes what it was given, then the clock moves on by the block's duration.
    void feed(const FloatAudio& audio, bool external, std::size_t blockFrames = 1024) {
        // The last block may be short: 0.5 s at 48 kHz is 24000 frames, so 23 blocks of 1024 and
        // one of 448, after which the clock moves 9.3 ms instead of 21.3 ms.
        for (std::size_t at = 0; at < audio.frames(); at += blockFrames) {
            const auto n = std::uint32_t(std::min(blockFrames, audio.frames() - at));
            const float* block = audio.samples.data() + at * audio.channels;
            if (external) {
                service->appendExternalAudio(PCMBufferView::interleavedFloat(block, n, audio.channels, audio.sampleRate), token);
            } else {
                // Raw bytes carry no rate or channel count, so audio fed this way has to match the
                // microphone's format, 48 kHz stereo float. A full block is 1024 * 2 * 4 = 8192
                // bytes.
                hardware->pumpInput(microphone, QByteArray(reinterpret_cast<const char*>(block), qsizetype(n * audio.channels * 4)));
                waitForDeviceInput();
            }
            engine->waitUntilIdle();
            scheduler->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(double(n) / audio.sampleRate)));
        }
    }
    // Audio already handed over is drained before time moves, so it is not measured at the later
    // time. The engine is drained again afterwards because work that fell due may have given it
    // more to do.
    void wait(double s) {
        waitForDeviceInput();
        engine->waitUntilIdle();
        scheduler->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s)));
        engine->waitUntilIdle();
    }

    // Device cycles are measured on the service's own delivery thread: waits until it took every
    // cycle pumped so far (a spin, the thread is woken at once; its limit is only a safety net).
    void waitForDeviceInput() const {
        // Real time, because the manual clock stands still while this thread spins. Running out
        // records a test failure and returns, so the caller carries on rather than hanging.
        const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(60));
        while (service && service->pendingDeviceInputFrameCount() > 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the service's delivery thread never took the pumped device cycles";
                return;
            }
            std::this_thread::yield();
        }
    }

    // Returns copies made under the lock, so a caller can go through them while callbacks go on
    // recording. Without a kind, everything is returned.
    std::vector<Recorded> all(std::optional<Recorded::Kind> kind = std::nullopt) const {
        std::lock_guard lock(mutex);
        std::vector<Recorded> out;
        for (const auto& r : records) {
            if (!kind || r.kind == *kind) out.push_back(r);
        }
        return out;
    }
    std::vector<Recorded> finals() const { return all(Recorded::Kind::final); }
    // Kinds in order, without levels.
    std::vector<Recorded::Kind> sequence() const {
        std::vector<Recorded::Kind> out;
        for (const auto& r : all()) {
            if (r.kind != Recorded::Kind::level) out.push_back(r.kind);
        }
        return out;
    }

    // Members are constructed in the order declared here, so the clock must stay before the
    // scheduler and the hardware before its counting wrapper, whose initialisers use them.
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ManualSpeechWorkScheduler> scheduler;
    std::shared_ptr<ScriptedSpeechRecognitionEngine> engine;
    std::shared_ptr<SimulatedAudioHardware> hardware;
    std::shared_ptr<CountingAudioHardware> counted; // what the service is given: `hardware`, its callbacks counted
    AudioDeviceID microphone;
    std::shared_ptr<SpeechTranscriptionService> service;
    // Set by the test from what a start returned; used for pushed audio only, device audio goes in
    // without it.
    std::int64_t token = 0;

    // Guards records; mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<Recorded> records;
};

} // namespace ombrelo::test
