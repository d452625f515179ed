/*
 * Answers peers that ask which stitched panoramas this program offers and how one of them is
 * configured, and tells them when a configuration they were sent has changed. An update first
 * compares the stored snapshots with the live settings and sends notices, then moves newly
 * received requests into a queue, then answers a bounded number from its front. A configuration
 * answer stores the snapshot that later notices and the whitelist flag compare against. The output
 * alignment links a panorama's streams to the captures that are sent, and both kinds of answer use
 * the same matching for it.
 */
#include "services/remote_entity/remote_entity_server.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "config/settings_messages.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "modules/video_capture/video_capture.h"
#include "network/com_channel_manager.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/video_packing/output_alignment.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {

using Config::PanoramaVideoStream;
using Config::PanoramaVideoStreamCaptureVideo;
using Config::PanoramaVideoStreamCaptureVideoType;
using Config::RemoteEntityRequest;
using Config::RemoteEntityRequestType;
using Config::RemoteEntityResponse;
using Config::RemoteEntityResponseType;

constexpr const char* kRequestId = Config::SettingsMessage<RemoteEntityRequest>::kId;

// What an output alignment entry sends: its alignment id, and the first capture and first stream
// record of the entity that entry names.
struct AlignedSource {
    int32_t alignmentId = 0;
    Uuid captureId;
    // Borrowed from the owning entity. Lists of these are built anew for each answer and dropped
    // with it, so the pointer is not held across frames.
    const PanoramaVideoStream* stream = nullptr;
};

const PanoramaVideoStreamCaptureVideo& capture_of(const PanoramaVideoStream& s) { return s.typeData.video.capture; }

bool is_clone(const PanoramaVideoStream& s) { return capture_of(s).impl == PanoramaVideoStreamCaptureVideoType::clone; }

// Valid only for a stream whose capture is a clone; callers test is_clone first and rely on the
// short-circuit of &&.
const std::string& clone_source(const PanoramaVideoStream& s) { return capture_of(s).implData.clone().clone_stream; }

// Two stream references name the same thing: equal uuids when both read as one (so the case of
// a hand-edited text does not matter), else equal texts.
bool same_reference(const std::string& a, const std::string& b) {
    Uuid x, y;
    if (Uuid::parse(a, &x) && Uuid::parse(b, &y)) return x == y;
    return a == b;
}

// A panorama stream carries what the source sends: it clones the source's first capture, the
// source's first stream clones it, or both clone the same thing.
bool stream_matches(const PanoramaVideoStream& s, const AlignedSource& source) {
    // Example: the source's first capture has id A and its first stream has uuid B. A panorama
    // stream cloning A matches by the first test, a panorama stream whose own uuid is what B
    // clones matches by the second, and one cloning C while B also clones C matches by the third.
    const PanoramaVideoStream& s0 = *source.stream;
    if (is_clone(s) && same_reference(clone_source(s), source.captureId.toString())) return true;
    if (is_clone(s0) && same_reference(clone_source(s0), s.uuid.toString())) return true;
    return is_clone(s) && is_clone(s0) && same_reference(clone_source(s), clone_source(s0));
}

// The entries of the output alignment whose entity has captures, as many captures as stream
// records, in entry order.
std::vector<AlignedSource> aligned_sources(OutputAlignment* alignment, EntityRegister& entities) {
    std::vector<AlignedSource> out;
    // Without an alignment the result is empty, so a list answer still goes out and reports zero
    // sent streams.
    if (!alignment) return out;
    for (const OutputAlignment::AlignmentEntry& entry : alignment->getAlignmentState()) {
        // The cast of a null entity gives null, so an entry naming an unknown entity is skipped
        // here along with one that has no captures.
        auto* owner = dynamic_cast<HasVideoCaptures*>(entities.findEntity(entry.entity));
        if (!owner) continue;
        const std::vector<VideoCaptureBase*> captures = owner->getVideoCaptures();
        const std::vector<PanoramaVideoStream*> streams = owner->getStreams();
        // Capture 0 and stream 0 are taken as a pair, which holds only while the two lists run in
        // parallel. An entity with 3 captures and 2 stream records is therefore left out.
        if (captures.empty() || captures.size() != streams.size() || !captures[0] || !streams[0]) continue;
        out.push_back({entry.id, captures[0]->captureId(), streams[0]});
    }
    return out;
}

