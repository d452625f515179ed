// The links editor: a remote streamer's peer links as the operator edits them, with what the link
// layer reports about each (index, error or notice, peer-to-peer state, traffic rates and the link
// statistics image), the key pair dialogs of encrypted links and the sections that apply one
// setting to every link. It edits the owner's list in place; the next update applies it.

#include <imgui.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/engine.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "math/r32.h"
#include "services/network_manager/network_manager_impl.h"
#include "tunnel/key_pair_file.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/pod_ringbuf_ops.h"
#include "utils/str.h"

namespace Mirn {

// Gives the operator's word for a mode: what the code calls receiver is shown as Responder, sender
// as Initiator. The switch has no default, so compilers can warn about a new enumerator left out
// here.
const char* link_mode_label(Config::LinkMode mode) {
    switch (mode) {
        case Config::LinkMode::receiver: return "Responder";
        case Config::LinkMode::sender: return "Initiator";
    }
    MIRN_ASSERT(!"Invalid enum value");
    return "";
}

const char* display_mode_label(int32_t mode) {
    MIRN_ASSERT((mode == 0 || mode == 1) && "Invalid enum value");
    return mode == 0 ? "Packets" : "Bitrate (Kbps)";
}

// Finds the lowest group number from 0 up that no link uses. Groups {0, 1, 3} give 2; {0, 1} have
// no gap and give 2, one past the largest. A list holding just -1 gives 0: the loop does not run,
// and -1 + 1 is returned.
int32_t next_bonding_group(const std::vector<Config::LinkSettings>& links) {
    std::set<int32_t> used;
    for (const Config::LinkSettings& link : links) used.insert(link.bonding_group);
    if (used.empty()) return 0;
    const int32_t largest = *used.rbegin();
    for (int32_t n = 0; n < largest; ++n) {
        if (used.count(n) == 0) return n;
    }
    return largest + 1;
}

// The first link gets group -1. A later one copies the link at the front of the list, mode
// included, so it starts with the same addresses, ports and keys, and sendingSide no longer
// matters. Starting from an empty list, three additions get the groups -1, 0 and 1.
Config::LinkSettings new_editor_link(const std::vector<Config::LinkSettings>& links, bool sendingSide) {
    Config::LinkSettings link;  // a new uuid, towards 127.0.0.1:47000, peer-to-peer on
    link.mode = sendingSide ? Config::LinkMode::sender : Config::LinkMode::receiver;
    if (links.empty()) {
        link.bonding_group = -1;
        return link;
    }
    // The copy overwrites the fresh uuid, so it is saved and put back. Two links with one uuid
    // could not be told apart by the update, the key cache or the widget ids.
    const Uuid uuid = link.uuid;
    link = links.front();
    link.uuid = uuid;
    link.bonding_group = next_bonding_group(links);
    return link;
}

// Builds the title line of a link's node. A responder shows the address and port it listens on, an
// initiator its bind address and destination. A link without an index gets "-", and an empty bind
// address is shown as the wildcard.
std::string link_header(const Config::LinkSettings& link, const std::optional<uint32_t>& index) {
    const std::string number = index ? std::to_string(*index) : "-";
    const char* kind = link.is_relay_link ? "Relay Link" : "Link";
    const std::string address = link.bind_ip.empty() ? "0.0.0.0" : link.bind_ip;
    const std::string name = link.name.empty() ? "" : "[" + link.name + "]";
    switch (link.mode) {
        case Config::LinkMode::receiver:
            return format_string("%s #%s (%s:%d) %s", kind, number.c_str(), address.c_str(), link.receive_port,
                                 name.c_str());
        case Config::LinkMode::sender:
            return format_string("%s #%s (%s -> %s:%d) %s", kind, number.c_str(), address.c_str(),
                                 link.destination_ip.c_str(), link.destination_port, name.c_str());
    }
    return "";
}

// Decides whether the common P2P section is shown. Subnets are compared in order, so the same
// entries in another order count as different. A field added to the struct has to be added here
// and to the copy loop in drawCommonSections, or links would differ there unnoticed.
bool same_p2p_settings(const Config::LinkP2PSettings& a, const Config::LinkP2PSettings& b) {
    return a.enable == b.enable && a.stun_server == b.stun_server && a.excluded_subnets == b.excluded_subnets;
}

// Splits a chosen file into the text kept in the settings and the path to write to. With project
// directory /proj, relativePath keys/a and path /proj/keys/a, setting becomes keys/a.json and file
// /proj/keys/a.json. Without a relative path both are the chosen path, with .json added when it is
// lacking.
GeneratedKeyPairPaths generated_key_pair_paths(const GuiOpenFileResult& result, const std::string& projectDirectory) {
    GeneratedKeyPairPaths paths;
    paths.setting = result.relativePath.empty() ? result.path : result.relativePath;
    if (!ends_with(paths.setting.c_str(), ".json")) paths.setting += ".json";
    // A path inside the project is stored relative to it, so the project can move with its keys.
    paths.file = result.relativePath.empty() || result.relativePath == result.path
                     ? paths.setting
                     : path_resolve(paths.setting, projectDirectory);
    return paths;
}

namespace {

ImTextureID texture_id(const Texture& texture) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id()));
}

