#pragma once
// What the LLTP sender needs of a link: its settings (uuid, bonding, reverse), its 8-bit link
// index and a send entry that is safe for concurrent callers. The network manager's links
// implement it; so does the plain UDP link of the LLTP tools. The link table is shared by the
// sender, its jobs and the owner that adds and removes links (under the table's lock).

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "generated_settings/network_manager_settings.h"
#include "transport/link_datagram.h"

namespace Mirn::Transport {

class LltpLink {
public:
    virtual ~LltpLink() = default;
    virtual const Config::LinkSettings& settings() const = 0;
    virtual uint8_t linkIndex() const = 0;
    // Sends one finished link datagram (payload + type byte). Any thread.
    virtual void sendDatagram(const SharedBytes& datagram) = 0;
};

struct LltpLinkTable {
    mutable std::shared_mutex mutex;  // LltpLinkTable::mutex guards links
    std::vector<std::shared_ptr<LltpLink>> links;
};

}  // namespace Mirn::Transport