// The first output alignment of the active scene's tree; else the first registered one.
OutputAlignment* find_output_alignment(EntityRegister& entities, SceneManager* scenes) {
    // A missing or invalid scene, or a scene without an alignment, falls through to the register
    // below.
    Scene* scene = scenes ? scenes->getActiveScene() : nullptr;
    if (scene && scene->isValid()) {
        const std::vector<OutputAlignment*> found = collect_output_alignments(scene->getRootEntity());
        if (!found.empty()) return found.front();
    }
    for (Entity* entity : entities.getEntities()) {
        if (auto* alignment = dynamic_cast<OutputAlignment*>(entity)) return alignment;
    }
    return nullptr;
}

// Adds the entity before descending into its children, which gives the root-first order that makes
// front() the topmost match on its branch.
void collect_into(Entity* entity, std::vector<OutputAlignment*>* out) {
    if (!entity) return;
    if (auto* alignment = dynamic_cast<OutputAlignment*>(entity)) out->push_back(alignment);
    for (const std::unique_ptr<Entity>& child : entity->getChildren()) collect_into(child.get(), out);
}

}  // namespace
namespace remote_entity_server_detail {
// The link is stored with the request because the answer may go out frames later and must return
// to the peer that asked.
struct WaitingRequest {
    Uuid link;
    RemoteEntityRequest request;
};

// What one link was last sent of one entity, and the state of its change notices.
struct Snapshot {
    // The whole settings record as it stood at the last configuration answer that was sent, not
    // just its panorama part, so a change anywhere that diff reports causes a notice.
    Config::EntitySettings settings;
    double nextCheckS = 0.0;  // monotonic seconds; no check before
    double intervalS = 0.0;   // between the notices of one report; 0 until the first notice
};
}  // namespace remote_entity_server_detail
using remote_entity_server_detail::WaitingRequest;
using remote_entity_server_detail::Snapshot;

std::vector<OutputAlignment*> collect_output_alignments(Entity* entity) {
    std::vector<OutputAlignment*> out;
    collect_into(entity, &out);
    return out;
}

struct RemoteEntityServer::Impl {
    std::deque<WaitingRequest> waiting;
    // Limits a flood to one warning; readRequests lowers it again once the queue has run empty.
    bool floodWarned = false;
    // By (link, entity uuid).
    std::map<std::pair<Uuid, Uuid>, Snapshot> snapshots;

