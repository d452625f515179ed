#pragma once
// The vehicle's program for the Halvo drive loop, in the test process: a streamer-kind engine
// with the plug-in manager, the com channels and the link layer, which loads halvo_plugin.so
// and mcp.so from its program folder as the streamer loads its plug-ins. This program has no
// streamer pipeline, which on a vehicle owns the project's stream links; here the harness plays
// that part: every frame it takes the plug-ins' frame metadata and applies the project's stream
// links (as the Halvo plug-in configured them) to a network manager of its own, whose
// com-channel port is registered with the engine's com channels, so mcp.so's messages travel
// over the vehicle's link.
//
// Threads: the test's, which plays the render thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "services/network_manager/network_manager.h"
#include "utils/uuid.h"

namespace Mirn::TestUtil {

class HalvoVehicleProgram {
public:
    struct Options {
        std::string root;            // a fresh folder of the test, ending in '/'
        std::string serviceAddress;  // the fake Halvo service the vehicle signs in to
        int computerPort = 0;        // where mcp.so waits for the vehicle computer
    };
    // Writes the deployment's credentials, sets the process's per-user, runtime and service
    // variables, loads both plug-ins and opens a project with one stream link. Failures are
    // recorded on the running test; check ok().
    explicit HalvoVehicleProgram(const Options& options);
    ~HalvoVehicleProgram();
    bool ok() const { return ok_; }

    // One frame of the program and of its links.
    void frame();
    Engine& engine() { return engine_; }
    size_t streamLinkCount();

private:
    void start(const Options& options);  // the constructor's steps, which stop at a failed assertion

    Engine engine_;
    NetworkManager links_;
    Uuid programId_ = Uuid::generate();
    bool registered_ = false;
    bool ok_ = false;
};

}  // namespace Mirn::TestUtil
