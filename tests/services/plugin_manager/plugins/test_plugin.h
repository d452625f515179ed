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
#define TEST_HOST_ENTITY "77777777-7777-4777-8777-777777777777"
#define TEST_HOST_GLOBAL "88888888-8888-4888-8888-888888888888"
#define TEST_HOST_CAPTURE "99999999-9999-4999-8999-999999999999"
#define TEST_HOST_TABLES_ENTITY "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"
#define TEST_STREAM_TABLES_ENTITY "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"
#define TEST_FAULTY_ENTITY "cccccccc-cccc-4ccc-8ccc-cccccccccccc"
#define TEST_TERMINATED_ENTITY "dddddddd-dddd-4ddd-8ddd-dddddddddddd"
#define TEST_UNTERMINATED_NAME_ENTITY "dddddddd-dddd-4ddd-8ddd-000000000001"
#define TEST_MARKER_ENTITY "eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee"
#define TEST_VIEW_MARKER_ENTITY "ffffffff-ffff-4fff-8fff-ffffffffffff"
#define TEST_RECORDING_STEPS_ENTITY "12121212-1212-4212-8212-121212121212"
#define TEST_FILE_CALLS_ENTITY "12121212-1212-4121-8121-121212121212"
/* The turned square of view_marker.c: drawn through the host's GL loader, and through one of its own. */
#define TEST_TURNED_SQUARE_ENTITY "ffffffff-ffff-4fff-8fff-000000000001"
#define TEST_TURNED_SQUARE_OWN_GL_ENTITY "ffffffff-ffff-4fff-8fff-000000000002"
#define TEST_NO_GL_ENTITY "ffffffff-ffff-4fff-8fff-000000000003"
#define TEST_GL_ERROR_ENTITY "ffffffff-ffff-4fff-8fff-000000000004"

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
    /* The host-function plug-in (host_calls.c): what its phases read through the host slots. */
    int32_t missingSlots;     /* host slots a phase found null although it needs them */
    int32_t optionInt;        /* get_option_int("count") in the last update */
    char greeting[32];        /* get_option_string("greeting") in init */
    int32_t queryResult;      /* query_data("host.key") in the last update */
    int32_t queryFrames;
    uint8_t uuid[16];         /* instance_uuid in init */
    int32_t comSent;          /* com messages sent */
    int32_t comReceived;      /* com messages counted over all updates */
    int32_t comLastLength;    /* length of the newest message read */
    uint8_t comLast[16];
    int32_t guiWidgetSlots;   /* non-null widget slots of the last gui record */
    int32_t shutdownCallbacks;
    int32_t imageCallbacks;   /* frames delivered to the image callback */
    int32_t imageWidth;
    int32_t globalUpdates;    /* updates of the global entity type */
    int32_t playbackBlocks;   /* recorded blocks replayed */
    int32_t playbackLastLength;
    int32_t playbackLengthMask; /* bit n: a block of n bytes was replayed */
    int32_t captureInits;     /* the video-capture type's phases */
    int32_t captureUpdates;
    int32_t captureShutdowns;
    int32_t captureFramesWritten;
    int32_t globalRecordWrites; /* blocks the global type handed to write_raw_recording_data */
    int32_t codedStarts;        /* capture sources that started coded input (stream option "coded" 1) */
    int32_t codedPushed;        /* coded frames the host accepted */
    /* The matrices and the viewport of the last draw record (test_full). */
    float drawModelView[16];
    float drawProjection[16];
    int32_t drawViewport[4];
} TestPluginCounters;

typedef TestPluginCounters* (*TestPluginCountersFn)(void);

/* The host-table plug-in (host_tables.c): how its tables of valid and invalid host calls went.
 * Export "test_host_table_report". */
typedef struct TestHostTableReport {
    int32_t updates;
    int32_t checks;   /* rows checked */
    int32_t failures; /* rows whose result differed; their names below (the first 16) */
    int32_t tablesDone; /* bit per table once all its rows ran: 1 view, 2 draw, 4 scene, 8 edits, 16 project,
                          32 networks, 64 project life */
    int32_t drawnFrames; /* updates that drew the red rectangle and the text */
    char failed[16][96];
} TestHostTableReport;
typedef TestHostTableReport* (*TestHostTableReportFn)(void);
/* The host-function plug-in's export "test_host_push_coded": hands one coded frame to the coded
 * writer of its newest capture source from the calling thread (a thread of the plug-in's as far
 * as the host can tell); false while no source has coded input. */
typedef bool (*TestPushCodedFn)(const uint8_t* data, int32_t size);

#endif
