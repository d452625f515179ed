/* A library whose thread keeps computing inside it (no system calls) until told to stop. */
#define _GNU_SOURCE
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <pthread.h>

#include "plugin_api/mirn_plugin_api.h"

static volatile int32_t thread_id = 0;
static volatile int32_t stop = 0;
static volatile uint64_t spins = 0;

static void* run(void* arg) {
    (void)arg;
    thread_id = (int32_t)syscall(SYS_gettid);
    while (!stop) spins += 1;
    return NULL;
}

MIRN_PLUGIN_EXPORT int32_t test_thread_id(void) { return thread_id; }
MIRN_PLUGIN_EXPORT void test_stop_thread(void) { stop = 1; }

MIRN_PLUGIN_EXPORT void test_start_thread(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, run, NULL) == 0) pthread_detach(thread);
}
