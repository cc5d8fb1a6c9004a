// The PulseAudio client library (libpulse and, through it, libsndfile with its codecs: twelve libraries)
// is opened when audio first connects instead of being linked: the window's start, which needs no audio
// before it draws, then neither maps nor relocates it. The backends stay plain libpulse code.
#include "OmbreloCore/Foundation/SharedLibraryFunctions.h"

#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

#ifndef OMBRELO_PULSE_SONAME
#error "OMBRELO_PULSE_SONAME names libpulse's soname (Platform/CMakeLists.txt)"
#endif

// Every libpulse function the backends call: result type, name, parameters, arguments.
#define OMBRELO_PULSE_FUNCTIONS(X) \
    X(pa_usec_t, pa_bytes_to_usec, (uint64_t length, const pa_sample_spec* spec), (length, spec)) \
    X(int, pa_context_connect, (pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api), (c, server, flags, api)) \
    X(void, pa_context_disconnect, (pa_context* c), (c)) \
    X(int, pa_context_errno, (const pa_context* c), (c)) \
    X(pa_operation*, pa_context_get_module_info_list, (pa_context* c, pa_module_info_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_operation*, pa_context_get_server_info, (pa_context* c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_operation*, pa_context_get_sink_info_by_index, (pa_context* c, uint32_t idx, pa_sink_info_cb_t cb, void* userdata), (c, idx, cb, userdata)) \
    X(pa_operation*, pa_context_get_sink_info_list, (pa_context* c, pa_sink_info_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_operation*, pa_context_get_sink_input_info, (pa_context* c, uint32_t idx, pa_sink_input_info_cb_t cb, void* userdata), (c, idx, cb, userdata)) \
    X(pa_operation*, pa_context_get_sink_input_info_list, (pa_context* c, pa_sink_input_info_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_operation*, pa_context_get_source_info_by_index, (pa_context* c, uint32_t idx, pa_source_info_cb_t cb, void* userdata), (c, idx, cb, userdata)) \
    X(pa_operation*, pa_context_get_source_info_by_name, (pa_context* c, const char* name, pa_source_info_cb_t cb, void* userdata), (c, name, cb, userdata)) \
    X(pa_operation*, pa_context_get_source_info_list, (pa_context* c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_operation*, pa_context_get_source_output_info, (pa_context* c, uint32_t idx, pa_source_output_info_cb_t cb, void* userdata), (c, idx, cb, userdata)) \
    X(pa_operation*, pa_context_get_source_output_info_list, (pa_context* c, pa_source_output_info_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_context_state_t, pa_context_get_state, (const pa_context* c), (c)) \
    X(pa_operation*, pa_context_load_module, (pa_context* c, const char*name, const char* argument, pa_context_index_cb_t cb, void* userdata), (c, name, argument, cb, userdata)) \
    X(pa_operation*, pa_context_move_sink_input_by_name, (pa_context* c, uint32_t idx, const char* sink_name, pa_context_success_cb_t cb, void* userdata), (c, idx, sink_name, cb, userdata)) \
    X(pa_operation*, pa_context_move_source_output_by_name, (pa_context* c, uint32_t idx, const char* source_name, pa_context_success_cb_t cb, void* userdata), (c, idx, source_name, cb, userdata)) \
    X(pa_context*, pa_context_new, (pa_mainloop_api* mainloop, const char* name), (mainloop, name)) \
    X(pa_context*, pa_context_new_with_proplist, (pa_mainloop_api* mainloop, const char* name, const pa_proplist* proplist), (mainloop, name, proplist)) \
    X(void, pa_context_set_state_callback, (pa_context* c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(void, pa_context_set_subscribe_callback, (pa_context* c, pa_context_subscribe_cb_t cb, void* userdata), (c, cb, userdata)) \
    X(pa_operation*, pa_context_subscribe, (pa_context* c, pa_subscription_mask_t m, pa_context_success_cb_t cb, void* userdata), (c, m, cb, userdata)) \
    X(pa_operation*, pa_context_unload_module, (pa_context* c, uint32_t idx, pa_context_success_cb_t cb, void* userdata), (c, idx, cb, userdata)) \
    X(void, pa_context_unref, (pa_context* c), (c)) \
    X(struct timeval*, pa_gettimeofday, (struct timeval* tv), (tv)) \
    X(int, pa_mainloop_dispatch, (pa_mainloop* m), (m)) \
    X(void, pa_mainloop_free, (pa_mainloop* m), (m)) \
    X(pa_mainloop_api*, pa_mainloop_get_api, (pa_mainloop*m), (m)) \
    X(int, pa_mainloop_iterate, (pa_mainloop* m, int block, int* retval), (m, block, retval)) \
    X(pa_mainloop*, pa_mainloop_new, (), ()) \
    X(int, pa_mainloop_poll, (pa_mainloop* m), (m)) \
    X(int, pa_mainloop_prepare, (pa_mainloop* m, int timeout), (m, timeout)) \
    X(void, pa_operation_cancel, (pa_operation* o), (o)) \
    X(pa_operation_state_t, pa_operation_get_state, (const pa_operation* o), (o)) \
    X(void, pa_operation_unref, (pa_operation* o), (o)) \
    X(void, pa_proplist_free, (pa_proplist* p), (p)) \
    X(const char*, pa_proplist_gets, (const pa_proplist* p, const char* key), (p, key)) \
    X(pa_proplist*, pa_proplist_new, (), ()) \
    X(int, pa_proplist_sets, (pa_proplist* p, const char* key, const char* value), (p, key, value)) \
    X(int, pa_sample_spec_valid, (const pa_sample_spec* spec), (spec)) \
    X(int, pa_stream_begin_write, (pa_stream* p, void **data, size_t* nbytes), (p, data, nbytes)) \
    X(int, pa_stream_cancel_write, (pa_stream* p), (p)) \
    X(int, pa_stream_connect_playback, (pa_stream* s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync_stream), (s, dev, attr, flags, volume, sync_stream)) \
    X(int, pa_stream_connect_record, (pa_stream* s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags), (s, dev, attr, flags)) \
    X(int, pa_stream_disconnect, (pa_stream* s), (s)) \
    X(int, pa_stream_drop, (pa_stream* p), (p)) \
    X(pa_operation*, pa_stream_flush, (pa_stream* s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata)) \
    X(const pa_buffer_attr*, pa_stream_get_buffer_attr, (pa_stream* s), (s)) \
    X(const char*, pa_stream_get_device_name, (const pa_stream* s), (s)) \
    X(uint32_t, pa_stream_get_index, (const pa_stream* s), (s)) \
    X(int, pa_stream_get_latency, (pa_stream* s, pa_usec_t* r_usec, int* negative), (s, r_usec, negative)) \
    X(const pa_sample_spec*, pa_stream_get_sample_spec, (pa_stream* s), (s)) \
    X(pa_stream_state_t, pa_stream_get_state, (const pa_stream* p), (p)) \
    X(pa_stream*, pa_stream_new, (pa_context* c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map), (c, name, ss, map)) \
    X(int, pa_stream_peek, (pa_stream* p, const void **data, size_t* nbytes), (p, data, nbytes)) \
    X(pa_operation*, pa_stream_set_buffer_attr, (pa_stream* s, const pa_buffer_attr* attr, pa_stream_success_cb_t cb, void* userdata), (s, attr, cb, userdata)) \
    X(void, pa_stream_set_moved_callback, (pa_stream* p, pa_stream_notify_cb_t cb, void* userdata), (p, cb, userdata)) \
    X(void, pa_stream_set_read_callback, (pa_stream* p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata)) \
    X(void, pa_stream_set_state_callback, (pa_stream* s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata)) \
    X(void, pa_stream_set_underflow_callback, (pa_stream* p, pa_stream_notify_cb_t cb, void* userdata), (p, cb, userdata)) \
    X(void, pa_stream_set_write_callback, (pa_stream* p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata)) \
    X(void, pa_stream_unref, (pa_stream* s), (s)) \
    X(int, pa_stream_write, (pa_stream* p, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset, pa_seek_mode_t seek), (p, data, nbytes, free_cb, offset, seek)) \
    X(const char*, pa_strerror, (int error), (error)) \
    X(void, pa_threaded_mainloop_free, (pa_threaded_mainloop* m), (m)) \
    X(pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop*m), (m)) \
    X(void, pa_threaded_mainloop_lock, (pa_threaded_mainloop* m), (m)) \
    X(pa_threaded_mainloop*, pa_threaded_mainloop_new, (), ()) \
    X(void, pa_threaded_mainloop_once_unlocked, (pa_threaded_mainloop* m, void (*callback)(pa_threaded_mainloop* m, void* userdata), void* userdata), (m, callback, userdata)) \
    X(void, pa_threaded_mainloop_signal, (pa_threaded_mainloop* m, int wait_for_accept), (m, wait_for_accept)) \
    X(int, pa_threaded_mainloop_start, (pa_threaded_mainloop* m), (m)) \
    X(void, pa_threaded_mainloop_stop, (pa_threaded_mainloop* m), (m)) \
    X(void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop* m), (m)) \
    X(void, pa_threaded_mainloop_wait, (pa_threaded_mainloop* m), (m)) \
    X(struct timeval*, pa_timeval_add, (struct timeval* tv, pa_usec_t v), (tv, v)) \
    X(size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* spec), (t, spec))

// A backend that starts calling another libpulse function needs a row in the table above, because
// the library isn't linked and the name would otherwise stay undefined at link time. Parameters
// and arguments sit in their own parentheses so that their commas don't split the row:
// pa_stream_peek passes four macro arguments, the last being (p, data, nbytes), and a function
// without parameters, such as pa_mainloop_new, still gives () twice. The arguments must repeat the
// parameter names in the same order, since two swapped values of the same type would compile
// unnoticed. A variadic function doesn't fit this shape, as its extra arguments have no names to
// pass on.
OMBRELO_FORWARD_TO_SHARED_LIBRARY(Pulse, OMBRELO_PULSE_SONAME, OMBRELO_PULSE_FUNCTIONS)
#undef OMBRELO_PULSE_FUNCTIONS
