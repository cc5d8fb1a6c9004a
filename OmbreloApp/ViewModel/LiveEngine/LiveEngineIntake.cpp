// What the two recognisers report: final events put back in order per lifecycle, the segment
// timing, and the restart of local recognition once a retired lifecycle has drained.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {
// Turns recogniser reports into ordered phrases with a time range. A final event is accepted if
// its lifecycle token is current, being drained as backlog, or retiring. A buffer kept per channel
// and token then holds it until its predecessors have arrived. Released texts take their time
// range from the channel's timing tracker and go to enqueueTranslation in sequence. The closing
// event clears the state of its lifecycle, after which a waiting restart of local recognition or
// the end of the backlog can proceed.
TranslationDirection directionOf(SpeechChannel channel) {
    return channel == SpeechChannel::partner ? TranslationDirection::partnerToLocal : TranslationDirection::localToPartner;
}
// A closing event may carry no text; it counts as zero characters in the log.
qint64 characters(const std::optional<QString>& text) { return text ? Text::graphemeCount(*text) : 0; }
} // namespace

// Returns a reference into the live state, as do the three lookups below, so an assignment or
// reset through it changes the stored value itself.
std::optional<std::int64_t>& LiveConversationEngine::speechToken(SpeechChannel channel) {
    return channel == SpeechChannel::local ? state().live.localSpeechToken : state().live.partnerSpeechToken;
}
std::optional<std::int64_t>& LiveConversationEngine::backlogToken(SpeechChannel channel) {
    return channel == SpeechChannel::local ? state().live.backlogLocalSpeechToken : state().live.backlogPartnerSpeechToken;
}
SpeechSegmentTimingTracker& LiveConversationEngine::segmentTiming(SpeechChannel channel) {
    return channel == SpeechChannel::local ? state().live.localSegmentTiming : state().live.partnerSegmentTiming;
}
// One table per channel, keyed by lifecycle token, so an old lifecycle can finish draining while a
// new one on the same channel counts its own sequence.
QHash<std::int64_t, SequencedSpeechTranscriptBuffer>& LiveConversationEngine::deliveryStates(SpeechChannel channel) {
    return channel == SpeechChannel::local ? m_localFinalTranscriptDeliveryStates : m_partnerFinalTranscriptDeliveryStates;
}

// True when a buffer of either channel still holds an event that arrived ahead of a missing one.
bool LiveConversationEngine::hasPendingFinalTranscriptDelivery() const {
    for (const auto* table : {&m_localFinalTranscriptDeliveryStates, &m_partnerFinalTranscriptDeliveryStates})
        for (const SequencedSpeechTranscriptBuffer& buffer : *table)
            if (buffer.hasPendingEvents()) return true;
    return false;
}

// Takes one event, which may release none, one or several phrases, because an event that fills a
// gap can free those waiting behind it.
void LiveConversationEngine::handleFinalTranscriptEvent(const SequencedSpeechTranscriptEvent& event, SpeechChannel channel) {
    const std::int64_t token = event.lifecycleToken;
    const TranslationDirection d = directionOf(channel);
    LiveConversationState& live = state().live;

    const std::optional<std::int64_t>& current = speechToken(channel);
    const bool isCurrent = current && *current == token;
    const std::optional<std::int64_t>& backlog = backlogToken(channel);
    // The backlog token counts while a drain is in progress. Retiring tokens exist for the local
    // channel alone, where several old lifecycles can be draining at once.
    const bool isBacklog = live.isFinishingBacklog && backlog && *backlog == token;
    const bool isRetiring = channel == SpeechChannel::local && live.retiringLocalSpeechTokens.contains(token);
    if (!isCurrent && !isBacklog && !isRetiring) {
        logRejectedFinalTranscript(d, event);
        return;
    }
    // Passed on to enqueueTranslation, which refuses phrases during a backlog drain without it.
    // Speech from a lifecycle that is merely current is therefore turned away there once the drain
    // has begun.
    const bool drainAllowed = isBacklog || isRetiring;

    auto& table = deliveryStates(channel);
    // An unknown token yields a fresh buffer. This is a copy, so it must be written back after the
    // insert or the waiting events would be lost.
    SequencedSpeechTranscriptBuffer buffer = table.value(token);
    // Read before the insert, so that the log shows the number being waited for. With 3 expected,
    // an event numbered 5 is logged as waiting for a prior sequence and one numbered 2 as
    // duplicate or stale.
    const std::uint64_t expected = buffer.nextExpectedSequence();
    const std::vector<SequencedSpeechTranscriptEvent> released = buffer.insert(event);
    if (released.empty() && debugLogging())
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("final_transcript_not_delivered"),
                                   {{QStringLiteral("trace"), Json::uuidString(event.traceID)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("token"), token},
                                    {QStringLiteral("sequence"), event.sequence},
                                    {QStringLiteral("expected_sequence"), expected},
                                    {QStringLiteral("reason"), event.sequence > expected ? QStringLiteral("waiting_for_prior_sequence")
                                                                                        : QStringLiteral("duplicate_or_stale_sequence")},
                                    {QStringLiteral("buffered"), buffer.hasPendingEvents()},
                                    {QStringLiteral("closes_lifecycle"), event.closesLifecycle},
                                    {QStringLiteral("character_count"), characters(event.text)}});
    // The lifecycle closes when its closing event is released, not when it arrives. A closing
    // event that overtook a phrase keeps the buffer alive until that phrase comes.
    const bool closed = !released.empty() && released.back().closesLifecycle;
    if (closed) table.remove(token);
    else table.insert(token, buffer);

    // Forgets the timing and the drain tokens of this lifecycle. The backlog token is reset if it
    // equals this one, so closing a retiring lifecycle does not end the wait for a different
    // backlog lifecycle.
    const auto closeLifecycle = [&] {
        segmentTiming(channel) = {};
        if (channel == SpeechChannel::local) live.retiringLocalSpeechTokens.remove(token);
        if (backlogToken(channel) == token) backlogToken(channel).reset();
    };
    const auto logDrained = [&](const SequencedSpeechTranscriptEvent& e) {
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("final_transcript_lifecycle_drained"),
                                   {{QStringLiteral("trace"), Json::uuidString(e.traceID)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("token"), token},
                                    {QStringLiteral("sequence"), e.sequence},
                                    {QStringLiteral("character_count"), characters(e.text)}});
    };
    for (const SequencedSpeechTranscriptEvent& e : released) {
        // An event without text adds no phrase but still fills its place in the sequence. It has
        // an effect here if it closes the lifecycle.
        if (!e.text) {
            if (!e.closesLifecycle) continue;
            if (debugLogging()) logDrained(e);
            closeLifecycle();
            continue;
        }
        if (debugLogging()) {
            ++direction(d).diagnostics.finalDelivered;
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("final_transcript_delivered"),
                                       {{QStringLiteral("trace"), Json::uuidString(e.traceID)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("token"), token},
                                        {QStringLiteral("sequence"), e.sequence},
                                        {QStringLiteral("continues_previous"), e.continuesPrevious},
                                        {QStringLiteral("completes_utterance"), e.completesUtterance},
                                        {QStringLiteral("closes_lifecycle"), e.closesLifecycle},
                                        {QStringLiteral("character_count"), characters(e.text)}});
            if (e.closesLifecycle) logDrained(e);
        }
        // Consumed once per text, in spoken order, so each phrase gets its own range. This happens
        // even if enqueueTranslation then rejects the phrase, which keeps the next range from
        // starting too early.
        const SpeechSegmentTimeRange range = segmentTiming(channel).consumeSegment(m_context.services.clock->monotonicNow());
        // The last argument defers the backlog check until the loop has ended. Since drainAllowed
        // was settled before the loop, a drain starting midway would cause the remaining phrases
        // of a current lifecycle to be refused.
        enqueueTranslation(*e.text, e.traceID, token, e.sequence, e.continuesPrevious, e.completesUtterance, d, range, live.sessionID,
                           drainAllowed, true);
        // Has to come after consumeSegment, because closing wipes the timing that the last phrase
        // still needs.
        if (e.closesLifecycle) closeLifecycle();
    }

    // The deferred check comes first. finishBacklogIfReady runs last, when the tokens of a closed
    // lifecycle are gone and the released phrases are in their queues.
    beginFinishingBacklogIfNeeded();
    if (channel == SpeechChannel::local && closed) resumeLocalSpeechAfterRetiringDrainIfNeeded();
    finishBacklogIfReady();
}

