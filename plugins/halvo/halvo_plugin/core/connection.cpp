/*
 * Sets up a session's host links, judges by their traffic whether it is alive, and moves its links
 * to another relay. send_relay_response and setup_links clear the entity's links, add new ones,
 * configure them, and store them in the session only at the end, so an early failure leaves
 * session.links as it was. start_seamless_switch parks its entries in the slot of the link kind;
 * update_relay_link advances them and swaps finished links into the session.
 */
#include "plugins/halvo/halvo_plugin/core/connection.h"

#include <algorithm>

#include "plugin_sdk/log.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kConnectionTag = "halvo_plugin::connection";

// Removes every link of the entity, last index first.
PluginResult remove_all_links(const Sdk::LinkCalls& links) {
    const Sdk::LinkAnswer<int32_t> count = links.count();
    if (count.error != 0) return PluginResult::failure(PluginError::linkError(count.error));
    // Going down keeps the indexes still to visit valid even if a removal shifts the later ones:
    // with 3 links it removes 2, 1, 0, and with none it does nothing. The first failure ends the
    // loop and leaves the lower indexes in place.
    for (int32_t i = *count.value - 1; i >= 0; --i) {
        if (const int32_t code = links.remove(static_cast<uint32_t>(i)); code != 0) {
            return PluginResult::failure(PluginError::linkError(code));
        }
    }
    return PluginResult::success();
}

