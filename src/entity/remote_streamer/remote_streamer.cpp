/*
 * Receives a streamer's video, audio and statistics over the entity's links, or replays a
 * recording, and offers the videos as captures. The constructor makes the network, the recorder
 * and the frame cache first because later parts take handles to them; the destructor lets go of
 * the users before what they use. Each update advances the main capture, matches the packed videos
 * to the metadata of the last uploaded frame, sends feedback, records statistics and then updates
 * the links. packed and packedStreams are parallel: entry k of one belongs to entry k of the
 * other.
 */
#include "entity/remote_streamer/remote_streamer.h"

#include <algorithm>
#include <string_view>

#include "config/settings_messages.h"
#include "engine/engine.h"
#include "entity/remote_streamer/feedback_graphs.h"
#include "entity/remote_streamer/lltp_receive_statistics.h"
#include "entity/remote_streamer/remote_streamer_impl.h"
#include "generated_settings/entity_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/packed_video_group.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_lltp.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/raw_file_format.h"
#include "processing/raw_recorder/raw_recorder_api.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "services/plugin_manager/plugin_manager.h"
#include "sync/image_transfer_api.h"
#include "transport/network_manager.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr int32_t kDefaultLinkPort = 47000;

// Without links the entity listens for its streamer on the default port (or the port an older
// project kept in the stream's LLTP settings, which moves to the link).
void add_default_link(Config::RemoteStreamerSettings& settings) {
    if (!settings.net_settings.links.empty()) return;
    Config::LinkSettings link;  // fresh uuid, p2p on with the default STUN server, encryption off
    link.mode = Config::LinkMode::receiver;
    link.receive_port = kDefaultLinkPort;
    link.bind_ip = "0.0.0.0";
    link.destination_ip = "127.0.0.1";
    link.destination_port = kDefaultLinkPort;
    // A reference into the settings, so clearing it below makes the move happen once. A stored
    // port of 5000 becomes the link's receive port, while the destination port stays at the
    // default.
    int32_t& lltpPort = settings.stream.typeData.video.capture.implData.lltp().lltp_receive_port;
    if (lltpPort != 0) {
        link.receive_port = lltpPort;
        lltpPort = 0;
    }
    settings.net_settings.links.push_back(std::move(link));
}

