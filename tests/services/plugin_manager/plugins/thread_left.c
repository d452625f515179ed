/* A library that starts a thread and never stops it: unloading must leave it mapped. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "plugin_api/mirn_plugin_api.h"

static volatile int32_t thread_id = 0;

static void* run(void* arg) {
    (void)arg;
    thread_id = (int32_t)syscall(SYS_gettid);
    for (;;) {
        struct timespec t = {0, 50 * 1000 * 1000};
        nanosleep(&t, NULL);
    }
    return NULL;
}

/* The started thread's id once it runs (0 before). */
MIRN_PLUGIN_EXPORT int32_t test_thread_id(void) { return thread_id; }

MIRN_PLUGIN_EXPORT void test_start_thread(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, run, NULL) == 0) pthread_detach(thread);
}