    // False when the response could not be written (logged) or queued.
    bool send(ComChannelManager& channels, const Uuid& link, const RemoteEntityResponse& response) {
        std::string text;
        // A failed encoding leaves before the channel is touched, so no partial text is sent.
        if (!Config::encode_settings_message(response, &text)) return false;
        return channels.sendMessage(link, Config::SettingsMessage<RemoteEntityResponse>::kId,
                                    Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                         MIRN_CAST(int32_t, text.size())));
    }

    // Compares each snapshot that is due with the entity's live settings. The notice carries just
    // the uuid: the snapshot stays as it was, so the difference persists and the notice repeats
    // until answerConfig stores a newer one.
    void noticeChanges(ComChannelManager& channels, EntityRegister& entities, double now) {
        std::vector<reflection::FieldChange> changes;
        for (auto& [key, snapshot] : snapshots) {
            if (now < snapshot.nextCheckS) continue;
            const auto& [link, entityId] = key;
            Entity* entity = entities.findEntity(entityId);
            const Config::EntitySettings* current = entity ? entity->getSettings() : nullptr;
            if (!current || !channels.hasLink(link)) continue;
            // The vector is reused across the loop, so it is emptied before diff fills it for the
            // next snapshot.
            changes.clear();
            current->diff(snapshot.settings, &changes);
            if (changes.empty()) {
                snapshot.intervalS = 0.0;  // back in step: a later change is reported at once
                continue;
            }
            RemoteEntityResponse notice;
            notice.type = RemoteEntityResponseType::remote_entity_changed;
            notice.typeData.remote_entity_changed.entity_uuid = entityId;
            // The result is not needed: the back-off advances either way, and a notice that failed
            // to go out is made up for by the next repeat.
            send(channels, link, notice);
            // Doubles from the first interval up to the cap: 0.1, 0.2, 0.4, 0.8, 1.6, 3.2, then
            // min(6.4, 5.0) = 5.0 seconds from there on.
            snapshot.intervalS = snapshot.intervalS <= 0.0
                                     ? kFirstNoticeIntervalS
                                     : std::min(snapshot.intervalS * 2.0, kMaxNoticeIntervalS);
            snapshot.nextCheckS = now + snapshot.intervalS;
        }
    }

    // Moves this frame's decodable requests to the back of the queue. Messages that are empty,
    // come from an unknown link or do not decode are skipped without an answer and take no place
    // in the queue.
    void readRequests(ComChannelManager& channels) {
        for (ReceivedMessage& message : channels.receivedMessages(kRequestId)) {
            if (message.data.empty() || !channels.hasLink(message.link)) continue;
            const std::string_view bytes(reinterpret_cast<const char*>(message.data.data()), message.data.size());
            Option<RemoteEntityRequest> request = Config::decode_settings_message<RemoteEntityRequest>(bytes);
            if (!request) continue;
            // With 1024 requests waiting the next one is dropped. Nothing leaves the queue in this
            // loop, so the rest of this frame's requests are dropped as well.
            if (static_cast<int32_t>(waiting.size()) >= kMaxWaitingRequests) {
                if (!floodWarned) {
                    MIRN_LOG_WARN("Remote entity requests dropped: %d are waiting already", kMaxWaitingRequests);
                }
                floodWarned = true;
                continue;
            }
            waiting.push_back({message.link, std::move(request.value)});
        }
        if (waiting.empty()) floodWarned = false;
    }

    // Sends a prepared copy of the entity's panorama settings and, once that worked, remembers the
    // settings as this link's snapshot. An entity that is unknown or no panorama gets no reply, so
    // a peer has to repeat its request by its own timer.
    void answerConfig(ComChannelManager& channels, EntityRegister& entities, OutputAlignment* alignment,
                      const Uuid& link, const Uuid& entityId) {
        Entity* entity = entities.findEntity(entityId);
        auto* panorama = dynamic_cast<PanoramaVideoApi*>(entity);
        if (!panorama || !alignment || !panorama->getPanoramaVideoSettings()) return;

        RemoteEntityResponse response;
        response.type = RemoteEntityResponseType::request_config_response;
        Config::RemoteEntityRequestConfigResponse& answer = response.typeData.request_config_response;
        answer.entity_uuid = entityId;
        // A copy, so the alignment ids and blanked captures below do not reach the entity's own
        // settings.
        answer.pv = *panorama->getPanoramaVideoSettings();
        for (const AlignedSource& source : aligned_sources(alignment, entities)) {
            // One source marks at most one stream, the first that matches. If two sources match
            // the same stream, the later entry's id stands; a stream without a match keeps the id
            // from the entity's settings.
            for (PanoramaVideoStream& s : answer.pv.streams) {
                if (!stream_matches(s, source)) continue;
                s.output_alignment_id = source.alignmentId;
                break;
            }
        }
        // The peer supplies its own video.
        for (PanoramaVideoStream& s : answer.pv.streams) {
            // Has to come after the matching above, since stream_matches reads the captures that
            // are cleared here.
            s.typeData.video.capture = PanoramaVideoStreamCaptureVideo();
            s.typeData.video.capture_src = PanoramaVideoStreamCaptureVideo();
        }
        const Config::EntitySettings* current = entity->getSettings();
        const auto found = snapshots.find({link, entityId});
        // Compared with the previous snapshot before it is replaced below. On a link's first
        // request for this entity there is no snapshot, and the flag is false.
        answer.all_changes_are_whitelisted =
            current && found != snapshots.end() && reflection::only_whitelisted_changes(*current, found->second.settings);
        // What was not sent is no base for the next comparison.
        if (!send(channels, link, response) || !current) return;
        // Creates the entry on the first answer. Zero times make the next update check it at once
        // and start a new back-off at the first interval.
        Snapshot& snapshot = snapshots[{link, entityId}];
        snapshot.settings = *current;
        snapshot.nextCheckS = 0.0;
        snapshot.intervalS = 0.0;
    }

    void answerList(ComChannelManager& channels, EntityRegister& entities, OutputAlignment* alignment,
                    const Uuid& link) {
        const std::vector<AlignedSource> sources = aligned_sources(alignment, entities);
        RemoteEntityResponse response;
        response.type = RemoteEntityResponseType::list_available_response;
        auto& list = response.typeData.list_available_response.available_entities;
        for (Entity* entity : entities.getEntities()) {
            auto* panorama = dynamic_cast<PanoramaVideoApi*>(entity);
            const Config::EntitySettings* settings = entity ? entity->getSettings() : nullptr;
            const Config::PanoramaVideoSettings* pv = panorama ? panorama->getPanoramaVideoSettings() : nullptr;
            // Keeps stitched panoramas only; panorama entities of another type are not offered.
            if (!settings || !pv || pv->type != Config::PanoramaVideoType::panorama_video_config) continue;
            Config::RemoteEntityAvailableEntity item;
            item.entity_name = settings->id;
            item.entity_uuid = entity->getUuid();
            item.stream_count = MIRN_CAST(int32_t, pv->streams.size());
            // Counts alignment sources that match some stream of the panorama. With 4 streams and
            // alignment entries for 2 of them, the peer is told 2 of 4.
            item.sent_streams = MIRN_CAST(
                int32_t, std::count_if(sources.begin(), sources.end(), [&](const AlignedSource& source) {
                    return std::any_of(pv->streams.begin(), pv->streams.end(),
                                       [&](const PanoramaVideoStream& s) { return stream_matches(s, source); });
                }));
            list.push_back(std::move(item));
        }
        // Sent even when nothing is on offer, so that a peer showing an older list can clear it.
        send(channels, link, response);
    }
};

