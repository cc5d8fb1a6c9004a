/*
 * Fills in the callbacks of the local and partner speech services so that their events reach the
 * live conversation engine, the timing trackers and the input level. Every callback copies its
 * arguments into work posted on the main thread, and the tests on token and flags are made there,
 * against the state of that moment. Final transcripts are forwarded without a token test, while
 * the other events count just for the channel's current run. One class serves both channels, and
 * the channel picks the token, the tracker and the operation name.
 */
#include "OmbreloApp/ViewModel/Lifecycle/RecogniserCallbacks.h"

#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

namespace {

using Token = SpeechTranscriptionService::Token;
using OptionalEvent = std::optional<SequencedSpeechTranscriptEvent>;

class ChannelCallbacks {
public:
    ChannelCallbacks(ViewModelContext& context, SpeechChannel channel) : m_context(&context), m_guard(context.guard), m_channel(channel) {}

    void install(SpeechTranscriptionService& service) const {
        // install is called on a temporary, so each callback holds its own copy; capturing this
        // would leave a dangling pointer.
        const ChannelCallbacks self = *this;
        service.onFinalTranscript = [self](const SequencedSpeechTranscriptEvent& event) {
            self.onMain([self, event] { self.engine().handleFinalTranscriptEvent(event, self.m_channel); });
        };
        // There is one input level and it belongs to the local channel; the partner's service gets
        // no level callback.
        if (m_channel == SpeechChannel::local) {
            service.onAudioLevel = [self](Token token, float level) {
                self.onMain([self, token, level] {
                    // The running test keeps a level that was posted just before the stop from
                    // being shown after it.
                    if (self.isCurrent(token) && self.state().live.isRunning()) self.state().live.inputLevel = level;
                });
            };
        }
        service.onError = [self](Token token, std::exception_ptr error) {
            self.onMain([self, token, error] {
                if (self.isCurrent(token)) self.report(error);
            });
        };
        service.onSpeechActivityStarted = [self](Token token) {
            self.onMain([self, token] {
                if (self.isCurrent(token)) self.engine().speechStarted(self.m_channel);
            });
        };
        service.onSpeechActivityEnded = [self](Token token) {
            self.onMain([self, token] {
                // The time is read when the posted work runs, not when the recogniser calls. The
                // monotonic clock is used so that a change of the system time cannot distort the
                // segment's length.
                if (self.isCurrent(token)) self.timing().speechEnded(self.m_context->services.clock->monotonicNow());
            });
        };
        service.onRecognitionCycleEnded = [self](Token token) {
            self.onMain([self, token] {
                if (self.isCurrent(token)) self.engine().recognitionFinished(self.m_channel);
            });
        };
        // New speech cut the cycle short. The carried text goes first, then the old cycle is
        // finished, and then the new speech starts; in another order the end of the old cycle
        // would be applied to the new speech.
        service.onRecognitionCycleInterruptedByNewSpeech = [self](Token token, const OptionalEvent& event) {
            self.onMain([self, token, event] {
                // A carried event always reaches the engine, which decides about retired runs.
                if (event) self.engine().handleFinalTranscriptEvent(*event, self.m_channel);
                if (self.isCurrent(token) && self.isActive()) {
                    self.engine().recognitionFinished(self.m_channel);
                    self.engine().speechStarted(self.m_channel);
                }
            });
        };
        // The carried text is still delivered. The segment times are cleared just when the tracker
        // sees no speech; with speech still going on, its start time must survive the failed
        // cycle.
        service.onRecognitionCycleFailedWhileSpeechActive = [self](Token token, const OptionalEvent& event) {
            self.onMain([self, token, event] {
                if (event) self.engine().handleFinalTranscriptEvent(*event, self.m_channel);
                SpeechSegmentTimingTracker& timing = self.timing();
                if (self.isCurrent(token) && self.isActive() && !timing.isSpeechActive) {
                    timing.segmentStartedAt.reset();
                    timing.speechEndedAt.reset();
                }
            });
        };
    }

private:
    // Posts the work on the view model: it runs only while the view model lives. A callback may
    // come after the view model has gone, so nothing here reads the context.
    template <typename Work>
    void onMain(Work work) const {
        m_guard.post(std::move(work));
    }

    ViewModelState& state() const { return m_context->state; }
    LiveConversationEngineFamily& engine() const { return *m_context->links.engine; }
    SpeechSegmentTimingTracker& timing() const {
        return m_channel == SpeechChannel::local ? state().live.localSegmentTiming : state().live.partnerSegmentTiming;
    }
    // Separates runs: if run A posts an event and run B starts before it is handled, A's token no
    // longer matches and the event is dropped. With no token set the answer is false.
    bool isCurrent(Token token) const {
        const auto& current = m_channel == SpeechChannel::local ? state().live.localSpeechToken : state().live.partnerSpeechToken;
        return current && *current == token;
    }
    // Wider than isRunning: busy routing counts too, so cycles are also followed while a call is
    // being set up or changed.
    bool isActive() const { return state().live.isRunning() || state().routing.isBusy(); }

    // The reporter is optional, but the error is shown through the engine either way. The report's
    // context is read here, so it describes the state when the error is handled.
    void report(std::exception_ptr error) const {
        const QString operation = m_channel == SpeechChannel::local ? QStringLiteral("local_speech_recognition")
                                                                    : QStringLiteral("partner_speech_recognition");
        if (const auto& reporter = m_context->services.errorReporter)
            reporter->submit(error, operation, AppErrorCategory::speech, AppErrorSeverity::error,
                             state().setup.isDetailedDiagnosticsEnabled(),
                             ReportContexts(state(), m_context->services).appErrorReportContext());
        engine().showError(describeError(error));
    }

    ViewModelContext* m_context; // only inside posted work, which runs while the view model lives
    OwnerGuard m_guard;
    SpeechChannel m_channel;
};

} // namespace

// Either service may be absent; its channel then gets no callbacks and the other is still
// connected.
void RecogniserCallbacks::install(ViewModelContext& context) {
    if (context.services.localSpeechService) ChannelCallbacks(context, SpeechChannel::local).install(*context.services.localSpeechService);
    if (context.services.partnerSpeechService)
        ChannelCallbacks(context, SpeechChannel::partner).install(*context.services.partnerSpeechService);
}

} // namespace ombrelo
