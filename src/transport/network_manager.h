#pragma once
// The network manager of one remote streamer: it owns the streamer's peer links, creates,
// updates and removes them on its worker thread "Create links thread" (retrying failed
// creations about once a second and keeping each link's latest error by link id), sends every
// datagram on every link through "Send Worker", forwards datagrams of links that relay, and
// queues received datagrams by type for the services that read them.
//
// All methods are safe from any thread at once. Link changes are asynchronous: add, update and
// remove queue a message and return at once (after converting the settings: a conversion error
// is recorded and returned right away). A second add of a link id replaces the link.
//
// Host names of destinations are looked up away from the worker, which never waits for the
// name service: a link whose name has no answer yet shows "Creating link..." and is made once
// the answer is there, while the other links' changes go on.
//
// Locks: the link table (reader-writer) is written only by the worker and destruction; the
// error tables are never held together with the link table. Destruction drops the links, then
// stops the send worker, the forwarder and the worker (waiting for a creation in progress, never
// for a name lookup: those end by themselves).

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/bandwidth_control_settings.h"
#include "transport/link.h"
#include "transport/link_tunnel.h"
#include "transport/lltp_sender.h"
#include "transport/network_manager_threaded_api.h"
#include "utils/pod_vec.h"

namespace Mirn::Transport {

class NetworkManager final : public NetworkManagerThreadedApi {
public:
    struct Options {
        bool withLltpSender = false;  // only a streamer sends LLTP frames
        // Tunnels of encrypted links; an empty factory makes encrypted links fail with a tunnel error.
        TunnelFactory tunnels = wireguard_tunnels();
        // Folder of the project file; relative key paths are taken against it.
        std::string projectFolder;
    };
    struct New {
        static std::unique_ptr<NetworkManager> create(Options options);
    };
    ~NetworkManager() override;

    // ---- Link changes (asynchronous; false when the settings cannot be converted) ----
    bool addLink(const Config::LinkSettings& settings);
    // `soft`: only the destination or the allowed keys changed; an established direct path is
    // kept then. Otherwise (and always while there is no direct path) the link is re-created.
    bool updateLink(const Config::LinkSettings& settings, bool soft);
    void removeLink(const Uuid& uuid);

    // 0: no error; 1: the link is still being created; 2: another error. The text is its report.
    struct LinkErrorReport {
        int32_t code = 0;
        std::string text;
    };
    LinkErrorReport linkError(const Uuid& uuid) const;
    int32_t linkErrorCount() const;

    // ---- Datagrams ----
    // Sends payload + type byte on every link, in the order of the calls (queued; waits while 32
    // sends are queued).
    void sendPacket(const uint8_t* data, size_t size, NetworkPacketType type) override;
    // The next datagram of a type with a queue (0-4, 6), waiting at most `timeout`; nothing on
    // time-out, after discardPacket or for a type without a queue.
    std::optional<QueuedDatagram> receivePacket(NetworkPacketType type, std::chrono::milliseconds timeout) override;
    std::optional<QueuedDatagram> tryReceivePacket(NetworkPacketType type);
    // Makes a waiting (or the next) receive of that type return nothing; services call it while
    // they shut down.
    void discardPacket(NetworkPacketType type) override;
    std::shared_ptr<DatagramQueue> lltpQueue() const { return routing_->queues->lltp; }
    // The queues readers take directly (the com channels' link port, the feedback's statistics);
    // a discard marker (discardPacket) arrives there as a datagram without a sender.
    std::shared_ptr<DatagramQueue> comChannelQueue() const { return routing_->queues->comChannel; }
    std::shared_ptr<DatagramQueue> streamerStatsQueue() const { return routing_->queues->streamerStats; }
    // The streamer side: one frame cut into LLTP packets over the links; false without a sender.
    bool sendLltpFrame(const LltpSender::Frame& frame, const Config::StreamerBandwidthControlSettings& settings);
    // The LLTP sender's read-outs. Appends its records of the last (at most 32) frames sent, oldest
    // first; nothing without a sender (a station's manager).
    void lltpSenderStatistics(PodVec<SentFrameRecord>& out) const;
    // Its estimates (exponential averages); 0 without a sender, -1 before its first frame.
    float lltpSenderFrameRate() const;  // Hz
    float lltpSenderBitrate() const;    // Mbit/s

    // ---- Links by id (the first link with the id) ----
    std::optional<uint32_t> linkIndex(const Uuid& uuid) const;
    P2pStatus p2pStatus(const Uuid& uuid) const;  // Unavailable without such a link
    std::optional<std::pair<uint64_t, uint64_t>> byteTotals(const Uuid& uuid) const;  // received, sent
    // Columns 0-3 (packets received, bytes received, packets sent, bytes sent) in type order;
    // nothing while the table is being changed or without such a link.
    std::optional<std::array<uint64_t, LinkStats::kSlots>> counterColumn(const Uuid& uuid, uint32_t column) const;
    bool setExtendedStatistics(const Uuid& uuid, bool on);
    std::optional<std::vector<ExtendedLinkStat>> takeExtendedRecords(const Uuid& uuid);
    std::optional<int64_t> nanosecondsSinceLastReceive(const Uuid& uuid) const;
    // Nothing without such a link or for a plain link (see Link::timeSinceLastHandshakeNs).
    std::optional<int64_t> timeSinceLastHandshake(const Uuid& uuid) const;
    std::optional<SocketAddress> linkLocalAddress(const Uuid& uuid) const;
    size_t linkCount() const;
    // Whether some link takes datagrams from `sender` (the LLTP depayloader's sender check).
    bool isPeer(const SocketAddress& sender) const;

private:
    struct Message;
    struct Worker;
    NetworkManager() = default;
    const Link* findLocked(const Uuid& uuid) const;
    bool post(Message message);
    void relayLoop();
    void sendLoop();

    Options options_;
    std::unique_ptr<LltpSender> lltpSender_;
    std::shared_ptr<LltpLinkTable> links_ = std::make_shared<LltpLinkTable>();
    mutable std::shared_mutex conversionErrorsMutex_;  // NetworkManager::conversionErrorsMutex_ guards conversionErrors_
    std::map<Uuid, LinkError> conversionErrors_;
    std::shared_ptr<Worker> worker_;
    std::shared_ptr<LinkIndexPool> pool_ = std::make_shared<LinkIndexPool>();
    std::shared_ptr<LinkRouting> routing_ = std::make_shared<LinkRouting>();
    std::shared_ptr<BoundedChannel<std::optional<SharedBytes>>> sendJobs_ =
        std::make_shared<BoundedChannel<std::optional<SharedBytes>>>(32);
    std::thread linkThread_;
    std::thread relayThread_;
    std::thread sendThread_;
};

}  // namespace Mirn::Transport
