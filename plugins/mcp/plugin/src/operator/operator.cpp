/*
 * Runs the operator station's end of the control link, one pass per host update. A pass first
 * settles which vehicles exist, then picks a gamepad and takes client data, lets one Sender per
 * vehicle exchange control and feedback, and hands the combined state to other plug-ins, the web
 * view and the TCP server. Client data and the vehicle list outlive the pass, so a frame that
 * brings nothing new works on with the earlier ones. The gui callback only draws what the last
 * update left. Client data may come from one kind of source; a second kind stops it for as long as
 * the role lives.
 */
#include "plugins/mcp/plugin/src/operator/operator.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin_sdk/log.h"
#include "plugin_sdk/named_shared_data.h"
#include "plugin_sdk/webview_user_message.h"
#include "plugins/mcp/plugin/src/operator/sender.h"
#include "plugins/mcp/plugin/src/operator/tcp.h"
#include "plugins/mcp/plugin/src/utils/args.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::Mcp {
namespace {

constexpr const char* kTarget = "mcp::operator";
constexpr uint16_t kDefaultPort = 4001;
constexpr uint32_t kGamepads = 16;
constexpr const char* kClientMessage = "mcp_client_user_data";
constexpr const char* kVehicleMessage = "mcp_vehicle_user_data";

// Vehicle name to the UUID text of its remote-streamer entity, written by the Halvo plug-in.
using VehicleMap = std::map<std::string, std::string>;

// The string is built from a C string, so the buffer has one byte more than the text for the
// terminator.
std::string id_text(const Sdk::EntityId& id) {
    char text[kUuidTextLength + 1];
    uuid_text_write(id.data(), text);
    return text;
}

// The braces fill Buttons and Axes by position, so the order of the members in records.h is part
// of this mapping: index 11 lands in dpad_up, for example. Reordering those members would silently
// swap buttons. Only the value 1 counts as pressed.
mcp::Controller controller_of(const MirnPluginGamepadState& s) {
    auto b = [&](size_t i) { return s.buttons[i] == 1; };
    mcp::Controller c;
    c.buttons = {b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13), b(14)};
    c.axes = {s.axes[0], s.axes[1], s.axes[2], s.axes[3], s.axes[4], s.axes[5]};
    return c;
}

