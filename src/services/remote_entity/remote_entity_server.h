#pragma once
// Mirn::RemoteEntityServer: the engine service through which a peer reads the configuration of
// this program's panorama video entities over the com channels. A peer lists the stitched
// panoramas on offer ("list_available_message"), asks for one entity's panorama-video settings
// ("request_config_message") and is told afterwards when that entity's settings change
// ("remote_entity_changed"), so that it asks again. Requests arrive under
// "REMOTE_CONFIG_REQUEST_ID", answers leave under "REMOTE_CONFIG_RESPONSE_ID", each as the
// settings text of its record (config/settings_messages.h).
//
// The configuration sent is the entity's own with every stream's capture blanked (the peer brings
// its own video) and each stream's output_alignment_id taken from this program's output
// alignment entity; without an output alignment a configuration request goes unanswered.
//
// Peers: a request is answered on the link it came from only, and only when that link is
// registered with the com channel manager (a message of no known link is never answered). What
// was last sent is kept per link and entity: the change watch and all_changes_are_whitelisted
// compare against it. A peer that floods requests cannot stall a frame: at most
// kMaxRequestsPerFrame are handled per frame, the rest wait in order for the next frames (at most
// kMaxWaitingRequests wait; beyond that new requests are dropped with a warning). Change notices
// for one unchanged report back off: the first goes at once, repeats after 100 ms, 200 ms, ...
// up to kMaxNoticeIntervalS apart, until the peer asks for the configuration again.
//
// Render thread only: created with the engine's services, updated by the engine right after the
// com channel manager's update (so it reads what the links delivered this frame), destroyed with
// the engine.

#include <cstdint>
#include <memory>
#include <vector>

namespace Mirn {

class ComChannelManager;
class Entity;
class EntityRegister;
class OutputAlignment;
class SceneManager;

// The output alignment entities of the subtree rooted at `entity`: the root first, then each
// child's subtree in child order. Empty for a null entity.
std::vector<OutputAlignment*> collect_output_alignments(Entity* entity);

class RemoteEntityServer {
public:
    static constexpr int32_t kMaxRequestsPerFrame = 16;
    static constexpr int32_t kMaxWaitingRequests = 1024;
    static constexpr double kFirstNoticeIntervalS = 0.1;
    static constexpr double kMaxNoticeIntervalS = 5.0;

    struct New {
        static RemoteEntityServer create();
    };
    RemoteEntityServer();
    RemoteEntityServer(RemoteEntityServer&&) noexcept;
    RemoteEntityServer& operator=(RemoteEntityServer&&) noexcept;
    ~RemoteEntityServer();
    explicit operator bool() const { return impl_ != nullptr; }

    // Once per frame. `scenes` may be null (no scene manager): the output alignment is then
    // looked for among the registered entities only.
    void update(ComChannelManager& channels, EntityRegister& entities, SceneManager* scenes);

    // Requests read but not handled yet (over the per-frame bound).
    int32_t waitingRequests() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