// The numbers index SessionLinks::pendingSwitches and must match its order; NotConnected has no
// slot.
std::optional<size_t> slot_of(LinkKind kind) {
    switch (kind) {
    case LinkKind::Control: return 0;
    case LinkKind::Monitor: return 1;
    case LinkKind::Relay: return 2;
    case LinkKind::NotConnected: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Link> add_relay_link(const Sdk::UpdateParams& update, std::optional<std::string> entity,
                                   const std::filesystem::path& keyDir, const halvo_shared::RelayServerInfo& relay,
                                   PluginError* error) {
    const std::optional<KeyPair> keys = KeyPair::generate();
    if (!keys) {
        if (error != nullptr) *error = PluginError::io("no random bytes for a key pair");
        return std::nullopt;
    }
    const Sdk::LinkCalls links(update, std::move(entity));
    std::optional<Link> link = get_or_add_link(links, LinkKind::Relay, *keys, keyDir, error);
    if (!link) return std::nullopt;
    if (PluginResult r = configure_link(*link, links, relay); !r) {
        if (error != nullptr) *error = r.error;
        return std::nullopt;
    }
    return link;
}

PluginResult send_relay_response(SessionLinks& session, const Sdk::UpdateParams& update,
                                 halvo_client::HalvoClient& client, const halvo_shared::RelayServerInfo& relay,
                                 const std::filesystem::path& keyDir) {
    // Without an entity there is nothing to set up: this succeeds and linksEstablished stays
    // unchanged.
    if (!session.entity) return PluginResult::success();
    const Sdk::LinkCalls links(update, session.entity);
    if (PluginResult r = remove_all_links(links); !r) return r;
    std::vector<Link> made;
    for (const KeyPair& keys : session.keyPairs) {
        PluginError error;
        std::optional<Link> link = get_or_add_link(links, LinkKind::Control, keys, keyDir, &error);
        if (!link) return PluginResult::failure(error);
        made.push_back(std::move(*link));
    }
    // Configuring starts only once every key pair has its link, so after a failed add none has
    // been configured here.
    for (const Link& link : made)
        if (PluginResult r = configure_link(link, links, relay); !r) return r;
    if (session.setupRelay) {
        PluginError error;
        std::optional<Link> relayLink = add_relay_link(update, session.entity, keyDir, *session.setupRelay, &error);
        if (!relayLink) return PluginResult::failure(error);
        halvo_shared::PublicKey key;
        key.bytes = relayLink->keys.publicKey;
        // A value here is the send error. It is only logged: the control links still count as
        // established, and the relay link is not recorded in the session.
        if (halvo_client::RequestResult sent = client.sendSetupRelayLinkResponse(session.vehicleId, key)) {
            MIRN_SDK_ERROR(kConnectionTag, "Failed to send relay response: %s", sent->text().c_str());
        } else {
            made.push_back(std::move(*relayLink));
        }
    }
    session.links = std::move(made);
    session.linksEstablished = true;
    return PluginResult::success();
}

PluginResult setup_links(SessionLinks& session, const Sdk::UpdateParams& update,
                         const halvo_shared::RelayServerInfo& relay, const std::filesystem::path& keyDir) {
    if (session.keyPairs.empty()) return PluginResult::failure(PluginError::io("a monitor session without a key pair"));
    const Sdk::LinkCalls links(update, session.entity);
    if (PluginResult r = remove_all_links(links); !r) return r;
    PluginError error;
    std::optional<Link> link = get_or_add_link(links, LinkKind::Monitor, session.keyPairs.front(), keyDir, &error);
    if (!link) return PluginResult::failure(error);
    if (PluginResult r = configure_link(*link, links, relay); !r) return r;
    session.links.clear();
    session.links.push_back(std::move(*link));
    session.linksEstablished = true;
    return PluginResult::success();
}

Sdk::LinkAnswer<bool> check_links(SessionLinks& session, const Sdk::UpdateParams& update, MonoTime now) {
    Sdk::LinkAnswer<bool> alive;
    alive.value = true;
    if (now - session.createdAt < kLinkCheckGrace || now - session.lastLinkCheck < kLinkCheckInterval) return alive;
    // Moved before the host is asked, so after an error the next look also waits a second.
    session.lastLinkCheck = now;
    const Sdk::LinkCalls links(update, session.entity);
    const Sdk::LinkAnswer<int32_t> count = links.count();
    if (count.error != 0) return {std::nullopt, count.error};
    for (int32_t i = 0; i < *count.value; ++i) {
        const Sdk::LinkAnswer<int64_t> since = links.statsTimeSinceLastReceivedNs(static_cast<uint32_t>(i));
        // A link without traffic is not a failure; it just does not refresh lastTraffic.
        if (since.error == Sdk::kLinkErrorNoTrafficOnLink) continue;
        if (since.error != 0) return {std::nullopt, since.error};
        // One link is enough to refresh the session: heard from 0.5 s ago counts, exactly 1 s ago
        // is 1 ns over the limit.
        if (*since.value <= kLinkTrafficNs) session.lastTraffic = now;
    }
    // With the last traffic noted at 12 s, a look at 21 s gives 9 s and alive, one at 22 s gives
    // 10 s and not alive.
    alive.value = now - session.lastTraffic < kLinkCheckGrace;
    return alive;
}

PluginResult start_seamless_switch(SessionLinks& session, const Sdk::UpdateParams& update,
                                   const halvo_shared::RelayServerInfo& relay, const std::filesystem::path& keyDir,
                                   LinkKind kind, MonoTime now) {
    const std::optional<size_t> slot = slot_of(kind);
    if (!slot) {
        MIRN_SDK_ERROR(kConnectionTag, "NotConnected links cannot have seamless switches");
        return PluginResult::success();
    }
    const Sdk::LinkCalls links(update, session.entity);
    if (std::optional<PendingRelaySwitch> previous = std::move(session.pendingSwitches[*slot])) {
        // A moved-from optional still holds a value, so without the reset the slot would look
        // pending after the cancel.
        session.pendingSwitches[*slot].reset();
        cancel_seamless_switch(previous->switches, links, kind);
    }
    std::vector<Link> moving;
    // These are copies: the session keeps its current links until update_relay_link swaps in the
    // finished ones.
    for (const Link& link : session.links)
        if (link.kind == kind) moving.push_back(link);
    PluginError error;
    std::optional<std::vector<SeamlessSwitch>> entries =
        SeamlessSwitch::start(links, relay, kind, moving, keyDir, {false, kOperatorHandshakeGrace}, now, &error);
    if (!entries) return PluginResult::failure(error);
    // No entries means nothing to wait for, so the new relay is recorded at once; otherwise that
    // happens when an entry completes.
    if (entries->empty()) {
        session.relayServerInfo = relay;
    } else {
        session.pendingSwitches[*slot] = PendingRelaySwitch{std::move(*entries), relay};
    }
    return PluginResult::success();
}

void update_relay_link(SessionLinks& session, const Sdk::UpdateParams& update, MonoTime now) {
    // Called for every session in every update: most have no switch under way.
    if (std::none_of(session.pendingSwitches.begin(), session.pendingSwitches.end(),
                     [](const std::optional<PendingRelaySwitch>& slot) { return slot.has_value(); })) {
        return;
    }
    const Sdk::LinkCalls links(update, session.entity);
    for (std::optional<PendingRelaySwitch>& slot : session.pendingSwitches) {
        // Taken out first: the slot is filled again below only with what is left, so a finished
        // switch frees it.
        std::optional<PendingRelaySwitch> pending = std::move(slot);
        slot.reset();
        if (!pending) continue;
        bool completed = false;
        // The pointer is good only until the callback below erases from or appends to
        // session.links.
        auto find = [&](const LinkId& id) -> const Link* {
            auto it = std::find_if(session.links.begin(), session.links.end(), [&](const Link& l) { return l.id == id; });
            return it == session.links.end() ? nullptr : &*it;
        };
        std::vector<SeamlessSwitch> left = advance_seamless_switch(
            std::move(pending->switches), links, now, find, [&](Link&& link, const LinkId& oldId) {
                std::erase_if(session.links, [&](const Link& l) { return l.id == oldId; });
                session.links.push_back(std::move(link));
                completed = true;
            });
        // One finished entry is enough: with two links moving, the first to finish is swapped in
        // and records the new relay, while the other goes back into the slot with the same relay.
        if (completed) session.relayServerInfo = pending->relay;
        if (!left.empty()) slot = PendingRelaySwitch{std::move(left), pending->relay};
    }
}

}  // namespace Mirn::halvo_plugin