// Plug-ins read the newest feedback summary (24 bytes) under "MirnStreamerStatistics_<name>",
// stamped with the frame and time it was written.
void publish_streamer_statistics(Engine& engine, const std::string& entityName, const StreamerFeedbackSummary& summary) {
    PluginManager& plugins = engine.pluginManager();
    if (!plugins) return;
    // The first call creates the entry and later calls overwrite it, so a reader finds only the
    // newest summary.
    PluginParam& entry = plugins.pluginParams()["MirnStreamerStatistics_" + entityName];
    entry.frame = engine.frameCount();
    entry.time = time_now_ns();
    // The size is passed explicitly, so zero bytes inside the summary do not end the copy early.
    entry.value.assign(reinterpret_cast<const char*>(&summary), sizeof summary);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------------

std::unique_ptr<Entity> RemoteStreamer::create(Engine* engine, Config::EntitySettings* settings) {
    // The constructor reads the remote streamer member of the record without a check of its own,
    // so a record of another type has to be turned away here.
    if (engine == nullptr || settings == nullptr || settings->type != Config::EntityType::remote_streamer) {
        MIRN_LOG_ERROR("A remote streamer needs the engine and a remote streamer record");
        return nullptr;
    }
    return std::make_unique<RemoteStreamer>(engine, settings);
}

RemoteStreamer::RemoteStreamer(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    Config::RemoteStreamerSettings& s = settings->typeData.remote_streamer();
    m.engine = engine;
    // Written into the entity's own settings, so from here on the record has at least one link, in
    // replay as well.
    add_default_link(s);
    m.network = NetworkManager::New::create(*engine, settings->uuid);
    m.recorder = RawRecorder::create(engine, RawRecorderTarget{});
    // The cache is built on the recorder's threaded interface, so the recorder has to exist first,
    // and the destructor releases the cache before it.
    m.frameCache = std::make_shared<FrameCacheManager>(FrameCacheManager::create(m.recorder.threadedApi()));
    const bool replay = !s.recording_path.empty();
    // Without links (an engine without the link layer) nothing is sent or received, as in replay.
    const bool offline = replay || !m.network;
    // Offline, the feedback gets an empty port and is told so; it still exists, so the update and
    // the accessors need no null check for it.
    m.feedback = StreamerFeedback::New::create(offline ? FeedbackPort{} : m.network.feedbackPort(), offline);
    // From here on, com-channel messages to this entity travel over its links.
    if (ComChannelManager* channels = m.channels()) {
        m.version = VersionTelemetry::create(*channels);
        if (m.network) {
            // Kept for the destructor, which unregisters the link by this key. Without a network
            // it stays nil, and nothing is unregistered.
            m.comChannelKey = m.network.id();
            channels->registerLink(m.comChannelKey, m.network.comChannelPort(), settings->uuid);
        }
    }

    // Replay ends the constructor here. No LLTP capture is made, m.lltp stays null, and the audio
    // link gets neither the network nor the recorder.
    if (replay) {
        m.audio = RealtimeAudioLink::New::create(*engine, nullptr, nullptr, true, s.realtime_audio_settings, true);
        m.startReplay(s);
        return;
    }
    Config::PanoramaVideoStream& stream = s.stream;
    // Id 0 counts as not set. The main stream takes 1, and the ids given to packed videos begin at
    // 2.
    if (stream.id == 0) {
        stream.id = 1;
        stream.type = Config::PanoramaVideoStreamType::video;
    }
    // Set on every live start, whatever capture kind the project has stored, because the capture
    // made below is the LLTP one.
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::lltp;
    if (m.network) {
        auto lltp = std::make_unique<VideoCaptureLltp>(*engine, settings->uuid, m.network.threadedApi(), stream);
        lltp->setFrameCacheManager(m.frameCache);
        // A second, non-owning pointer to the main capture, taken before ownership moves. It gives
        // the update access to the LLTP receive statistics and has to be cleared before
        // mainCapture is reset.
        m.lltp = lltp.get();
        m.mainCapture = std::move(lltp);
        m.audio = RealtimeAudioLink::New::create(*engine, m.network.threadedApi(), m.recorder.threadedApi(), true,
                                                 s.realtime_audio_settings, false);
    }
}

// The order matters throughout: whatever runs threads or holds pointers goes before the thing it
// uses. Replay and audio stop first, the captures follow, then the cache, the recorder and the
// network. A new member belongs ahead of everything it reads from or writes to.
RemoteStreamer::~RemoteStreamer() {
    Impl& m = *impl_;
    m.stopReplay();
    m.audio = RealtimeAudioLink();  // its threads write into the recorder and read the links
    m.packed.clear();  // they cut from the main capture's transfer and point at their records
    m.lltp = nullptr;
    m.mainCapture.reset();
    // The channel manager was given this network's com channel port, so the link is unregistered
    // while the network still exists.
    if (ComChannelManager* channels = m.channels(); channels != nullptr && !m.comChannelKey.isNil()) {
        channels->unregisterLink(m.comChannelKey);
    }
    m.guiTexture = Texture();
    m.packedStreams.clear();
    m.drawList.destroy();
    m.streamNames.clear();
    m.version.reset();
    m.feedback = StreamerFeedback();
    m.frameCache.reset();
    m.recorder.destroy();
    m.network = NetworkManager();  // the links go last
}

// ---- Entity ------------------------------------------------------------------------------------------

const char* RemoteStreamer::getTypeName() const { return "Remote Streamer"; }

const char* RemoteStreamer::getIcon() const { return "\xEE\xA3\xB8"; }  // U+E8F8

// Turns a manager that is not available into a null pointer, so that callers have a single check
// to make.
ComChannelManager* RemoteStreamer::Impl::channels() const {
    ComChannelManager& channels = engine->comChannelManager();
    return channels ? &channels : nullptr;
}

// Reads the alignment messages that arrived on the link. Each one that decodes replaces the whole
// list, so the last of several wins; an empty or unreadable message leaves the earlier names in
// place.
void RemoteStreamer::Impl::readStreamNames(const Uuid& link) {
    ComChannelManager* channels = this->channels();
    if (channels == nullptr) return;
    const char* id = Config::SettingsMessage<Config::AlignmentMessage>::kId;
    const int32_t count = channels->getMessageCount(link, id);
    for (int32_t i = 0; i < count; ++i) {
        const Slice<const uint8_t> body = channels->getMessage(i, link, id);
        if (body.len <= 0) continue;
        const std::string_view text(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.len));
        Option<Config::AlignmentMessage> message = Config::decode_settings_message<Config::AlignmentMessage>(text);
        if (message) streamNames = std::move(message.value.alignmentData);
    }
}