// Reads a little-endian size: the bytes 10 01 00 00 (hex) give 16 + 256 = 272. The vector must
// hold at least four bytes, which the caller checks.
uint32_t le32(const std::vector<uint8_t>& b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

class Operator final : public Role {
public:
    explicit Operator(const Sdk::InitParams& params) {
        uint16_t port = kDefaultPort;
        if (const auto text = params.query_data("mcp_player_tcp_port")) {
            if (const auto parsed = parse_u16_arg(*text)) port = *parsed;
            else
                MIRN_SDK_ERROR(kTarget,
                               "Error: Supplied argument '%s' for 'mcp_player_tcp_port' is not of type u16. Using default.",
                               text->c_str());
        }
        // Created whatever the arguments say, because update uses tcpServer_ without a null test.
        tcpServer_ = std::make_unique<TcpServer>(port, allow_remote(params.query_data("mcp_tcp_allow_remote")));
        const Sdk::HostNamedData host = Sdk::HostNamedData::of(*params.record());
        halvoMapping_ = Sdk::NamedSharedData<VehicleMap>::New::create(host, "halvo_name_to_uuid_mapping");
        webviewOut_ = Sdk::WebviewOutbox::New::create(host);
        // Without an instance UUID the subscription stays empty; takeClientData tests for that and
        // goes on with the TCP and plug-in sources.
        if (const auto self = params.instance_uuid())
            webviewSubscription_ = Sdk::WebviewSubscription::New::create(host, id_text(*self), {kClientMessage});
        else
            MIRN_SDK_ERROR(kTarget, "Error: The host does not name this instance; web view client data is off.");
    }

    // The senders first (their ping threads use nothing else here), the TCP server last but one:
    // its release waits for the server's thread.
    ~Operator() override {
        // The order is spelled out because members left to themselves are destroyed in reverse of
        // their declaration, which would release tcpServer_ before vehicles_.
        vehicles_.clear();
        activeVehicle_.reset();
        vehicleMap_.clear();
        halvoMapping_ = {};
        discoveryStatus_.reset();
        webviewOut_ = {};
        webviewSubscription_ = {};
        clientData_.reset();
        tcpServer_.reset();
        clientDataError_.reset();
    }

    void update(const Sdk::UpdateParams& params) override {
        // Must come first: the loop below runs over vehicles_, and the choice of the driven
        // vehicle depends on how many there are.
        discover(params);
        std::optional<mcp::Controller> gamepad;
        // The lowest slot that reports a state wins. With gamepads in slots 2 and 5, slot 2 is
        // used and 5 is not asked.
        for (uint32_t i = 0; i < kGamepads && !gamepad; ++i) {
            if (const auto state = params.gamepad_state(i)) gamepad = controller_of(*state);
        }
        if (!clientDataError_) takeClientData(params);
        activeVehicle_.reset();
        if (!clientDataError_ && clientData_ && clientData_->active_vehicle) activeVehicle_ = clientData_->active_vehicle;

        mcp::VehicleMcpShared shared;
        shared.last_input = gamepad;
        const float dt = static_cast<float>(params.delta_time());
        for (auto& sender : vehicles_) {
            InputState input;
            // A named active vehicle is the only one driven, and a name that matches no sender
            // leaves all of them disabled. With no name given, a lone vehicle is driven, but of
            // two or more none is.
            const bool driven = activeVehicle_ ? *activeVehicle_ == sender->name() : vehicles_.size() == 1;
            // ControlDisabled takes precedence over NoInput, so a vehicle that is not driven
            // reports the same kind with or without a gamepad.
            input.kind = !driven ? InputState::ControlDisabled : gamepad ? InputState::Input : InputState::NoInput;
            if (gamepad) input.controller = *gamepad;
            const mcp::InputClientUserData* entry = nullptr;
            if (clientData_) {
                auto it = clientData_->client_user_data.find(sender->name());
                if (it != clientData_->client_user_data.end()) entry = &it->second;
            }
            if (entry != nullptr) {
                if (entry->mcp_disable_gamepad) gamepadDisabled_ = *entry->mcp_disable_gamepad;
                // The client returns the ack values itself here, so they are passed on even when
                // empty; the sender's own record does not stand in for them.
                sender->send_control(params, input, gamepadDisabled_, entry->user_data, entry->ack_time_returned,
                                     entry->ack_time_mac_returned);
                sender->receive_feedback(params);
            } else {
                // With no client entry the operator returns the ack values itself. Feedback is
                // received first and lastAckRecord read afterwards, so whatever that call changes
                // is already in the control message of this frame.
                sender->receive_feedback(params);
                const auto& record = sender->lastAckRecord();
                sender->send_control(params, input, gamepadDisabled_, std::nullopt,
                                     record ? std::optional<uint64_t>(record->ack_time) : std::nullopt,
                                     record ? std::optional<uint32_t>(record->ack_time_mac) : std::nullopt);
            }
            sender->smoothLatency(dt);
            shared.vehicle_feedback[sender->name()] = sender->feedbackState();
        }
        const std::vector<uint8_t> cbor = mcp::vehicle_mcp_shared_to_cbor(shared);
        const uint32_t size = static_cast<uint32_t>(cbor.size());
        // The size goes out under its own key so that a reader can learn how many bytes to ask
        // for, as takeClientData does in the other direction. A record of 300 bytes is announced
        // as 2C 01 00 00 (hex).
        const std::array<uint8_t, 4> sizeBytes = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                                  static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        params.publish_data("vehicle_mcp_size", sizeBytes.data(), sizeBytes.size());
        params.publish_data("vehicle_mcp", cbor.data(), cbor.size());
        if (webviewOut_) {
            // A full channel or a web view that is not there drops this frame's state; the next
            // frame sends a fresh one.
            webviewOut_.send(Sdk::WebviewUserMessage{kVehicleMessage, mcp::vehicle_mcp_shared_to_json_value(shared)});
        }
        // Moves the record away, so it has to stay after the CBOR and JSON forms have been made
        // from it.
        tcpServer_->storeVehicleRecord(std::move(shared));
    }

    void gui(const Sdk::GuiParams& params) override {
        if (vehicles_.size() == 1 && activeVehicle_) params.label("Controlling: " + *activeVehicle_);
        if (discoveryStatus_) params.label(*discoveryStatus_);
        if (clientDataError_) {
            params.label("ERROR: " + *clientDataError_);
            params.label("All client data stopped. Restart required.");
        }
        for (const auto& sender : vehicles_) {
            auto node = params.tree_node(sender->name());
            if (!node) continue;
            sender->gui(params);
            if (auto clientNode = params.tree_node("Client Data")) {
                const nlohmann::json* userData = nullptr;
                if (clientData_) {
                    auto it = clientData_->client_user_data.find(sender->name());
                    // Only a JSON object has members to draw. An entry whose user_data is a number
                    // or an array shows the same text as no entry.
                    if (it != clientData_->client_user_data.end() && it->second.user_data.is_object())
                        userData = &it->second.user_data;
                }
                if (userData != nullptr) draw_json_members(*userData, "    ", params);
                else params.label("No client data found");
            }
        }
    }

private:
    // The Halvo plug-in's mapping decides once it named a vehicle; until then the scene's one
    // remote streamer is the vehicle.
    void discover(const Sdk::UpdateParams& params) {
        // The map is copied so that the lock is released before setVehicles creates or destroys
        // senders.
        VehicleMap mapping;
        if (halvoMapping_) {
            auto locked = halvoMapping_.lock();
            // A writer that failed while holding the lock may have left the map half changed; it
            // is still a map of texts, so it is read as it is.
            mapping = *locked;
        }
        if (!mapping.empty()) {
            halvoMode_ = true;
            discoveryStatus_.reset();
            setVehicles(std::move(mapping));
            return;
        }
        // Once the mapping has named a vehicle, an empty one means no vehicles; the search for a
        // streamer in the scene is not taken up again.
        if (halvoMode_) {
            setVehicles({});
            return;
        }
        const auto ids = params.all_entity_uuids();
        // Without an entity list nothing can be decided, so the present vehicles stay as they are.
        if (!ids) return;
        // The pointers refer to elements of *ids, which must stay alive and unchanged until the
        // name has been looked up.
        std::vector<const Sdk::EntityId*> streamers;
        for (const Sdk::EntityId& id : *ids)
            if (is_remote_streamer(params, id)) streamers.push_back(&id);
        VehicleMap map;
        if (streamers.empty()) {
            discoveryStatus_ = "No remote streamers found in scene";
        } else if (streamers.size() == 1) {
            const std::string uuid = id_text(*streamers[0]);
            map.emplace(params.entity_name(*streamers[0]).value_or(uuid), uuid);
            discoveryStatus_.reset();
        } else {
            // The map stays empty in this case, so two streamers lead to no vehicle at all instead
            // of an arbitrary pick.
            discoveryStatus_ = "Found " + std::to_string(streamers.size()) +
                               " remote streamers but MCP without halvo only supports 1";
        }
        setVehicles(std::move(map));
    }

    // Brings the senders in line with the map while keeping those whose name and UUID are
    // unchanged, as a new sender would restart its operator timestamp. Going from {a:1, b:2} to
    // {a:1, b:3, c:4} keeps a, replaces b and adds c. New senders go to the end, so vehicles_ is
    // not sorted by name.
    void setVehicles(VehicleMap map) {
        if (map == vehicleMap_) return;
        std::erase_if(vehicles_, [&](const std::unique_ptr<Sender>& s) {
            auto it = map.find(s->name());
            return it == map.end() || it->second != s->uuid();
        });
        for (const auto& [name, uuid] : map) {
            auto old = vehicleMap_.find(name);
            if (old == vehicleMap_.end() || old->second != uuid) vehicles_.push_back(std::make_unique<Sender>(name, uuid));
        }
        // Replaced last, because the loop above compares against the old map to find what is new.
        vehicleMap_ = std::move(map);
    }

    // One arrival of client data. Empty data means that something came but gave no record; it
    // still counts when the source is locked or checked.
    struct Entry {
        mcp::ClientDataSource source;
        std::optional<mcp::ClientMcpShared> data;
    };

    void takeClientData(const Sdk::UpdateParams& params) {
        std::vector<Entry> entries;
        if (webviewSubscription_) {
            while (auto message = webviewSubscription_.receive()) {
                if (message->name != kClientMessage) continue;
                Entry entry{mcp::ClientDataSource::Webview, std::nullopt};
                if (message->data) {
                    std::string error;
                    entry.data = mcp::client_mcp_shared_from_json_value(*message->data, &error);
                    if (!entry.data) MIRN_SDK_ERROR(kTarget, "Error: Could not create struct from json %s", error.c_str());
                }
                entries.push_back(std::move(entry));
            }
        }
        if (auto tcp = tcpServer_->takeClientData()) {
            if (*tcp) entries.push_back({mcp::ClientDataSource::TCP, std::move(*tcp)});
        }
        const Sdk::QueryResult size = params.query_data("client_mcp_size", 4);
        if (!size.error && size.bytes.size() == 4) {
            const Sdk::QueryResult data = params.query_data("client_mcp", le32(size.bytes));
            Entry entry{mcp::ClientDataSource::Plugin, std::nullopt};
            if (!data.error) entry.data = mcp::client_mcp_shared_from_cbor(data.bytes);
            entries.push_back(std::move(entry));
        }
        // Nothing arrived, so the client data of an earlier frame stays in force.
        if (entries.empty()) return;
        // The first source seen is kept for the life of the role. If web view and TCP data arrive
        // in the same first frame, the web view takes the lock, being collected first, and the TCP
        // entry then raises the error.
        if (!lockedSource_) lockedSource_ = entries.front().source;
        for (const Entry& entry : entries) {
            if (entry.source == *lockedSource_) continue;
            const std::string message = "Client data received from " +
                                        std::string(mcp::client_data_source_name(entry.source)) + " while locked to " +
                                        std::string(mcp::client_data_source_name(*lockedSource_)) +
                                        ". Only one source is allowed.";
            MIRN_SDK_ERROR(kTarget, "%s", message.c_str());
            clientData_.reset();
            // Setting this is final: update stops calling takeClientData once it holds a text, and
            // only the destructor clears it.
            clientDataError_ = message;
            return;
        }
        // The loop above has shown that the front entry is of the locked source. If its data is
        // empty, this clears the earlier client data.
        clientData_ = std::move(entries.front().data);
    }

    std::vector<std::unique_ptr<Sender>> vehicles_;
    std::optional<std::string> activeVehicle_;
    std::optional<std::string> discoveryStatus_;
    std::optional<std::string> clientDataError_;
    std::optional<mcp::ClientMcpShared> clientData_;
    VehicleMap vehicleMap_;
    Sdk::NamedSharedData<VehicleMap> halvoMapping_;
    Sdk::WebviewOutbox webviewOut_;
    Sdk::WebviewSubscription webviewSubscription_;
    std::unique_ptr<TcpServer> tcpServer_;
    bool halvoMode_ = false;
    // One setting for the whole operator, kept between frames: an entry without
    // mcp_disable_gamepad leaves it as it was.
    bool gamepadDisabled_ = false;
    std::optional<mcp::ClientDataSource> lockedSource_;
};

}  // namespace

std::unique_ptr<Role> make_operator_role(const Sdk::InitParams& params) { return std::make_unique<Operator>(params); }

}  // namespace Mirn::Mcp
