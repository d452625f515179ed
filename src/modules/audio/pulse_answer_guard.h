#pragma once
// Answers and calls of libpulse that libsoundio 2.0's PulseAudio back-end cannot take, kept from it.
//
// libsoundio reaches libpulse through the dynamic linker, so this program defines five libpulse
// functions itself (exported from the executable, see the link options of mirn_audio) and the
// library's calls come here first. Each forwards to libpulse's own and changes only what
// libsoundio would mishandle:
// - pa_context_get_server_info. libpulse gives up on a request that the server has not answered
//   for 30 s (a server stopped by SIGSTOP, a debugger or a hung machine accepts requests and
//   answers nothing) and then calls the request's callback with no answer, a null pointer.
//   libsoundio's callback reads the server's default device names through it, so a device scan
//   pending on a server that stays stopped for half a minute ended the process with SIGSEGV on
//   libpulse's thread. libsoundio's callback is handed an answer with empty names instead, and
//   the request is counted (pulse_unanswered_requests): a scan that met one has no true lists.
// - pa_stream_set_state_callback and pa_stream_get_state. A stream that fails before it was ever
//   ready (the server died or gave up as the stream was being created) leaves libsoundio's
//   stream open, and its capture start, waiting for readiness for ever: its state callback only
//   reports the error. The callbacks libsoundio sets are wrapped: such a failure is reported as
//   it is (the stream's error callback), then once more as readiness, which ends the wait; the
//   open or start then meets the failed stream at its next request and returns an error, and the
//   thread comes out of the library with nothing left in it. Streams of other libraries (a
//   GStreamer sink) keep their callbacks as they set them.
// - pa_context_disconnect and pa_context_unref. A start that fails before libpulse made its
//   context (no descriptor left for the main loop's wake-up pipe) is cleaned up by libsoundio
//   with both called on a null context, and libpulse's assertion ended the process; a null
//   context is passed over, so the start returns its error and the retry goes on.
//
// Any thread. The trap: this works only where the executable exports the five names
// (pulse_answer_guard_active tells); a copy of libsoundio whose waits changed would need a
// look here again.

#include <cstdint>

namespace Mirn {

// Whether libsoundio's calls to the five functions come here in this process.
bool pulse_answer_guard_active();
// How many requests of this process libpulse gave up on unanswered so far.
uint64_t pulse_unanswered_requests();
// How many streams failed before they were ever ready so far (each one freed a waiting thread).
uint64_t pulse_streams_failed_unready();

}  // namespace Mirn