// Logs the running and backlog flags with the token, which helps to tell a late event after a stop
// from one of a replaced lifecycle. Silent unless debug logging is on.
void LiveConversationEngine::logRejectedFinalTranscript(TranslationDirection d, const SequencedSpeechTranscriptEvent& event) {
    if (!debugLogging()) return;
    PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("final_transcript_rejected"),
                               {{QStringLiteral("trace"), Json::uuidString(event.traceID)},
                                {QStringLiteral("direction"), logName(d)},
                                {QStringLiteral("token"), event.lifecycleToken},
                                {QStringLiteral("sequence"), event.sequence},
                                {QStringLiteral("closes_lifecycle"), event.closesLifecycle},
                                {QStringLiteral("character_count"), characters(event.text)},
                                {QStringLiteral("running"), state().live.isRunning()},
                                {QStringLiteral("finishing_backlog"), state().live.isFinishingBacklog}});
}

// Marks the start of speech for the timing and cancels a pending reply suggestion, unless its
// playback is already pending. Reports also count while routing is busy, so speech at the very
// start of a session is not missed.
void LiveConversationEngine::speechStarted(SpeechChannel channel) {
    if (!state().live.isRunning() && !state().routing.isBusy()) return;
    if (!state().live.isReplySuggestionPlaybackPending()) cancelPendingReplySuggestion(channel == SpeechChannel::partner);
    segmentTiming(channel).speechStarted(m_context.services.clock->monotonicNow());
}

// Clears the timing when no speech is active. If speech has already started again, its start time
// is kept for the phrase to come.
void LiveConversationEngine::recognitionFinished(SpeechChannel channel) {
    if (!state().live.isRunning() && !state().routing.isBusy()) return;
    SpeechSegmentTimingTracker& timing = segmentTiming(channel);
    if (!timing.isSpeechActive) timing = {};
}

// Restarts local recognition after a device switch once the last retiring lifecycle has drained.
// With two of them retiring, closing the first leaves the set non-empty and nothing happens until
// the second closes.
void LiveConversationEngine::resumeLocalSpeechAfterRetiringDrainIfNeeded() {
    LiveConversationState& live = state().live;
    if (!live.isLocalSpeechRestartPendingAfterDrain || !live.retiringLocalSpeechTokens.isEmpty()) return;
    try {
        m_deps.routing->restartLocalSpeechAfterDeviceSwitchOrDefer();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Clears the pending flag on failure, so later drained lifecycles do not repeat the
        // attempt unless the flag is set again.
        live.isLocalSpeechRestartPendingAfterDrain = false;
        state().setStatus(StatusColor::red,
                          QStringLiteral("The microphone route changed, but transcription could not resume: ") + describeError(error));
        reportError(error, QStringLiteral("resume_local_speech_after_device_switch"), AppErrorCategory::speech);
    }
}

} // namespace ombrelo
