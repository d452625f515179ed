#pragma once
// The settings text of the remote-streamer entity a session without a project adds to the scene:
// one receiving link and a 1 x 1 stream whose size the vehicle's stream sets. Pure; any thread.

#include <string>

namespace Mirn::halvo_plugin {

const std::string& remote_streamer_entity_text();

}  // namespace Mirn::halvo_plugin
