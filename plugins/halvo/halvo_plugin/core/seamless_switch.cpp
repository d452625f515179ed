#include "plugins/halvo/halvo_plugin/core/seamless_switch.h"

#include "plugin_sdk/log.h"

namespace Mirn::halvo_plugin {
namespace {
constexpr const char* kSwitchTag = "halvo_plugin::seamless_switch";
}

std::optional<std::vector<SeamlessSwitch>> SeamlessSwitch::start(const Sdk::LinkCalls& links,
                                                                 const halvo_shared::RelayServerInfo& relay,
                                                                 LinkKind kind, const std::vector<Link>& moving,
                                                                 const std::filesystem::path& keyDir,
                                                                 const StartOptions& options, MonoTime now,
                                                                 PluginError* error) {
    auto failed = [&](PluginError e) {
        if (error != nullptr) *error = std::move(e);
        return std::nullopt;
    };
    std::vector<SeamlessSwitch> entries;
    for (const Link& old : moving) {
        const Sdk::LinkAnswer<uint32_t> index = links.indexOf(old.id);
        if (index.error != 0) return failed(PluginError::linkError(index.error));
        const Sdk::LinkAnswer<int32_t> p2p = links.p2pStatus(*index.value);
        const bool established = p2p.error == 0 && *p2p.value == Sdk::kP2pEstablished;
        bool inPlace = true;
        if (kind == LinkKind::Monitor) {
            MIRN_SDK_INFO(kSwitchTag, "Old monitor link: updating relay address in-place");
        } else if (kind == LinkKind::Relay) {
            MIRN_SDK_INFO(kSwitchTag, "Old relay link: updating relay address in-place");
        } else if (established) {
            MIRN_SDK_INFO(kSwitchTag, "Old %s link has P2P, updating relay address in-place", link_kind_text(kind));
        } else {
            inPlace = false;
        }
        if (inPlace) {
            if (PluginResult r = update_link_destination(old, links, relay); !r) return failed(r.error);
            continue;
        }
        const Sdk::LinkAnswer<bool> oldP2p = links.p2pEnabled(*index.value);
        if (oldP2p.error != 0) return failed(PluginError::linkError(oldP2p.error));
        PluginError addError;
        std::optional<Link> added = get_or_add_link(links, old.kind, old.keys, keyDir, &addError);
        if (!added) return failed(addError);
        if (PluginResult r = configure_link(*added, links, relay); !r) return failed(r.error);
        const Sdk::LinkAnswer<uint32_t> newIndex = links.indexOf(added->id);
        if (newIndex.error != 0) return failed(PluginError::linkError(newIndex.error));
        if (int32_t code = links.setP2pEnabled(*newIndex.value, *oldP2p.value); code != 0) {
            return failed(PluginError::linkError(code));
        }
        if (int32_t code = links.setDropOutgoingPackets(*newIndex.value, options.dropOutgoing); code != 0) {
            return failed(PluginError::linkError(code));
        }
        entries.push_back(SeamlessSwitch{std::move(*added), now, options.handshakeGrace, std::nullopt, old.id, kind});
    }
    return entries;
}

bool SeamlessSwitch::poll(const Sdk::LinkCalls& links, std::optional<uint32_t> oldIndex, MonoTime now) {
    if (now - startedAt > kSwitchTimeout) {
        MIRN_SDK_WARN(kSwitchTag, "Seamless %s relay switch timed out, using new relay", link_kind_text(kind));
        return true;
    }
    const Sdk::LinkAnswer<uint32_t> index = links.indexOf(newLink.id);
    if (index.error != 0) return false;
    const Sdk::LinkAnswer<int64_t> fresh = links.timeSinceLastReceivedNs(*index.value);
    if (fresh.error != 0 || *fresh.value > kNewLinkReceivingNs) return false;
    if (!newLinkReceivingSince) newLinkReceivingSince = now;
    if (oldIndex) {
        const Sdk::LinkAnswer<int64_t> old = links.timeSinceLastReceivedNs(*oldIndex);
        if (old.error == 0 && *old.value <= kOldLinkReceivingNs) {
            if (now - *newLinkReceivingSince < handshakeGrace) return false;
            MIRN_SDK_INFO(kSwitchTag, "Seamless %s relay switch: new link has handshake, completing switch", link_kind_text(kind));
            return true;
        }
    }
    MIRN_SDK_INFO(kSwitchTag, "Seamless %s relay switch: old link stopped receiving traffic, completing switch",
                  link_kind_text(kind));
    return true;
}

void cancel_seamless_switch(const std::vector<SeamlessSwitch>& entries, const Sdk::LinkCalls& links, LinkKind kind) {
    MIRN_SDK_WARN(kSwitchTag, "Cancelling previous pending %s seamless switch before starting a new one", link_kind_text(kind));
    for (const SeamlessSwitch& entry : entries) remove_link(entry.newLink, links);
}

std::vector<SeamlessSwitch> advance_seamless_switch(std::vector<SeamlessSwitch> entries, const Sdk::LinkCalls& links,
                                                    MonoTime now, const std::function<const Link*(const LinkId&)>& find,
                                                    const std::function<void(Link&& newLink, const LinkId& oldId)>& finished) {
    // Every entry is polled before any completes: completing one removes a link and moves the
    // host's indices.
    std::vector<bool> done;
    for (SeamlessSwitch& entry : entries) {
        std::optional<uint32_t> oldIndex;
        if (find(entry.oldLinkId) != nullptr) {
            const Sdk::LinkAnswer<uint32_t> found = links.indexOf(entry.oldLinkId);
            if (found.error == 0) oldIndex = *found.value;
        }
        done.push_back(entry.poll(links, oldIndex, now));
    }
    std::vector<SeamlessSwitch> left;
    for (size_t i = 0; i < entries.size(); ++i) {
        SeamlessSwitch& entry = entries[i];
        if (!done[i]) {
            left.push_back(std::move(entry));
            continue;
        }
        if (const Link* old = find(entry.oldLinkId)) remove_link(*old, links);
        const Sdk::LinkAnswer<uint32_t> found = links.indexOf(entry.newLink.id);
        if (found.error == 0) links.setDropOutgoingPackets(*found.value, false);
        finished(std::move(entry.newLink), entry.oldLinkId);
    }
    return left;
}

}  // namespace Mirn::halvo_plugin
