#pragma once

#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QString>
#include <functional>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace ombrelo::test {

// Moves a playback stream (a sink input) to a sink the way a mixer such as pavucontrol does: the
// client stays connected until `settled` holds. PipeWire 0.3.65 answers a move before its session
// manager has placed the stream, and sometimes loses the move of a client that leaves at once, as
// `pactl move-sink-input` does.
inline bool moveSinkInputAsAMixer(const PulseAudioServer& server, uint32_t index, const QString& sink, const std::function<bool()>& settled) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "test mixer");
    const QByteArray address = server.serverAddress().toUtf8();
    const QByteArray name = sink.toUtf8();
    bool moved = false;
    const auto pump = [&] {
        while (pa_mainloop_iterate(loop, 0, nullptr) > 0) {
        }
    };
    if (pa_context_connect(context, address.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        waitUntil([&] {
            pump();
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) &&
        pa_context_get_state(context) == PA_CONTEXT_READY) {
        struct Answer {
            bool done = false;
            int success = 0;
        } answer;
        pa_operation* operation = pa_context_move_sink_input_by_name(
            context, index, name.constData(),
            [](pa_context*, int success, void* userdata) {
                auto* a = static_cast<Answer*>(userdata);
                a->success = success;
                a->done = true;
            },
            &answer);
        if (operation) {
            waitUntil([&] {
                pump();
                return answer.done;
            });
            pa_operation_unref(operation);
            moved = answer.success && waitUntil([&] {
                pump();
                return settled();
            });
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return moved;
}

} // namespace ombrelo::test