void text_coloured(const Vec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(colour));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// "Add" (or the limit text), then each entry with its "Remove" button; the marked entry goes
// after the list.
void draw_text_list(std::vector<std::string>& entries, const char* limitText) {
    if (entries.size() >= kMaxEditorListEntries) {
        ImGui::TextUnformatted(limitText);
    } else if (ImGui::Button("Add")) {
        entries.emplace_back();
    }
}

void draw_text_entries(std::vector<std::string>& entries) {
    // The row is only marked during the loop. Erasing inside it would shift the entries behind it
    // while their widgets are still being drawn under position-based ids.
    std::optional<size_t> removed;
    for (size_t j = 0; j < entries.size(); ++j) {
        const std::string suffix = std::to_string(j);
        if (ImGui::Button(("Remove##" + suffix).c_str())) removed = j;
        ImGui::SameLine();
        MirnInputText(("##" + suffix).c_str(), entries[j]);
    }
    if (removed) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*removed));
}

constexpr const char* kDestinationHelp =
    "IP address or domain name. The system DNS resolver is used to look up domain names.";

bool draw_port(const char* label, int32_t& port) {
    return MirnDragInt(label, &port, 1.0f, 1, 65535, "%d", ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace

// Code 1 is a notice in white, code 2 an error in red that can also be read in a tooltip; other
// codes draw nothing.
void NetworkManager::Impl::drawLinkError(const Uuid& link) {
    const Transport::NetworkManager::LinkErrorReport report = network->linkError(link);
    if (report.code == 1) {
        text_coloured(color_white(), report.text);
    } else if (report.code == 2) {
        text_coloured(color_red(), report.text);
        tooltip_if_last_item_hovered("%s", report.text.c_str());
    }
}

void NetworkManager::Impl::drawRateSeries(const char* title, const RateSeries& series) {
    std::vector<std::string> names;
    std::vector<const PodRingbuf<float>*> rings;
    for (int32_t k = 0; k < kCountedPacketTypes; ++k) {
        const PodRingbuf<float>& ring = *series.history[static_cast<size_t>(k)];
        // A type whose mean rate is practically zero is left out of the plot. Names and rings are
        // filled together, so that name i belongs to ring i.
        if (nearly_equal(pod_ringbuf_mean(ring), 0.0f, kNearlyEqualEpsilon)) continue;
        names.emplace_back(kCountedPacketTypeNames[k]);
        rings.push_back(&ring);
    }
    MirnPlot(title, names, rings);
}

void NetworkManager::Impl::drawLinkStats(size_t link) {
    // The checkbox and the display mode belong to the whole manager, so changing them under one
    // link changes them for the others too.
    checkbox("Enable Link Stats", &linkStatsEnabled);
    // A link added in this frame gets its history at the next update.
    if (!linkStatsEnabled || link >= rateHistories.size()) return;
    const LinkRateHistory& history = rateHistories[link];
    const bool packets = displayMode == 0;
    // Columns 0 and 1 hold received packets and bitrate, 2 and 3 the same for sent traffic.
    drawRateSeries("Rx", history.columns[packets ? 0 : 1]);
    ImGui::Spacing();
    ImGui::Spacing();
    drawRateSeries("Tx", history.columns[packets ? 2 : 3]);
    ImGui::Spacing();
    ImGui::Spacing();
    MirnComboEnum("Display Mode", &displayMode, display_mode_label, 2);
    // Held to the end of the function, because image is a reference into the locked list.
    auto logs = extendedLinkStats.lock();
    if (link >= logs->size() || !(*logs)[link].image.valid()) return;
    const Texture& image = (*logs)[link].image;
    ImGui::Spacing();
    ImGui::Spacing();
    // A quarter turn: frames from the oldest (left) to the newest (right), time within a frame upwards.
    MirnImageQuad(texture_id(image), ImVec2(static_cast<float>(image.height()), static_cast<float>(image.width())),
                  ImVec2(1, 1), ImVec2(1, 0), ImVec2(0, 0), ImVec2(0, 1));
    tooltip_if_last_item_hovered(
        "X axis: video frames\nY axis: packets, last packet (red) at the top\n\nAdd entity \"link_stat_%d\" to show "
        "this graph in the scene",
        static_cast<int>(link));
}

// Draws the sections named in parts, either for one link or, with a nil uuid, for the common
// settings of the list. Edits go straight into settings; chosen files arrive later through
// takeDialogResults, so here the target is merely remembered.
void NetworkManager::Impl::drawEncryptionGui(Config::LinkMode mode, Config::LinkEncryptionSettings& settings,
                                             const Uuid& link, EncryptionParts parts, int32_t saveStatus,
                                             int32_t openStatus) {
    if (parts.enable) {
        ImGui::Indent();
        checkbox("Enable", &settings.enable);
        ImGui::Unindent();
    }
    if (parts.privateKey && ImGui::TreeNode("Private Key")) {
        const WidgetServices& services = engine->widgetServices();
        // While a dialog is open its button only brings it back to the front.
        if (saveStatus == kFileDialogOpen) {
            if (MirnInactiveButton("Generate Key Pair") && generateKeyPairDialog) generateKeyPairDialog->reopen();
        } else if (ImGui::Button("Generate Key Pair")) {
            generateKeyPairTarget = link;
            generateKeyPairDialog = GuiOpenFile::createSave(services, "json", "Generate Key Pair", "");
        }
        ImGui::SameLine();
        if (openStatus == kFileDialogOpen) {
            if (MirnInactiveButton("Set Key Pair Path") && setKeyPairPathDialog) setKeyPairPathDialog->reopen();
        } else if (ImGui::Button("Set Key Pair Path")) {
            setKeyPairPathTarget = link;
            setKeyPairPathDialog = GuiOpenFile::createOpen(services, "json", "Set Key Pair Path", "");
        }
        MirnInputText("Key Pair Path", settings.private_key_path);
        // The entry goes stale when the path is edited; update() sees the changed setting and
        // erases it, so the new file is read after that.
        if (auto cached = publicKeyCache.find(link); cached != publicKeyCache.end()) {
            std::string shown = cached->second;
            MirnInputText("Public Key", shown, ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
        } else if (!settings.private_key_path.empty()) {
            // Shown from the next frame; a file that cannot be read is tried again every frame.
            Tunnel::WgError error;
            const auto pair =
                Tunnel::read_key_pair(path_resolve(settings.private_key_path, engine->projectDirectory()), error);
            if (pair) publicKeyCache[link] = Tunnel::key_text(pair->publicKey);
        }
        ImGui::TreePop();
    }
    if (parts.allowedKeys && ImGui::TreeNode("Allowed Public Keys")) {
        std::vector<std::string>& keys = settings.allowed_public_keys;
        draw_text_list(keys, "Maximum number of allowed public keys (16) reached");
        if (keys.size() < kMaxEditorListEntries && !link.isNil() && mode == Config::LinkMode::sender && keys.size() >= 2) {
            text_coloured(color_orange(), "Initiator links only uses the first public key");
        }
        draw_text_entries(keys);
        ImGui::TreePop();
    }
    // The common section leaves this part out: its copy loop does not carry the internal addresses
    // over.
    if (parts.advanced && ImGui::TreeNode("Advanced")) {
        MirnInputText("Internal src.", settings.internal_source_ip);
        MirnInputText("Internal dst.", settings.internal_destination_ip);
        ImGui::TreePop();
    }
}

// common is true for the section that stands for the whole list. It has no single link to ask
// about, so the peer-to-peer state is left out.
void NetworkManager::Impl::drawP2pGui(Config::LinkP2PSettings& settings, const Uuid& link, bool common) {
    if (!ImGui::TreeNode("P2P")) return;
    checkbox("Enable", &settings.enable);
    MirnInputText("STUN Server", settings.stun_server);
    tooltip_if_last_item_hovered(
        "Address and port to the STUN server that is used to get WAN IP/port pairs. Should be in the format "
        "ADDRESS:PORT where ADDRESS can be an IP address or a domain name.");
    // The result is stored so that the tooltip call can follow the node directly. After the
    // contents were drawn, the last item would be a widget inside the node.
    const bool subnetsOpen = ImGui::TreeNode("Excluded Subnets");
    tooltip_if_last_item_hovered("Use CIDR notation (e.g. 100.100.0.0/24). Specified subnets will be excluded from P2P");
    if (subnetsOpen) {
        draw_text_list(settings.excluded_subnets, "Maximum number of Excluded Subnets (16) reached");
        draw_text_entries(settings.excluded_subnets);
        ImGui::TreePop();
    }
    if (!common) {
        ImGui::Spacing();
        text_coloured(color_white(), network->p2pStatus(link).text());
    }
    ImGui::TreePop();
}

// Offers settings for several links at once. Apart from the bonding groups, a part appears only
// while the links agree on it; the edit is made on the first link's values and copied to the
// others in the same frame. Without that immediate copy the links would differ and the part would
// vanish while the operator is still typing.
void NetworkManager::Impl::drawCommonSections(std::vector<Config::LinkSettings>& list, bool sendingSide,
                                              int32_t saveStatus, int32_t openStatus) {
    if (sendingSide) {
        std::map<int32_t, std::vector<Config::LinkSettings*>> groups;
        for (Config::LinkSettings& link : list) groups[link.bonding_group].push_back(&link);
        for (auto& [group, members] : groups) {
            // The nodes share the id "_group", so the group number on the id stack keeps them
            // apart.
            ImGui::PushID(group);
            if (ImGui::TreeNode("_group", "Bonding Group %d", group)) {
                // The first member speaks for the group: while the node is open, its values are
                // written to the other members.
                const Config::LinkSettings& first = *members.front();
                bool reverse = first.reverse;
                bool dynamic = first.use_dynamic_bonding;
                int32_t redundancy = first.group_fec_redundancy;
                checkbox("Reverse", &reverse);
                checkbox("Dynamic Bonding", &dynamic);
                if (dynamic) {
                    MirnDragInt("FEC Redundant Links", &redundancy, 0.01f, 0, static_cast<int>(members.size()), "%d",
                                ImGuiSliderFlags_AlwaysClamp);
                    tooltip_if_last_item_hovered(
                        "Number of links that we are able to drop while still being able to decode the video\n"
                        "Recommended is 0 or 1");
                } else {
                    redundancy = 0;
                }
                for (Config::LinkSettings* link : members) {
                    link->reverse = reverse;
                    link->use_dynamic_bonding = dynamic;
                    link->group_fec_redundancy = redundancy;
                    if (!dynamic) {
                        link->bonding_packet_start_range = 0.0f;
                        link->bonding_packet_end_range = 1.0f;
                    }
                }
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
    }
    if (list.empty()) return;
    Config::LinkSettings& first = list.front();
    auto all = [&](auto same) { return std::all_of(list.begin(), list.end(), same); };

    const bool anyInitiator = std::any_of(list.begin(), list.end(),
                                          [](const Config::LinkSettings& l) { return l.mode == Config::LinkMode::sender; });
    const bool sameAddress = all([&](const Config::LinkSettings& l) { return l.destination_ip == first.destination_ip; });
    const bool samePort = all([&](const Config::LinkSettings& l) { return l.destination_port == first.destination_port; });
    if (anyInitiator && (sameAddress || samePort)) {
        const bool open = ImGui::TreeNodeEx("Common Sender Settings", ImGuiTreeNodeFlags_DefaultOpen);
        tooltip_if_last_item_hovered("These settings are applied to all initiator links unless overridden in the individual link settings");
        if (open) {
            if (sameAddress) {
                std::string address = first.destination_ip;
                if (MirnInputText("Destination Addr.", address)) {
                    for (Config::LinkSettings& link : list) link.destination_ip = address;
                }
                tooltip_if_last_item_hovered("%s", kDestinationHelp);
            }
            if (samePort) {
                int32_t port = first.destination_port;
                if (draw_port("Destination Port", port)) {
                    for (Config::LinkSettings& link : list) link.destination_port = port;
                }
            }
            ImGui::TreePop();
        }
    }

    const bool open = ImGui::TreeNode("Common Encryption Settings");
    tooltip_if_last_item_hovered("These settings are applied to all links unless overridden in the individual link settings");
    if (!open) return;
    const Config::LinkEncryptionSettings& shared = first.encryption_settings;
    EncryptionParts parts;
    // The parts are settled before drawing. Compared afterwards, an edit to the first link would
    // look like a disagreement, and the copy loop would skip the value just entered.
    parts.enable = all([&](const Config::LinkSettings& l) { return l.encryption_settings.enable == shared.enable; });
    parts.privateKey = all(
        [&](const Config::LinkSettings& l) { return l.encryption_settings.private_key_path == shared.private_key_path; });
    parts.allowedKeys = all([&](const Config::LinkSettings& l) {
        return l.encryption_settings.allowed_public_keys == shared.allowed_public_keys;
    });
    parts.advanced = false;
    // The nil uuid makes a chosen key file go to the whole list and keeps the displayed public key
    // under its own cache entry.
    drawEncryptionGui(first.mode, first.encryption_settings, Uuid(), parts, saveStatus, openStatus);
    for (Config::LinkSettings& link : list) {
        if (parts.enable) link.encryption_settings.enable = first.encryption_settings.enable;
        if (parts.privateKey) link.encryption_settings.private_key_path = first.encryption_settings.private_key_path;
        if (parts.allowedKeys) link.encryption_settings.allowed_public_keys = first.encryption_settings.allowed_public_keys;
    }
    if (all([&](const Config::LinkSettings& l) { return same_p2p_settings(l.p2p_settings, first.p2p_settings); })) {
        drawP2pGui(first.p2p_settings, Uuid(), true);
        for (Config::LinkSettings& link : list) {
            link.p2p_settings.enable = first.p2p_settings.enable;
            link.p2p_settings.stun_server = first.p2p_settings.stun_server;
            link.p2p_settings.excluded_subnets = first.p2p_settings.excluded_subnets;
        }
    }
    ImGui::TreePop();
}

// Stores the paths of dialogs that finished in this frame. A link removed since its dialog opened
// matches nothing, and the list stays unchanged.
void NetworkManager::Impl::takeDialogResults(std::vector<Config::LinkSettings>& list, int32_t saveStatus,
                                             int32_t openStatus) {
    auto store = [&](const Uuid& target, const std::string& path) {
        for (Config::LinkSettings& link : list) {
            if (target.isNil() || link.uuid == target) link.encryption_settings.private_key_path = path;
        }
    };
    if (openStatus == kFileDialogChosen && setKeyPairPathDialog) {
        const GuiOpenFileResult result = setKeyPairPathDialog->getResult();
        store(setKeyPairPathTarget, result.relativePath.empty() ? result.path : result.relativePath);
    }
    // Handled second, so a newly generated pair wins when both dialogs finish in one frame for the
    // same link.
    if (saveStatus == kFileDialogChosen && generateKeyPairDialog) {
        const GuiOpenFileResult result = generateKeyPairDialog->getResult();
        const GeneratedKeyPairPaths paths = generated_key_pair_paths(result, engine->projectDirectory());
        Tunnel::WgError error;
        // The path is stored only after the file was written; on failure the links keep their old
        // key path. For update() a new path is a hard change.
        if (Tunnel::write_key_pair_file(paths.file, Tunnel::KeyPair::generate(), error)) {
            store(generateKeyPairTarget, paths.setting);
        } else {
            MIRN_LOG_ERROR("Failed to write key pair to disk: %s", error.text().c_str());
        }
    }
}

// Draws the whole editor once per frame and works on the owner's list directly. The order is
// dialogs, new link, the links, removal, common sections, dialog results, so the common sections
// already see the shortened list.
void NetworkManager::drawLinksGui(std::vector<Config::LinkSettings>& links, bool sendingSide) {
    Impl& m = *impl_;
    // The dialogs are drawn outside the tree nodes, so they stay up when the link they were opened
    // from is folded. Their status is passed down to lock the buttons and to collect the result at
    // the end.
    const int32_t saveStatus = m.generateKeyPairDialog ? m.generateKeyPairDialog->draw() : kFileDialogClosed;
    const int32_t openStatus = m.setKeyPairPathDialog ? m.setKeyPairPathDialog->draw() : kFileDialogClosed;

    if (links.size() >= kMaxEditorLinks) {
        ImGui::TextUnformatted("Maximum number of links (16) reached");
    } else {
        ImGui::Indent();
        // Added before the loop, so the link is drawn in this frame, although the link layer
        // learns of it at the next update().
        if (ImGui::Button("Add Link")) links.push_back(new_editor_link(links, sendingSide));
        ImGui::Unindent();
    }

    std::optional<size_t> removed;
    for (size_t i = 0; i < links.size(); ++i) {
        Config::LinkSettings& link = links[i];
        // Identified by the link, not by its label, which changes with the index and addresses.
        ImGui::PushID(link.uuid.toString().c_str());
        const bool open = ImGui::TreeNodeEx("link", 0, "%s", link_header(link, m.network->linkIndex(link.uuid)).c_str());
        if (!open) {
            ImGui::Indent();
            // A folded link still shows its error. The node is closed, so there is no TreePop, but
            // the id has to be popped before continue.
            m.drawLinkError(link.uuid);
            ImGui::Unindent();
            ImGui::PopID();
            continue;
        }
        m.drawLinkError(link.uuid);
        MirnInputText("Name", link.name);
        if (link.mode == Config::LinkMode::receiver) {
            draw_port("Receive Port", link.receive_port);
        } else {
            MirnInputText("Destination Addr.", link.destination_ip);
            tooltip_if_last_item_hovered("%s", kDestinationHelp);
            draw_port("Destination Port", link.destination_port);
        }
        MirnInputIpAddress("Bind IP", link.bind_ip);
        MirnComboEnum("Mode", &link.mode, link_mode_label, 2);
        tooltip_if_last_item_hovered(
            "An Initiator link initiates the connection and sends traffic from a specified bind IP to a destination "
            "address and port.\nA Responder link listens for traffic on a specified bind IP and receive port, and "
            "sends traffic as replies.");
        if (ImGui::TreeNode("Stats")) {
            // Statistics are found by position, not by uuid, so i must be the index in the list
            // that update() gets.
            m.drawLinkStats(i);
            ImGui::TreePop();
        }
        if (sendingSide && ImGui::TreeNode("LLTP Bonding")) {
            MirnDragInt("Bonding Group", &link.bonding_group, 0.01f, 0, 256, "%d", ImGuiSliderFlags_AlwaysClamp);
            if (!link.use_dynamic_bonding) {
                MirnDragFloat("Bonding Start", &link.bonding_packet_start_range, 0.001f, 0.0f, 1.0f, "%.3f",
                              ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Bonding End", &link.bonding_packet_end_range, 0.001f, 0.0f, 1.0f, "%.3f",
                              ImGuiSliderFlags_AlwaysClamp);
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Encryption")) {
            m.drawEncryptionGui(link.mode, link.encryption_settings, link.uuid, Impl::EncryptionParts{}, saveStatus,
                                openStatus);
            ImGui::TreePop();
        }
        if (!link.is_relay_link) m.drawP2pGui(link.p2p_settings, link.uuid, false);
        if (ImGui::TreeNode("Relay")) {
            if (ImGui::Button("Toggle Relay Link")) link.is_relay_link = !link.is_relay_link;
            if (!link.is_relay_link) checkbox("Start relaying", &link.send_to_relay);
            checkbox("Drop Outgoing Packets", &link.drop_outgoing_packets);
            ImGui::TreePop();
        }
        ImGui::Spacing();
        ImGui::Spacing();
        if (ImGui::Button("Remove Link")) removed = i;
        ImGui::TreePop();
        ImGui::PopID();
    }
    // Erased after the loop, since link is a reference into the vector and i its position; both
    // would be wrong after an erase in the middle.
    if (removed) links.erase(links.begin() + static_cast<std::ptrdiff_t>(*removed));

    ImGui::Spacing();
    m.drawCommonSections(links, sendingSide, saveStatus, openStatus);
    m.takeDialogResults(links, saveStatus, openStatus);
}

}  // namespace Mirn
