#pragma once
// Control and report of the tests' OpenVR client library (test_vr_runtime.cpp), reached with
// dlopen / dlsym on the same library the program loads through OPENVR_API_PATH: both hold the one
// copy, so the test sees what the program did. Plain C so the layout is the same on both sides.

#include <cstdint>

extern "C" {

// What the runtime saw of the application.
struct MirnTestVrReport {
    int32_t inits;          // VR_InitInternal2 calls that succeeded
    int32_t shutdowns;      // VR_ShutdownInternal calls
    int32_t frames;         // PostPresentHandoff calls
    int32_t submitted[2];   // accepted Submit calls per eye
    int32_t errors;         // calls refused as wrong use (bad sizes, types, order)
    int32_t size[2][2];     // width, height of the last texture submitted per eye
    uint8_t centre[2][4];   // RGBA at its centre
    uint8_t corner[2][4];   // RGBA at its lower left corner
    int32_t magenta[2];     // its pixels of the controller model's colour (255, 0, 255)
    int32_t trackingSpace;  // the universe last set on the compositor
    int32_t recentres;      // chaperone ResetZeroPose calls
    int32_t modelsLoaded;   // render models handed out (after the runtime's "loading" answers)
    int32_t texturesLoaded;
    int32_t cameraStreams;  // front-camera streaming services acquired
    int32_t cameraFrames;   // front-camera textures handed out
    int32_t cameraReleases; // front-camera textures given back
    char lastError[256];
};

// Commands: 1 right trigger pressed (event and controller state), 2 released; 3 the compositor
// drops a frame at every statistics query from now on, 4 no longer; 5 the headset is disconnected;
// 6 the runtime asks the application to quit; 7 the headset is taken off (idle), 8 worn again;
// 9 the pose wait fails from now on; 10 the right controller moves 0.1 m along x; 11 the left eye's
// submission is refused (error 104), 12 both eyes' are, 13 neither is; 14 the headset is connected
// and the pose wait works again.
typedef void (*MirnTestVrCommandFn)(int32_t command);
typedef void (*MirnTestVrReportFn)(MirnTestVrReport* report);
typedef void (*MirnTestVrResetFn)(void);
}