RemoteEntityServer::RemoteEntityServer() = default;
RemoteEntityServer::RemoteEntityServer(RemoteEntityServer&&) noexcept = default;
RemoteEntityServer& RemoteEntityServer::operator=(RemoteEntityServer&&) noexcept = default;
RemoteEntityServer::~RemoteEntityServer() = default;

// The default constructor leaves impl_ null, and update and waitingRequests dereference it, so a
// server must come from here before they are called.
RemoteEntityServer RemoteEntityServer::New::create() {
    RemoteEntityServer server;
    server.impl_ = std::make_unique<Impl>();
    return server;
}

void RemoteEntityServer::update(ComChannelManager& channels, EntityRegister& entities, SceneManager* scenes) {
    Impl& m = *impl_;
    // Runs before the answers, so a notice and a configuration answer of the same frame are queued
    // in that order and the answer has the last word at the peer.
    m.noticeChanges(channels, entities, time_now_s());
    m.readRequests(channels);
    if (m.waiting.empty()) return;
    OutputAlignment* alignment = find_output_alignment(entities, scenes);
    // With 40 requests waiting, three updates handle 16, 16 and 8. A request whose link has gone
    // also uses up one of the 16.
    for (int32_t handled = 0; handled < kMaxRequestsPerFrame && !m.waiting.empty(); ++handled) {
        // Moved out first, because pop_front destroys the queue's element.
        const WaitingRequest next = std::move(m.waiting.front());
        m.waiting.pop_front();
        // A link that went away since the request arrived gets nothing.
        if (!channels.hasLink(next.link)) continue;
        switch (next.request.type) {
        case RemoteEntityRequestType::request_config_message:
            m.answerConfig(channels, entities, alignment, next.link,
                           next.request.typeData.request_config_message.entity_uuid);
            break;
        case RemoteEntityRequestType::list_available_message:
            m.answerList(channels, entities, alignment, next.link);
            break;
        }
    }
}

int32_t RemoteEntityServer::waitingRequests() const { return static_cast<int32_t>(impl_->waiting.size()); }

}  // namespace Mirn
