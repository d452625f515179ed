/* Plug-ins that misbehave while they are loaded, one way per build (MISBEHAVE):
 * 1 faults in mirn_plugin_register after it registered an entity type (TEST_FAULTY_ENTITY),
 * 2 faults in mirn_plugin_version,
 * 3 registers records whose id fields lack their terminating NUL (an entity type with a full
 *   uuid field, one with a full name field, a capture type with a full uuid field) and one
 *   proper entity type (TEST_TERMINATED_ENTITY, "Terminated"),
 * 4 exports mirn_plugin_version but no mirn_plugin_register,
 * 5 faults in a static constructor, while the library is being opened,
 * 6 calls abort() in mirn_plugin_register after it registered an entity type (TEST_FAULTY_ENTITY),
 * 7 calls abort() in a static constructor,
 * 8 never returns from a static constructor,
 * 9 registers nothing and starts a thread of its own that faults (a write at address 0) once the
 *   file that MIRN_TEST_FAULT_WHEN names exists: a crash of the program outside any guarded call;
 *   just before the fault it logs "The test plug-in faults now" (info) through the host and
 *   writes the time into that name followed by ".faulted", as seconds
 *   since the epoch (CLOCK_REALTIME, the clock of the logs' time stamps), so that a test counts
 *   from the crash itself, not from the file it wrote and the poll that found it; while it waits,
 *   it logs "Test plug-in line <n>" (info) through the host every MIRN_TEST_LOG_EVERY_MS
 *   milliseconds when that is set (a plug-in thread that logs until the process ends), and
 *   MIRN_TEST_FAULT_KIND=abort makes the fault an abort(), MIRN_TEST_FAULT_KIND=assert a failed
 *   assert(!"The test plug-in's assertion") (also in a build without assertions),
 * 11 is 9 with the fault on a thread of libpulse's threaded main loop (a timer event there looks
 *   for the file every 20 ms): libpulse blocks every signal on that thread, as it does on the main
 *   loops that libsoundio runs for the station's audio,
 * 10 registers nothing and takes 2 s in a static constructor (a library slow to open); when
 *   MIRN_TEST_OPEN_NOTES names a file, each opening appends one line to it:
 *   "<pid> <start ns> <end ns> <library path>" (CLOCK_MONOTONIC), so that a test can tell the
 *   openings in the probe processes from those in the program and see when each ran. */
#if MISBEHAVE == 9 || MISBEHAVE == 11
/* The failed assertion is a fault under test: it stays in a build that leaves assertions out. */
#undef NDEBUG
#include <assert.h>
#endif
#if MISBEHAVE == 10
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#endif
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if MISBEHAVE == 9 || MISBEHAVE == 11
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <time.h>
#endif
#if MISBEHAVE == 11
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#endif

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

#ifndef MISBEHAVE
#error "build with MISBEHAVE set"
#endif

/* Not a constant, so that the compiler cannot see the fault coming and leave it out. */
static int32_t* volatile nowhere = NULL;

#if MISBEHAVE == 5
__attribute__((constructor)) static void fault_at_open(void) { *nowhere = 1; }
#elif MISBEHAVE == 7
__attribute__((constructor)) static void abort_at_open(void) { abort(); }
#elif MISBEHAVE == 8
__attribute__((constructor)) static void hang_at_open(void) {
    for (;;) pause();
}
#elif MISBEHAVE == 10
static int64_t monotonic_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}
__attribute__((constructor)) static void slow_at_open(void) {
    const int64_t start = monotonic_ns();
    struct timespec t = {2, 0};
    while (nanosleep(&t, &t) != 0) {
    }
    const int64_t end = monotonic_ns();
    const char* notes = getenv("MIRN_TEST_OPEN_NOTES");
    Dl_info self;
    if (notes == NULL || dladdr((void*)&slow_at_open, &self) == 0 || self.dli_fname == NULL) return;
    char line[4200];
    const int n = snprintf(line, sizeof line, "%d %lld %lld %s\n", (int)getpid(), (long long)start, (long long)end,
                           self.dli_fname);
    const int fd = open(notes, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (n > 0 && n < (int)sizeof line) (void)!write(fd, line, (size_t)n);
    close(fd);
}
#endif

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) {
#if MISBEHAVE == 2
    return *nowhere;
#else
    return MIRN_PLUGIN_API_VERSION;
#endif
}

