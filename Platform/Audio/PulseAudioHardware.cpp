/*
 * Connects a PulseAudio context on a threaded main loop, replaces it when the server goes away and
 * takes everything down in the destructor. The constructor waits for the connection and the first
 * listings itself, and while `constructing` is set the state callback leaves both loading and
 * reconnecting to it. From then on the state callback drives: a ready context subscribes and
 * loads, a failed one forgets the devices and arms a timer, whose handler disposes of the old
 * context and creates the next. The context and the timers are touched on the loop's thread or
 * with its lock held.
 */
#include "Platform/Audio/PulseAudioHardwareImpl.h"

#include "Platform/Audio/RealtimeScheduling.h"

namespace ombrelo {

void PulseAudioHardware::Impl::onContextState(pa_context* context, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    const auto state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && !impl->constructing) {
        impl->connected = true;
        impl->subscribeAndLoad(); // answers arrive as device events
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        // The exchange lets the devices be forgotten once for each lost connection; a retry that
        // fails without having connected finds it false already.
        if (impl->connected.exchange(false)) impl->forgetAllDevices();
        // The context is replaced later from the timer, not here inside its own callback.
        if (!impl->constructing) impl->scheduleReconnect();
    }
    // Wakes the constructor, which waits for the state to become ready or bad.
    pa_threaded_mainloop_signal(impl->loop, 0);
}

bool PulseAudioHardware::Impl::createContext() {
    sweepListing = false; // a listing of the context before is answered no more
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "OmbriAI");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "dev.ombrelo.app");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "OmbriAI", properties);
    pa_proplist_free(properties);
    if (!context) return false;
    pa_context_set_state_callback(context, onContextState, this);
    pa_context_set_subscribe_callback(context, onSubscription, this);
    // With PA_CONTEXT_NOAUTOSPAWN a missing server makes the connection fail instead of starting
    // one. After a failure here `context` stays set; the reconnect timer disposes of it before the
    // next try.
    return pa_context_connect(context, server ? server->constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseAudioHardware::Impl::disposeContext() {
    if (!context) return;
    // The callbacks go first: disconnecting moves the context to its terminated state, and
    // onContextState() would take that for a lost server and schedule a reconnect.
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

pa_subscription_mask_t PulseAudioHardware::Impl::subscriptionMask() const {
    return pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
                                  PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CLIENT);
}

void PulseAudioHardware::Impl::subscribeAndLoad() {
    // The subscription is requested before the lists, so a change made while they are being
    // answered is reported as an event. Dropping our reference to an operation does not cancel it.
    for (pa_operation* operation : {pa_context_subscribe(context, subscriptionMask(), onSuccess, this),
                                    pa_context_get_sink_info_list(context, onSinkInfo, this),
                                    pa_context_get_source_info_list(context, onSourceInfo, this),
                                    pa_context_get_server_info(context, onServerInfo, this),
                                    pa_context_get_sink_input_info_list(context, onSinkInputInfo, this),
                                    pa_context_get_source_output_info_list(context, onSourceOutputInfo, this)})
        if (operation) pa_operation_unref(operation);
    sweepStaleRoutes();
}

// A sound server that went away (or was not there yet) is looked for again every second,
// as a desktop's server restarts. Main-loop lock held.
void PulseAudioHardware::Impl::scheduleReconnect() {
    // One timer at most is pending, so several reports of the same failure lead to one retry.
    if (shuttingDown || reconnectTimer) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    reconnectTimer = api->time_new(api, after(std::chrono::seconds(1)), onReconnectTimer, this);
}

void PulseAudioHardware::Impl::onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    api->time_free(event);
    // Cleared before the retry, or scheduleReconnect() would take the freed timer for a pending
    // one and do nothing.
    impl->reconnectTimer = nullptr;
    if (impl->shuttingDown) return;
    impl->disposeContext();
    if (!impl->createContext()) impl->scheduleReconnect();
}

PulseAudioHardware::PulseAudioHardware(std::optional<QString> server, std::chrono::milliseconds timeout) : d(std::make_unique<Impl>()) {
    d->loop = pa_threaded_mainloop_new();
    // The loop stays null here, which the destructor checks, and `connected` stays false.
    if (!d->loop) return;
    if (server) d->server = server->toUtf8();
    if (pa_threaded_mainloop_start(d->loop) < 0) {
        pa_threaded_mainloop_free(d->loop);
        d->loop = nullptr;
        return;
    }
    // Every device callback of the program runs on this loop's one thread: a busy machine must not
    // keep it from the audio it moves.
    raisePulseAudioLoopScheduling(d->loop, QStringLiteral("audio_hardware"));
    pa_threaded_mainloop_lock(d->loop);
    if (d->createContext()) {
        d->waitLocked(
            [&] {
                // The wait ends on failure as well as on success, so a refused connection does not
                // use up the whole timeout.
                const auto state = pa_context_get_state(d->context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            timeout);
    }
    if (d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY) {
        // The first table is complete before the constructor returns.
        d->connected = true;
        // The same requests as in subscribeAndLoad(), in the same order, but each is waited for
        // before the next.
        d->waitForOperation(pa_context_subscribe(d->context, d->subscriptionMask(), Impl::onSuccess, d.get()));
        d->waitForOperation(pa_context_get_sink_info_list(d->context, Impl::onSinkInfo, d.get()));
        d->waitForOperation(pa_context_get_source_info_list(d->context, Impl::onSourceInfo, d.get()));
        d->waitForOperation(pa_context_get_server_info(d->context, Impl::onServerInfo, d.get()));
        d->waitForOperation(pa_context_get_sink_input_info_list(d->context, Impl::onSinkInputInfo, d.get()));
        d->waitForOperation(pa_context_get_source_output_info_list(d->context, Impl::onSourceOutputInfo, d.get()));
        d->sweepStaleRoutes(); // not waited for
    }
    d->constructing = false;
    // A failure during construction has scheduled nothing, as onContextState() held back, so the
    // first retry is armed here.
    if (!d->connected) d->scheduleReconnect();
    pa_threaded_mainloop_unlock(d->loop);
}

PulseAudioHardware::~PulseAudioHardware() {
    if (d->loop) {
        pa_threaded_mainloop_lock(d->loop);
        // Set under the lock before anything is taken down, so that no reconnect is armed from
        // here on.
        d->shuttingDown = true;
        if (d->reconnectTimer) pa_threaded_mainloop_get_api(d->loop)->time_free(d->reconnectTimer);
        d->reconnectTimer = nullptr;
        if (d->sweepTimer) pa_threaded_mainloop_get_api(d->loop)->time_free(d->sweepTimer);
        d->sweepTimer = nullptr;
        // A route left running (its owner did not stop it) would outlive this process on the server.
        for (const auto& [route, index] : d->serverRoutes) d->unloadServerRoute(route, index);
        d->serverRoutes.clear();
        {
            std::lock_guard lock(d->procMutex);
            for (auto& [id, proc] : d->procs) Impl::closeStream(*proc);
        }
        d->disposeContext();
        // Stopping joins the loop's thread, which may need the lock to finish, so the lock must be
        // released first.
        pa_threaded_mainloop_unlock(d->loop);
        pa_threaded_mainloop_stop(d->loop);
        pa_threaded_mainloop_free(d->loop);
    }
    // Tasks posted earlier still use the Impl, so they have to finish before it is destroyed. The
    // loop has stopped by now and posts no more.
    d->notifications.drain();
}

bool PulseAudioHardware::isConnected() const { return d->connected; }

} // namespace ombrelo
