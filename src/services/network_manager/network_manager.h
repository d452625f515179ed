#pragma once
// Mirn::NetworkManager: the entity side of one remote streamer's peer links. It holds the
// owner's link layer (Transport::NetworkManager, taken from the engine's registry under the
// owner's uuid, so the owner's other services find the same links there) and keeps it in line
// with the owner's list of link settings: every frame it compares the list with the one it
// applied last and adds, updates (in place when only the destination or the allowed keys
// changed) or removes links. Around the links it keeps what the operator sees: smoothed traffic
// rates per packet type, per-link logs of packet events with the link statistics image drawn
// from them (into the links window and into scene entities named "link_stat_<index>"), and the
// packet events a raw recording carries, written while recording and fed back during replay.
//
// Threads: everything on the render thread, except the playback face
// (pushExtendedFrameStatsFromRawRecording) which the owner's replay thread calls. The packet
// logs are the only state both touch, under "NetworkManager::Impl::extendedLinkStats". The ports
// (comChannelPort, feedbackPort) may be used from any thread; they keep the link layer alive.
//
// The link layer's operations the owner's services use directly (through threadedApi): addLink,
// updateLink, removeLink, linkError (error text and code), linkIndex, p2pStatus, byteTotals,
// counterColumn, setExtendedStatistics, takeExtendedRecords, sendPacket, receivePacket,
// discardPacket and the per-type queues.

#include <cstdint>
#include <memory>
#include <vector>

#include "network/com_channel_link.h"
#include "network/streamer_feedback.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class Texture;
struct DrawContext;
struct Mat4;
struct PacketEvent;
namespace Config {
struct LinkSettings;
}
namespace Transport {
class NetworkManager;
}

class NetworkManagerThreadedPlaybackApi {
public:
    virtual ~NetworkManagerThreadedPlaybackApi() = default;
    // One recorded block of packet events (see link_history.h); any thread.
    virtual void pushExtendedFrameStatsFromRawRecording(const uint8_t* chunk, int32_t size) = 0;
};

class NetworkManager {
public:
    struct Impl;
    struct New {
        // Empty (logged) when the engine has no network managers or the link layer cannot start.
        static NetworkManager create(Engine& engine, const Uuid& owner);
    };
    NetworkManager();
    NetworkManager(NetworkManager&&) noexcept;
    NetworkManager& operator=(NetworkManager&&) noexcept;
    // Lets go of the registry's share of the owner's link layer; the links end with their last user.
    ~NetworkManager();
    explicit operator bool() const { return impl_ != nullptr; }

    // ---- Once per frame, from the owner's update -----------------------------------------------
    // While the owner records, before the two below: appends the block of packet events of
    // record kind -4703 to `out` and keeps the link layer's packet events on for a second.
    void collectExtendedFrameStats(std::vector<uint8_t>& out, const std::vector<Config::LinkSettings>& links);
    void pushStreamerSample(const StreamerFeedbackSummary& summary);
    void update(const std::vector<Config::LinkSettings>& links);

    // From the owner's draw: the link statistics images into the entities named "link_stat_<i>".
    void drawLinkStatImages(const std::vector<Config::LinkSettings>& links, DrawContext* context, const Mat4& model,
                            const Mat4& viewProjection);
    // The links editor inside the owner's property panel; edits the list in place (the next
    // update applies it). `sendingSide`: the streamer's end (new links are Initiators, bonding shown).
    void drawLinksGui(std::vector<Config::LinkSettings>& links, bool sendingSide);

    std::shared_ptr<Transport::NetworkManager> threadedApi() const;
    // Drawn at random at creation: the key under which the owner registers with the com channels.
    Uuid id() const;
    NetworkManagerThreadedPlaybackApi* playbackApi();
    // Com-channel datagrams (type 2) sent on every link and the link layer's com-channel queue.
    ComChannelLinkPort comChannelPort() const;
    // Feedback datagrams (type 3) sent on every link and the streamer statistics queue (type 4).
    FeedbackPort feedbackPort() const;

    // ---- What the windows show ------------------------------------------------------------------
    bool linkStatsEnabled() const;
    void setLinkStatsEnabled(bool enabled);
    // A copy of link i's packet log and its image (empty when there is none).
    std::vector<PacketEvent> packetLog(size_t link) const;
    Texture linkStatImage(size_t link) const;
    // Link i's newest rate sample of a column (0-3) and packet type (0-5); 0 without one.
    float newestRate(size_t link, int32_t column, int32_t type) const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
