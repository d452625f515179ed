#pragma once
// The operator side of the Halvo plug-in (the operator station, application kind 0): its key
// directory and the entry points the plug-in's callbacks route to it. Its sessions, panels and
// overlay build on the link helpers and the project record; until they land the side keeps its
// key directory and otherwise stays quiet.
//
// Threads: the host's render thread (the plug-in's callbacks).

#include <filesystem>

#include "plugin_sdk/params.h"

namespace Mirn::halvo_plugin {

class Player {
public:
    explicit Player(const Sdk::InitParams& init);
    void update(const Sdk::UpdateParams& update);
    void drawConnectionUi(const Sdk::GuiParams& gui);
    void paintFrame(const Sdk::DrawParams& draw);
    // Deletes the key directory with its content.
    void shutdown();

private:
    std::filesystem::path keyDir_;
};

}  // namespace Mirn::halvo_plugin
