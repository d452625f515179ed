#include "plugins/mcp/plugin/src/roles.h"

#include <string>

#include "plugin_sdk/log.h"

namespace Mirn::Mcp {
namespace {

class RoleShell final : public Role {
public:
    RoleShell(const char* title, const char* target, McpState& state) : title_(title), target_(target), state_(state) {}
    void update(const Sdk::UpdateParams&) override { ++updates_; }
    void gui(const Sdk::GuiParams& params) override {
        params.label(title_);
        params.label("Recorded blocks waiting: " + std::to_string(state_.inbound.size()));
    }
    const char* target() const { return target_; }

private:
    const char* title_;
    const char* target_;
    McpState& state_;
    uint64_t updates_ = 0;
};

}  // namespace

std::unique_ptr<Role> make_operator(const Sdk::InitParams&, McpState& state) {
    MIRN_SDK_INFO("mcp::operator", "Control pipeline starts in the operator role");
    return std::make_unique<RoleShell>("Operator station", "mcp::operator", state);
}

std::unique_ptr<Role> make_vehicle(const Sdk::InitParams&, McpState& state) {
    MIRN_SDK_INFO("mcp::vehicle", "Control pipeline starts in the vehicle role");
    return std::make_unique<RoleShell>("Vehicle", "mcp::vehicle", state);
}

bool is_remote_streamer(const Sdk::UpdateParams& params, const Sdk::EntityId& entity) {
    const std::optional<std::string> name = params.entity_type_name(entity);
    return name.has_value() && *name == "Remote Streamer";
}

}  // namespace Mirn::Mcp
