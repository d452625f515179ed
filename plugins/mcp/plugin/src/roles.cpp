/*
 * Puts a common panel head on whichever role runs: make_operator and make_vehicle build the real
 * role and wrap it in a TitledRole, which forwards update and draws title and queue length before
 * the role's own panel. The wrapper refers to the McpState it was given, so that state must stay
 * in place as long as the role lives.
 */
#include "plugins/mcp/plugin/src/roles.h"

#include <string>

#include "plugin_sdk/log.h"
#include "plugins/mcp/plugin/src/operator/operator.h"
#include "plugins/mcp/plugin/src/vehicle/vehicle.h"

namespace Mirn::Mcp {
namespace {

// What both roles show: the role and the recorded blocks waiting.
class RoleBase : public Role {
public:
    // Keeps the pointer, not a copy of the text; the callers pass string literals, which last.
    RoleBase(const char* title, McpState& state) : title_(title), state_(state) {}
    void gui(const Sdk::GuiParams& params) override {
        params.label(title_);
        params.label("Recorded blocks waiting: " + std::to_string(state_.inbound.size()));
        extraGui(params);
    }

protected:
    // Hook that gui calls after the common lines; draws nothing unless overridden.
    virtual void extraGui(const Sdk::GuiParams&) {}

private:
    const char* title_;
    McpState& state_;
};

// A role with the common lines in front of its own panel.
class TitledRole final : public RoleBase {
public:
    TitledRole(const char* title, McpState& state, std::unique_ptr<Role> role)
        : RoleBase(title, state), role_(std::move(role)) {}
    void update(const Sdk::UpdateParams& params) override { role_->update(params); }

private:
    void extraGui(const Sdk::GuiParams& params) override { role_->gui(params); }
    std::unique_ptr<Role> role_;
};

}  // namespace

std::unique_ptr<Role> make_operator(const Sdk::InitParams& params, McpState& state) {
    MIRN_SDK_INFO("mcp::operator", "Control pipeline starts in the operator role");
    return std::make_unique<TitledRole>("Operator station", state, make_operator_role(params));
}

std::unique_ptr<Role> make_vehicle(const Sdk::InitParams& params, McpState& state) {
    MIRN_SDK_INFO("mcp::vehicle", "Control pipeline starts in the vehicle role");
    return std::make_unique<TitledRole>("Vehicle", state, make_vehicle_role(params));
}

// An entity without a type name counts as no streamer; the comparison is exact, including case.
bool is_remote_streamer(const Sdk::UpdateParams& params, const Sdk::EntityId& entity) {
    const std::optional<std::string> name = params.entity_type_name(entity);
    return name.has_value() && *name == "Remote Streamer";
}

}  // namespace Mirn::Mcp
