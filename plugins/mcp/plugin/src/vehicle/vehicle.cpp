/*
 * Builds the vehicle side from a control receiver, a link to the vehicle computer and a ping
 * responder, with its settings read from the query data. Control messages reach the link through
 * the share that the receiver hands over, and the link's state comes back in the shared status
 * record. The frame update passes that record to the receiver, and the panel shows it beside the
 * newest answer.
 */
#include "plugins/mcp/plugin/src/vehicle/vehicle.h"

#include <optional>
#include <string>

#include "plugin_sdk/log.h"
#include "plugins/mcp/plugin/src/operator/sender.h"
#include "plugins/mcp/plugin/src/utils/args.h"
#include "plugins/mcp/plugin/src/utils/latency.h"
#include "plugins/mcp/plugin/src/vehicle/ecu.h"
#include "plugins/mcp/plugin/src/vehicle/receiver.h"

namespace Mirn::Mcp {
namespace {

constexpr const char* kTarget = "mcp::vehicle";
constexpr uint16_t kDefaultPort = 4000;

class Vehicle final : public Role {
public:
    explicit Vehicle(const Sdk::InitParams& params) : status_(std::make_shared<EcuStatus>()) {
        // The receiver comes first because the link is built from its queues, fault set and
        // connected flag, which are taken once.
        receiver_ = std::make_unique<Receiver>();
        EcuLinkConfig config;
        config.port = kDefaultPort;
        // Text that does not parse is logged and the default port stays, so a mistyped value does
        // not keep the role from starting.
        if (const auto text = params.query_data("tcp_port")) {
            if (const auto port = parse_u16_arg(*text)) config.port = *port;
            else MIRN_SDK_ERROR(kTarget, "Error: Supplied argument \u00b4%s\u00b4 for \u00b4tcp_port\u00b4 is not of type u16.", text->c_str());
        }
        if (const auto text = params.query_data("latency_limit")) {
            if (const auto limit = parse_u32_arg(*text)) config.latencyLimitMs = *limit;
            else MIRN_SDK_ERROR(kTarget, "Error: Supplied argument \u00b4%s\u00b4 for \u00b4latency_limit\u00b4 is not of type u32.", text->c_str());
        }
        config.host = allow_remote(params.query_data("mcp_tcp_allow_remote")) ? "0.0.0.0" : "127.0.0.1";
        link_ = std::make_unique<EcuLink>(config, receiver_->takeLinkShare(), status_);
        pingResponder_ = std::make_unique<PingResponder>();
    }

    ~Vehicle() override {
        // Left to itself, C++ would destroy the members in reverse order of declaration, with the
        // ping responder before the link.
        link_.reset();
        pingResponder_.reset();
        receiver_.reset();
    }

    void update(const Sdk::UpdateParams& params) override { receiver_->update(params, *status_); }

    void gui(const Sdk::GuiParams& params) override {
        const auto& answer = receiver_->newestAnswer();
        params.label("Ack Time: " + std::to_string(answer ? answer->ack_time : 0));
        draw_receiver_faults(receiver_->faults(), params);
        // The answer above belongs to the render thread and needs no lock; the status is shared
        // with the link, so the lock is held until the last label is drawn.
        std::lock_guard lock(status_->mutex);
        params.label("Controller Commands:");
        if (!status_->lastCommand) {
            params.label("    Controller Disabled");
        } else {
            params.label("    Axes: " + axes_debug_text(status_->lastCommand->axes, 0));
            params.label("    Buttons: " + buttons_debug_text(status_->lastCommand->buttons, 0));
        }
        params.label(std::string("    Sender has fault: ") + (status_->senderFault ? "true" : "false"));
        params.label(std::string("    Receiver has fault: ") + (status_->receiverFault ? "true" : "false"));
        params.label("Vehicle Userdata:");
        if (status_->position) draw_position(*status_->position, params);
        params.label("    Userdata:");
        draw_json_members(status_->userData, "        ", params);
        params.label("Client Userdata:");
        if (status_->clientUserData) draw_json_members(*status_->clientUserData, "    ", params);
    }

private:
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<EcuLink> link_;
    std::unique_ptr<PingResponder> pingResponder_;
    std::shared_ptr<EcuStatus> status_;
};

}  // namespace

std::unique_ptr<Role> make_vehicle_role(const Sdk::InitParams& params) { return std::make_unique<Vehicle>(params); }

}  // namespace Mirn::Mcp
