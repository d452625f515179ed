// The vehicle's panel in the host GUI: the server address (an edit drops the client, which the
// next update makes anew with the new address), the client's state and bind, one node per link
// with its public key, and the debug button that makes the next request fail its connection.

#include "plugins/halvo/halvo_plugin/core/host_calls.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"
#include "plugins/halvo/halvo_shared/texts.h"

namespace Mirn::halvo_plugin {
void Streamer::gui(const Sdk::GuiParams& gui) {
    if (input_text(gui, "Server Address", address_)) client_ = halvo_client::HalvoClient();
    if (!client_) {
        gui.label("Failed to init Halvo Client, see log");
        return;
    }
    gui.label("Authentication State: " + client_.authStateText());
    if (client_.serviceNotReading()) gui.label(halvo_client::kNotReadingText);
    if (std::optional<halvo_client::ConnectionInfo> info = client_.connectionInfo()) {
        gui.label("Bind Ip: " + halvo_shared::ip_text(info->bindIp.v6, info->bindIp.ip));
        gui.label("Bind Device: " + info->bindDevice.value_or("None"));
    }
    for (const auto& [id, link] : links_) {
        if (Sdk::TreeNode node = gui.tree_node(std::string(link_kind_text(link.kind)) + ", Link###" + link_id_text(id))) {
            gui.label("pub_key: " + base64_key(link.keys.publicKey));
        }
    }
    if (Sdk::TreeNode node = gui.tree_node("Debug")) {
        if (gui.button("Induce Send Error")) shared_->sendFail.store(true);
    }
}

}  // namespace Mirn::halvo_plugin