#if MISBEHAVE == 9 || MISBEHAVE == 11
static MirnPluginGlobalFunctions_s* host = NULL;

/* A line into the host's log and the time into "<trigger>.faulted", then the fault. */
static void fault_now(const char* trigger) {
    if (host != NULL && host->log_info != NULL) host->log_info("The test plug-in faults now");
    char path[4096];
    if (snprintf(path, sizeof path, "%s.faulted", trigger) < (int)sizeof path) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        char text[64];
        const int n = snprintf(text, sizeof text, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, text, (size_t)n);
            (void)ignored;
            close(fd);
        }
    }
    const char* kind = getenv("MIRN_TEST_FAULT_KIND");
    if (kind != NULL && strcmp(kind, "abort") == 0) abort();
    if (kind != NULL && strcmp(kind, "assert") == 0) assert(!"The test plug-in's assertion");
    *nowhere = 1;
}
#endif

#if MISBEHAVE == 9
static void* fault_when_asked(void* arg) {
    const char* trigger = (const char*)arg;
    const char* every = getenv("MIRN_TEST_LOG_EVERY_MS");
    long everyMs = every != NULL ? atol(every) : 0;
    long line = 0;
    while (trigger == NULL || access(trigger, F_OK) != 0) {
        if (everyMs > 0) {
            host->log_info("Test plug-in line %ld", ++line);
            struct timespec t = {everyMs / 1000, (everyMs % 1000) * 1000 * 1000};
            nanosleep(&t, NULL);
            continue;
        }
        struct timespec t = {0, 20 * 1000 * 1000};
        nanosleep(&t, NULL);
    }
    fault_now(trigger);
    return NULL;
}
#elif MISBEHAVE == 11
static void look_for_trigger(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* arg) {
    const char* trigger = (const char*)arg;
    if (trigger != NULL && access(trigger, F_OK) == 0) fault_now(trigger);
    struct timeval next = *when;
    pa_timeval_add(&next, 20 * 1000);
    api->time_restart(event, &next);
}
#endif

#if MISBEHAVE != 4
MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)globals;
    MirnPluginRegistration r;
#if MISBEHAVE == 1 || MISBEHAVE == 6
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_FAULTY_ENTITY);
    strcpy(r.name, "Faulty");
    api->register_plugin_entity(&r);
#if MISBEHAVE == 1
    *nowhere = 1;
#else
    abort();
#endif
#elif MISBEHAVE == 3
    memset(&r, 0, sizeof r);
    memset(r.uuid, 'u', sizeof r.uuid);
    strcpy(r.name, "Full Uuid");
    api->register_plugin_entity(&r);

    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_UNTERMINATED_NAME_ENTITY);
    memset(r.name, 'n', sizeof r.name);
    api->instantiate_global_entity(&r);

    MirnVideoCaptureRegistration c;
    memset(&c, 0, sizeof c);
    memset(c.uuid, 'c', sizeof c.uuid);
    strcpy(c.name, "Full Capture Uuid");
    api->register_video_capture(&c);

    memset(&r, 0, sizeof r);
    strcpy(r.uuid, TEST_TERMINATED_ENTITY);
    strcpy(r.name, "Terminated");
    api->register_plugin_entity(&r);
#elif MISBEHAVE == 9
    (void)api;
    (void)r;
    host = globals;
    pthread_t thread;
    if (pthread_create(&thread, NULL, fault_when_asked, getenv("MIRN_TEST_FAULT_WHEN")) == 0) pthread_detach(thread);
#elif MISBEHAVE == 11
    (void)api;
    (void)r;
    host = globals;
    /* Never freed: the loop runs until the fault. */
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop == NULL) return;
    pa_mainloop_api* loopApi = pa_threaded_mainloop_get_api(loop);
    struct timeval first;
    pa_gettimeofday(&first);
    loopApi->time_new(loopApi, &first, look_for_trigger, getenv("MIRN_TEST_FAULT_WHEN"));
    pa_threaded_mainloop_start(loop);
#else
    (void)api;
    (void)r;
#endif
}
#endif
