#pragma once
// Control and report of the tests' Oculus runtime (test_ovr_runtime.cpp), reached with dlopen /
// dlsym on the same library the program loads through LIBOVR_DLL_DIR: the test holds its own
// reference, so the runtime's state lives as long as the test. Plain C so the layout is the same
// on both sides.

#include <cstdint>

extern "C" {

// What the runtime saw of the application.
struct MirnTestOvrReport {
    int32_t initialized;          // ovr_Initialize calls accepted
    int32_t requestedMinorVersion;
    int32_t connectAttempts;      // ovr_Create calls
    int32_t sessionsCreated;      // ... that gave a session
    int32_t sessionsAlive;
    int32_t swapChainsAlive;
    int32_t framesWaited;
    int32_t framesBegun;
    int32_t framesEnded;          // ovr_EndFrame calls accepted, each with the eye-fov layer checked
    int64_t lastFrameIndex;       // of the last frame ended
    int32_t recenters;
    int32_t perfStatsResets;
    int32_t errors;               // calls the runtime refused as wrong use of the interface
    int32_t textureSize[2];       // width, height of the swap chain
    uint8_t centre[2][4];         // RGBA at the middle of each eye's viewport of the last frame
    int32_t uncovered;            // pixels of the last submitted texture the application left unwritten
    char lastError[256];
};

// Commands: 1 the display is lost (the session's frame calls fail with ovrError_DisplayLost and
// the next two connections are refused), 2 the headset is taken off, 3 put on again, 4 the
// runtime sets ShouldQuit, 5 it sets ShouldRecenter, 6 the next read of the current swap-chain
// texture fails, 7 the next commit fails.
typedef void (*MirnTestOvrCommandFn)(int32_t command);
typedef void (*MirnTestOvrReportFn)(MirnTestOvrReport* report);
typedef void (*MirnTestOvrResetFn)(void);
}
