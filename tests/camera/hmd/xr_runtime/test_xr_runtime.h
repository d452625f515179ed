#pragma once
// Control and report of the tests' OpenXR runtime (test_xr_runtime.cpp), reached with dlopen /
// dlsym on the same library the OpenXR loader loads: the test holds its own reference, so the
// runtime's state lives as long as the test. Plain C so the layout is the same on both sides.

#include <cstdint>

extern "C" {

// What the runtime saw of the application's frames.
struct MirnTestXrReport {
    int32_t sessionsCreated;
    int32_t sessionsBegun;
    int32_t framesEnded;        // xrEndFrame calls accepted
    int32_t framesWithLayer;    // ... that carried the projection layer with both views
    int32_t errors;             // calls the runtime refused as wrong use of the API
    uint8_t centre[2][4];       // RGBA at the centre of the last image submitted per view
    int32_t imageSize[2][2];    // width, height of the last sub-image per view
    int32_t layerSpace;         // reference space type of the last layer's space (1 VIEW, 2 LOCAL)
    char lastError[256];
};

// Commands: 1 the session is lost (LOSS_PENDING, then every frame call fails with
// XR_ERROR_SESSION_LOST), 2 the runtime stops the session (STOPPING), 3 a session-state event
// that names another session, 4 the runtime asks the application to exit (EXITING after
// STOPPING), 5 the wearer turns the head 0.5 rad to the left.
typedef void (*MirnTestXrCommandFn)(int32_t command);
typedef void (*MirnTestXrReportFn)(MirnTestXrReport* report);
typedef void (*MirnTestXrResetFn)(void);
}
