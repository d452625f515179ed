#pragma once
// The two roles of the control pipeline plug-in: the operator station's (application type 0,
// operator/operator.h) and the vehicle's (any other type, vehicle/vehicle.h). Each is created in
// the init callback and released in shutdown (which stops and joins its threads); the panel of
// either starts with the role's title and the recorded blocks the playback thread handed over.
// Render thread, except the playback queue (any thread).

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin_sdk/params.h"
#include "transport/channel.h"

namespace Mirn::Mcp {

// Blocks of recorded plug-in data waiting for the render thread; more are dropped.
inline constexpr size_t kPlaybackQueueCapacity = 128;

class Role {
public:
    virtual ~Role() = default;
    virtual void update(const Sdk::UpdateParams& params) = 0;
    virtual void gui(const Sdk::GuiParams& params) = 0;
};

struct McpState {
    int32_t applicationType = 0;
    std::unique_ptr<Role> role;
    Transport::BoundedChannel<std::vector<uint8_t>> inbound{kPlaybackQueueCapacity};  // header only
};

std::unique_ptr<Role> make_operator(const Sdk::InitParams& params, McpState& state);
std::unique_ptr<Role> make_vehicle(const Sdk::InitParams& params, McpState& state);

// True exactly when the host names the entity's type "Remote Streamer".
bool is_remote_streamer(const Sdk::UpdateParams& params, const Sdk::EntityId& entity);

}  // namespace Mirn::Mcp