void RemoteStreamer::Impl::beginPackedFrame(const Config::PanoramaVideoStream& stream) {
    for (size_t k = 0; k < packed.size(); ++k) {
        // Each packed video has a record of its own: the main stream's settings with its own id
        // and size, so that its cuts never write their size into the main stream.
        Config::PanoramaVideoStream& record = *packedStreams[k];
        // Copied afresh on every update, so that changes to the main stream's settings reach the
        // packed videos. The assignment also overwrites id and size, which is why both are put
        // back from the capture before beginFrame sees the record.
        record = stream;
        record.id = packed[k]->streamId();
        const Vec2i size = packed[k]->textureSize();
        record.typeData.video.width = size.x;
        record.typeData.video.height = size.y;
        packed[k]->beginFrame(&record);
    }
}

// Makes the list of packed videos match the packing described by the frame's metadata: videos no
// longer named are dropped, new ones are created, and all that remain get the new metadata.
// Without metadata every packed video goes.
void RemoteStreamer::Impl::syncPackedVideos(Config::PanoramaVideoStream& stream, ImageTransferApi* transfer,
                                            const FrameMetadataOption& metadata) {
    if (!metadata) {
        packed.clear();
        packedStreams.clear();
        return;
    }
    const std::vector<PackedVideoGroup> groups = group_packed_videos(metadata.value.packing);
    // Runs backwards, so that erasing entry k does not shift the entries still to be visited. The
    // capture is erased before its record, because it holds a pointer to that record, and both
    // vectors lose the same index to stay parallel.
    for (size_t k = packed.size(); k-- > 0;) {
        const bool wanted = std::any_of(groups.begin(), groups.end(),
                                        [&](const PackedVideoGroup& g) { return g.videoId == packed[k]->captureIndex(); });
        if (wanted) continue;
        packed.erase(packed.begin() + static_cast<std::ptrdiff_t>(k));
        packedStreams.erase(packedStreams.begin() + static_cast<std::ptrdiff_t>(k));
    }
    for (const PackedVideoGroup& group : groups) {
        auto found = std::find_if(packed.begin(), packed.end(), [&](const auto& capture) {
            return capture->captureIndex() == group.videoId;
        });
        VideoCaptureRemoteStreamer* capture = found != packed.end() ? found->get() : nullptr;
        if (capture == nullptr) {
            Uuid captureId = stream.uuid;
            // The capture id is the stream's uuid with its last byte replaced by the video id, so
            // video 3 ends in byte 3. A video that disappears and comes back gets the same capture
            // id again.
            captureId.bytes[15] = static_cast<uint8_t>(group.videoId);
            const auto streamId = static_cast<int64_t>(packed.size()) + 2;
            // Held by unique_ptr, so the record's address stays the same while the vector grows or
            // shrinks; the capture is given that address.
            auto record = std::make_unique<Config::PanoramaVideoStream>(stream);
            record->id = static_cast<int32_t>(streamId);
            std::unique_ptr<VideoCaptureRemoteStreamer> made = VideoCaptureRemoteStreamer::New::create(
                *engine, captureId, record.get(), transfer, static_cast<RemoteVideoKind>(group.kind), streamId);
            // Nothing has been stored yet at this point, so a failed creation leaves both vectors
            // as they were, and the next update with this group tries again.
            if (!made) continue;
            // beginPackedFrame ran before this capture existed, so its first frame has to be
            // started here.
            made->beginFrame(record.get());
            capture = made.get();
            packed.push_back(std::move(made));
            packedStreams.push_back(std::move(record));
        }
        capture->setFrameMetadata(group, metadata.value);
    }
}

void RemoteStreamer::Impl::recordStatistics(const Config::NetworkManagerSettings& net) {
    RawRecorderThreadedApi* api = recorder.threadedApi();
    if (api == nullptr) return;
    // Statistics go on channels 1 and 3 of the entity's recording, stamped on arrival, one record
    // each per station frame. A frame without a new sample (a silent link) records the last one
    // again, marked as a repeat, so the recording shows the silence as the link had it.
    RecordedSamples& last = recordedSamples;
    // A running count of samples. If it equals the count stored at the last record, no new sample
    // has come in; last.any is false for the first record of a recording, which is therefore never
    // a repeat.
    uint64_t samples = 0;
    const StreamerFeedbackSummary sample = feedback.latestStatsSample(&samples);
    RawRecorderRecord stats;
    stats.kind = static_cast<int32_t>(RawRecordKind::streamer_statistics);
    stats.data = reinterpret_cast<const uint8_t*>(&sample);
    stats.length = static_cast<int32_t>(sizeof sample);
    stats.repeat = last.any && samples == last.samples;
    api->pushRecord(stats, 1);
    std::vector<uint8_t> chunk;
    // Without a network the chunk stays empty, and the record is still pushed with length 0, so
    // both channels keep one record per frame.
    if (network) network.collectExtendedFrameStats(chunk, net.links);
    RawRecorderRecord extended;
    extended.kind = static_cast<int32_t>(RawRecordKind::extended_frame_stats);
    extended.data = chunk.data();
    extended.length = static_cast<int32_t>(chunk.size());
    // These statistics come without a counter, so the bytes themselves are compared: a chunk equal
    // to the previous one counts as a repeat.
    extended.repeat = last.any && chunk == last.extended;
    api->pushRecord(extended, 3);
    last.any = true;
    last.samples = samples;
    // Moved only after the push, since extended.data points into the chunk.
    last.extended = std::move(chunk);
}

