/* What the test plug-ins share with the tests that load them: the ids they register and the
 * counters a test reads through the export "test_plugin_counters". */
#ifndef MIRN_TEST_PLUGIN_H
#define MIRN_TEST_PLUGIN_H

#include <stdint.h>

#define TEST_MINIMAL_ENTITY "11111111-1111-4111-8111-111111111111"
#define TEST_FULL_ENTITY "22222222-2222-4222-8222-222222222222"
#define TEST_FULL_GLOBAL "33333333-3333-4333-8333-333333333333"
#define TEST_FULL_CAPTURE "44444444-4444-4444-8444-444444444444"
#define TEST_DUPLICATE_OWN "55555555-5555-4555-8555-555555555555"
#define TEST_WRONG_VERSION_ENTITY "66666666-6666-4666-8666-666666666666"

typedef struct TestPluginCounters {
    int32_t build; /* TEST_PLUGIN_BUILD of the library */
    int32_t registrations;
    int32_t inits;
    int32_t updates;
    int32_t draws;
    int32_t guis;
    int32_t shutdowns;
    int32_t saves;
    int32_t loads;
    /* What the last load_state received: the update count and build of the library that saved. */
    int32_t loadedUpdates;
    int32_t loadedBuild;
    uint32_t loadedLength;
    /* The world matrix's translation and the frame time of the last update. */
    float lastWorldX;
    double lastFrameTime;
    /* Whether the last instance pointer handed back matched the one init wrote. */
    int32_t instanceMismatches;
} TestPluginCounters;

typedef TestPluginCounters* (*TestPluginCountersFn)(void);

#endif
