/*
 * Sets up the operator's state from the host's init record and lends it to the two GUI faces. The
 * constructor settles the server address and key folder first, then makes the overlay and opens
 * the named channels and webview links. Drawing goes through view(), which bundles references to
 * the members, while painting goes straight to the overlay. shutdown() removes the key folder and
 * lets go of the client and the project workers.
 */
#include "plugins/halvo/halvo_plugin/player/player.h"

#include <system_error>

#include "plugin_sdk/panic.h"
#include "plugin_sdk/utf8_text.h"
#include "plugins/halvo/halvo_plugin/core/links.h"
#include "plugins/halvo/halvo_plugin/player/connection_panel.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/operator_overlay.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"

namespace Mirn::halvo_plugin {
namespace {

Sdk::NamedMpmcChannel<std::string> command_channel(const Sdk::HostNamedData& host, std::string_view name) {
    return Sdk::NamedMpmcChannel<std::string>::New::create(host, name, kCommandChannelCapacity);
}

}  // namespace

// Falls back to vehicle_server_address() when no address is given or its bytes are not UTF-8.
// Trailing NULs are dropped first, so "host\0\0" goes on as "host"; an address of NULs alone goes
// on as empty text, not as the fallback.
std::string operator_server_address(const std::optional<std::string>& namedAddress) {
    if (!namedAddress) return vehicle_server_address();
    std::string address = *namedAddress;
    while (!address.empty() && address.back() == '\0') address.pop_back();
    if (!Sdk::valid_utf8(address)) return vehicle_server_address();
    return with_service_port(std::move(address));
}

Player::Player(const Sdk::InitParams& init) : Player(init, Options{}) {}

Player::Player(const Sdk::InitParams& init, Options options) : options_(std::move(options)) {
    serverAddress_ = operator_server_address(init.query_data("halvo_address"));
    // A folder given in the options wins over the default one; with neither, construction panics.
    std::optional<std::filesystem::path> dir = options_.keyDir ? options_.keyDir : key_pair_path(false);
    if (!dir) Sdk::panic("No private folder for the link keys of the operator");
    keyDir_ = *dir;
    overlay_ = create_operator_overlay(init);
    const MonoTime now = options_.now();
    // Backdated by kWantedBackdate, but not past the clock's epoch: were the backdate 5 s, a clock
    // at 8 s would give 3 s, while one at 3 s stays at 3 s.
    clientCreatedAt_ = now.time_since_epoch() < kWantedBackdate ? now : now - kWantedBackdate;
    // A setting the host does not supply counts as false.
    connectionUiHidden_ = init.bool_setting("halvo_plugin_connection_ui_hidden").value_or(false);
    autoUpload_ = init.bool_setting("auto_upload").value_or(false);

    const Sdk::HostNamedData host = Sdk::HostNamedData::of(*init.record());
    connectRequests_ = command_channel(host, "halvo_connect");
    disconnectRequests_ = command_channel(host, "halvo_disconnect");
    monitorRequests_ = command_channel(host, "halvo_monitor");
    monitorDisconnectRequests_ = command_channel(host, "halvo_monitor_disconnect");
    // The subscription is addressed by this instance's id, so without one it is not created.
    if (const std::optional<Sdk::EntityId> self = init.instance_uuid()) {
        webviewMessages_ = Sdk::WebviewSubscription::New::create(
            host, link_id_text(*self), {"halvo_connect", "halvo_disconnect", "halvo_list_vehicles"});
    }
    webviewOut_ = Sdk::WebviewOutbox::New::create(host);
    nameToUuidMapping_ = Sdk::NamedSharedData<NameToEntityMap>::New::create(host, "halvo_name_to_uuid_mapping");
}

Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&&) noexcept = default;
Player::~Player() = default;

OperatorView Player::view(MonoTime now) {
    // The references point into this object, so a view must not be kept beyond the Player or
    // across a move of it; drawConnectionUi makes a new one for each call.
    return OperatorView{serverAddress_,    client_,           vehicles_,           wantedControl_,
                        wantedMonitor_,    controlConnections_, monitorConnections_, shared_->sendFail,
                        connectionUiHidden_, sidePanelOpen_,     autoUpload_,         selectedVehicleIndex_,
                        now,               &refusedProject_};
}

void Player::drawConnectionUi(const Sdk::GuiParams& gui) {
    OperatorView operatorView = view(options_.now());
    draw_connection_panel(operatorView, gui);
}

// Null when the overlay could not be made.
ImGuiContext* Player::overlayContext() const { return overlay_ ? overlay_->gui.context() : nullptr; }

void Player::paintFrame(const Sdk::DrawParams& draw) {
    if (overlay_) paint_operator_overlay(*overlay_, draw);
}

void Player::shutdown() {
    std::error_code ignored;
    // Deletes the folder with all its contents, including one passed in through the options. The
    // error code overload reports a failure instead of throwing, so the releases below still run.
    std::filesystem::remove_all(keyDir_, ignored);
    // Their threads are joined here, while the plug-in's library is surely loaded.
    client_ = halvo_client::HalvoClient();
    projectDecoder_.reset();
    projectWriter_.reset();
}

}  // namespace Mirn::halvo_plugin
