#include "modules/audio/pulse_answer_guard.h"

#include <dlfcn.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

std::atomic<uint64_t> g_unanswered{0};
std::atomic<uint64_t> g_failedUnready{0};

// libpulse's own definition of a function this file defines too: the next one after this
// executable in the dynamic linker's order.
template <typename Function>
Function libpulse_function(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether a callback is code of libsoundio (the library whose waits this file mends).
bool libsoundio_code(const void* code) {
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_fname == nullptr) return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    return std::strncmp(slash != nullptr ? slash + 1 : info.dli_fname, "libsoundio", 10) == 0;
}

// ---- The server's defaults ----------------------------------------------------------------------

struct ServerInfoRequest {
    pa_server_info_cb_t callback;
    void* userdata;
};

// What a request that got no answer is answered with: no server, no defaults.
const pa_server_info kNoAnswer = [] {
    pa_server_info info{};
    info.user_name = "";
    info.host_name = "";
    info.server_version = "";
    info.server_name = "";
    info.default_sink_name = "";
    info.default_source_name = "";
    return info;
}();

void server_info_answered(pa_context* context, const pa_server_info* info, void* userdata) {
    const auto* request = static_cast<const ServerInfoRequest*>(userdata);
    if (info == nullptr) {
        g_unanswered.fetch_add(1);
        info = &kNoAnswer;
    }
    if (request->callback != nullptr) request->callback(context, info, request->userdata);
}

// The request's record goes with its operation: after its answer, or when the operation is
// cancelled unanswered (the context went).
void server_info_operation_state(pa_operation* operation, void* userdata) {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    delete static_cast<ServerInfoRequest*>(userdata);
}

// ---- Streams that fail before they are ready -----------------------------------------------------

struct StreamWatch {
    pa_stream_notify_cb_t callback;
    void* userdata;
    bool wasReady = false;
};

// The watches of libsoundio's streams, by stream. Set and cleared with libpulse's main loop lock
// held (libsoundio's stream set-up and teardown), read in the state callbacks under that lock.
std::mutex g_watchesMutex;  // "pulse_answer_guard::watches"
std::unordered_map<const pa_stream*, StreamWatch*> g_watches;

// The stream whose state reads as ready on this thread, for the length of one callback.
thread_local const pa_stream* t_readsReady = nullptr;

using GetState = pa_stream_state_t (*)(const pa_stream*);
GetState real_get_state() {
    static const GetState real = libpulse_function<GetState>("pa_stream_get_state");
    return real;
}

void stream_state_changed(pa_stream* stream, void* userdata) {
    auto* watch = static_cast<StreamWatch*>(userdata);
    const pa_stream_state_t state = real_get_state()(stream);
    if (state == PA_STREAM_READY) watch->wasReady = true;
    watch->callback(stream, watch->userdata);
    if (state != PA_STREAM_FAILED || watch->wasReady) return;
    // Failed unready: the error has been reported; readiness now ends libsoundio's wait for it.
    g_failedUnready.fetch_add(1);
    watch->wasReady = true;
    t_readsReady = stream;
    watch->callback(stream, watch->userdata);
    t_readsReady = nullptr;
}

}  // namespace

extern "C" {

pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata) {
    using Function = pa_operation* (*)(pa_context*, pa_server_info_cb_t, void*);
    static const Function real = libpulse_function<Function>("pa_context_get_server_info");
    auto* request = new ServerInfoRequest{callback, userdata};
    pa_operation* operation = real(context, &server_info_answered, request);
    if (operation == nullptr) {
        delete request;
        return nullptr;
    }
    pa_operation_set_state_callback(operation, &server_info_operation_state, request);
    return operation;
}

void pa_stream_set_state_callback(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata) {
    using Function = void (*)(pa_stream*, pa_stream_notify_cb_t, void*);
    static const Function real = libpulse_function<Function>("pa_stream_set_state_callback");
    StreamWatch* watch = nullptr;
    if (callback != nullptr && libsoundio_code(reinterpret_cast<const void*>(callback))) {
        watch = new StreamWatch{callback, userdata};
        real(stream, &stream_state_changed, watch);
    } else {
        real(stream, callback, userdata);
    }
    StreamWatch* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_watchesMutex);
        auto it = g_watches.find(stream);
        if (it != g_watches.end()) {
            previous = it->second;
            g_watches.erase(it);
        }
        if (watch != nullptr) g_watches.emplace(stream, watch);
    }
    delete previous;
}

pa_stream_state_t pa_stream_get_state(const pa_stream* stream) {
    if (stream != nullptr && stream == t_readsReady) return PA_STREAM_READY;
    return real_get_state()(stream);
}

// A context that was never made: libsoundio's clean-up after a failed start disconnects and
// releases its context whether or not one was made, and libpulse asserts on the null pointer.
void pa_context_disconnect(pa_context* context) {
    using Function = void (*)(pa_context*);
    static const Function real = libpulse_function<Function>("pa_context_disconnect");
    if (context != nullptr) real(context);
}

void pa_context_unref(pa_context* context) {
    using Function = void (*)(pa_context*);
    static const Function real = libpulse_function<Function>("pa_context_unref");
    if (context != nullptr) real(context);
}

}  // extern "C"

namespace Mirn {

bool pulse_answer_guard_active() {
    return dlsym(RTLD_DEFAULT, "pa_context_get_server_info") == reinterpret_cast<void*>(&pa_context_get_server_info) &&
           dlsym(RTLD_DEFAULT, "pa_stream_set_state_callback") ==
               reinterpret_cast<void*>(&pa_stream_set_state_callback) &&
           dlsym(RTLD_DEFAULT, "pa_stream_get_state") == reinterpret_cast<void*>(&pa_stream_get_state) &&
           dlsym(RTLD_DEFAULT, "pa_context_disconnect") == reinterpret_cast<void*>(&pa_context_disconnect) &&
           dlsym(RTLD_DEFAULT, "pa_context_unref") == reinterpret_cast<void*>(&pa_context_unref);
}

uint64_t pulse_unanswered_requests() { return g_unanswered.load(); }

uint64_t pulse_streams_failed_unready() { return g_failedUnready.load(); }

}  // namespace Mirn
