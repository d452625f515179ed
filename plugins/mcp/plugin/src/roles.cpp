#include "plugins/mcp/plugin/src/roles.h"

#include <string>

#include "plugin_sdk/log.h"

namespace Mirn::Mcp {
namespace {

// What both roles show: the role and the recorded blocks waiting.
class RoleBase : public Role {
public:
    RoleBase(const char* title, McpState& state) : title_(title), state_(state) {}
    void gui(const Sdk::GuiParams& params) override {
        params.label(title_);
        params.label("Recorded blocks waiting: " + std::to_string(state_.inbound.size()));
        extraGui(params);
    }

protected:
    virtual void extraGui(const Sdk::GuiParams&) {}

private:
    const char* title_;
    McpState& state_;
};

// The operator station: the vehicles it can drive are the scene's remote streamers.
class OperatorShell final : public RoleBase {
public:
    explicit OperatorShell(McpState& state) : RoleBase("Operator station", state) {}
    void update(const Sdk::UpdateParams& params) override {
        size_t vehicles = 0;
        if (const auto ids = params.all_entity_uuids()) {
            for (const Sdk::EntityId& id : *ids) vehicles += is_remote_streamer(params, id) ? 1 : 0;
        }
        vehicles_ = vehicles;
    }

private:
    void extraGui(const Sdk::GuiParams& params) override {
        params.label("Remote streamers: " + std::to_string(vehicles_));
    }
    size_t vehicles_ = 0;
};

class VehicleShell final : public RoleBase {
public:
    explicit VehicleShell(McpState& state) : RoleBase("Vehicle", state) {}
    void update(const Sdk::UpdateParams&) override {}
};

}  // namespace

std::unique_ptr<Role> make_operator(const Sdk::InitParams&, McpState& state) {
    MIRN_SDK_INFO("mcp::operator", "Control pipeline starts in the operator role");
    return std::make_unique<OperatorShell>(state);
}

std::unique_ptr<Role> make_vehicle(const Sdk::InitParams&, McpState& state) {
    MIRN_SDK_INFO("mcp::vehicle", "Control pipeline starts in the vehicle role");
    return std::make_unique<VehicleShell>(state);
}

bool is_remote_streamer(const Sdk::UpdateParams& params, const Sdk::EntityId& entity) {
    const std::optional<std::string> name = params.entity_type_name(entity);
    return name.has_value() && *name == "Remote Streamer";
}

}  // namespace Mirn::Mcp