// The steps depend on each other. The capture is updated before its transfer is asked for
// metadata, the packed videos follow from that metadata, and the statistics are recorded after the
// feedback has taken in this frame's figures. The recorder, the links and the audio are updated
// even when there is no main capture.
void RemoteStreamer::doUpdate(UpdateContext* context, Mat4* world) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr || context == nullptr) return;
    Impl& m = *impl_;
    Config::RemoteStreamerSettings& s = settings->typeData.remote_streamer();
    Config::PanoramaVideoStream& stream = s.stream;

    if (m.version) m.version->update();
    m.readStreamNames(settings->uuid);

    if (m.mainCapture) {
        m.mainCapture->update(*context, stream);
        ImageTransferApi* transfer = m.mainCapture->imageTransfer(stream);
        // Stays empty when the capture has no transfer, and syncPackedVideos then drops the packed
        // videos.
        FrameMetadataOption metadata;
        if (transfer != nullptr) {
            transfer->update(stream_transfer_settings(stream), context->time);
            metadata = transfer->lastUploadedMetadata();
        }
        // Refreshes the captures that already exist; syncPackedVideos then removes or adds some
        // and starts the new ones itself.
        m.beginPackedFrame(stream);
        m.syncPackedVideos(stream, transfer, metadata);
        m.updateAutoPacking(settings->uuid);

        ImDrawContext& drawContext = m.engine->sceneManager().getImDrawContext();
        if (drawContext.valid()) {
            ImDraw fresh = ImDraw::create(drawContext, context->mouseRay);
            // The draw list is rebuilt on every update, so with the graph switched off an empty
            // list replaces the old one and the panels vanish.
            ImDraw::replace(m.drawList, fresh);
            if (s.streamer_feedback.show_graph) draw_feedback_graphs(m.drawList, m.feedback, *world);
        }
        ReceiveStatistics statistics;
        // Only a live LLTP source has receive statistics. Otherwise sendFeedback is still called,
        // with a default-constructed set.
        if (m.mode == RemoteStreamerMode::live && m.lltp != nullptr) {
            statistics = receive_statistics_of(m.lltp->receiveStatistics(true));
        }
        // The entry for plug-ins is rewritten only when sendFeedback returns more than 0, so its
        // frame and time stamps tell how old the summary is.
        if (m.feedback.sendFeedback(s.streamer_feedback, std::move(statistics)) > 0) {
            publish_streamer_statistics(*m.engine, getName(), m.feedback.summary());
        }
    }

    if (m.mode == RemoteStreamerMode::live && m.recorder.state()) {
        m.recordStatistics(s.net_settings);
    } else {
        m.recordedSamples.any = false;  // the next recording starts with a fresh sample
    }
    m.recorder.update();
    if (m.network) {
        m.network.pushStreamerSample(m.feedback.summary());
        m.network.update(s.net_settings.links);
    }
    if (m.audio) m.audio.update(s.realtime_audio_settings);
    // Counts updates down to the release of the texture: a countdown of 3 frees it on the third
    // update from now. At 0 nothing is pending, and the first test keeps the counter from going
    // negative.
    if (m.guiTextureCountdown > 0 && --m.guiTextureCountdown == 0) m.guiTexture = Texture();
}

void RemoteStreamer::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr || context == nullptr) return;
    Impl& m = *impl_;
    // The list was filled in doUpdate with the world matrix already pushed, so it is drawn with
    // the view projection alone and not with the model matrix.
    if (m.drawList) {
        const ImDrawViewport viewport{0, context->viewport.x, context->viewport.y, context->viewport.z, context->viewport.w};
        m.drawList.draw(m.engine->sceneManager().getImDrawContext(), viewProjection, viewport);
    }
    if (m.network) m.network.drawLinkStatImages(settings->typeData.remote_streamer().net_settings.links, context, model, viewProjection);
}

// ---- HasVideoCaptures -------------------------------------------------------------------------------

std::vector<VideoCaptureBase*> RemoteStreamer::getVideoCaptures() {
    // The main capture comes first, then the packed ones in the order of their records. The
    // pointers are not owned by the caller, and a later update may destroy a packed capture, so
    // they should not be kept across frames.
    std::vector<VideoCaptureBase*> out;
    if (impl_->mainCapture) out.push_back(impl_->mainCapture.get());
    for (auto& capture : impl_->packed) out.push_back(capture.get());
    return out;
}

VideoCaptureBase* RemoteStreamer::getVideoCaptureByStreamId(int32_t streamId) {
    Config::EntitySettings* settings = getSettings();
    // A match with the main stream's id ends the search, so the result is null when there is no
    // main capture, even if packed videos exist.
    if (settings != nullptr && streamId == settings->typeData.remote_streamer().stream.id) return impl_->mainCapture.get();
    for (auto& capture : impl_->packed) {
        if (capture->streamId() == streamId) return capture.get();
    }
    return nullptr;
}

std::string RemoteStreamer::getEntityName() { return getName(); }

Uuid RemoteStreamer::getEntityUuid() { return getUuid(); }

std::vector<Config::PanoramaVideoStream*> RemoteStreamer::getStreams() {
    std::vector<Config::PanoramaVideoStream*> out;
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr) return out;
    out.push_back(&settings->typeData.remote_streamer().stream);
    Impl& m = *impl_;
    // Id and size are written again here, so a caller sees the current texture size even if it
    // changed after beginPackedFrame. The pointers lead to the entity's own records, and edits to
    // the first one change the saved settings.
    for (size_t k = 0; k < m.packed.size(); ++k) {
        Config::PanoramaVideoStream& record = *m.packedStreams[k];
        record.id = m.packed[k]->streamId();
        const Vec2i size = m.packed[k]->textureSize();
        record.typeData.video.width = size.x;
        record.typeData.video.height = size.y;
        out.push_back(&record);
    }
    return out;
}

bool RemoteStreamer::hasVideoCaptures() { return true; }

std::vector<VideoCaptureInfo> RemoteStreamer::describeVideoCaptures() {
    std::vector<VideoCaptureInfo> out;
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr) return out;
    Config::PanoramaVideoStream& stream = settings->typeData.remote_streamer().stream;
    if (impl_->mainCapture) {
        VideoCaptureBase* capture = impl_->mainCapture.get();
        out.push_back({capture, capture->captureId(), capture->streamId(), capture->imageTransfer(stream), capture->name()});
    }
    for (size_t k = 0; k < impl_->packed.size(); ++k) {
        VideoCaptureRemoteStreamer* capture = impl_->packed[k].get();
        // Each packed capture is asked with its own record, which carries its size and id, and not
        // with the main stream.
        out.push_back({capture, capture->captureId(), capture->streamId(), capture->imageTransfer(*impl_->packedStreams[k]),
                       capture->name()});
    }
    return out;
}

// ---- HasRawRecorder and accessors ----------------------------------------------------------------

RawRecorder* RemoteStreamer::getRawRecorder() { return &impl_->recorder; }

// The caller shares ownership, so the transport object can outlive this entity's hold on it. Null
// when the entity has no link layer.
std::shared_ptr<Transport::NetworkManager> RemoteStreamer::networkManager() const {
    return impl_->network ? impl_->network.threadedApi() : nullptr;
}

const NetworkManager& RemoteStreamer::networkService() const { return impl_->network; }

const std::vector<Config::AlignmentData>& RemoteStreamer::streamNames() const { return impl_->streamNames; }

StreamerFeedbackSummary RemoteStreamer::feedbackSummary() const { return impl_->feedback.summary(); }

const StreamerFeedback& RemoteStreamer::feedback() const { return impl_->feedback; }
RealtimeAudioLink& RemoteStreamer::audioLink() { return impl_->audio; }

const std::vector<std::unique_ptr<VideoCaptureRemoteStreamer>>& RemoteStreamer::packedVideos() const {
    return impl_->packed;
}

bool RemoteStreamer::isReplay() const { return impl_->mode == RemoteStreamerMode::replay; }

// Entities are picked by their actual class and returned in the register's order. The pointers are
// not owned and hold only as long as the entities do.
std::vector<RemoteStreamer*> remote_streamer_entities(const EntityRegister& entities) {
    std::vector<RemoteStreamer*> out;
    for (Entity* entity : entities.getEntities()) {
        if (auto* streamer = dynamic_cast<RemoteStreamer*>(entity)) out.push_back(streamer);
    }
    return out;
}

}  // namespace Mirn
