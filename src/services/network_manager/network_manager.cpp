/*
 * Keeps one owner's peer links in step with its settings list and gathers traffic rates, packet
 * events and pictures around them. A manager takes its link layer from the engine's registry; the
 * owner then calls it once per frame, collecting for a recording before update, which trims the
 * logs that collecting reads. Update compares the list with the last applied one by uuid, hands
 * the differences to the link layer, then samples rates and repaints. Rates, logs and streamer
 * samples are held by list position and are rebuilt together. The replay thread shares the packet
 * logs through their lock.
 */
#include "services/network_manager/network_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "graphics/shader/shader_factory.h"
#include "gui/gui_scale.h"
#include "math/mat4.h"
#include "scene/entity_register.h"
#include "services/network_manager/link_stat_image.h"
#include "services/network_manager/network_manager_impl.h"
#include "transport/network_managers.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

// Sorts a settings edit by how update() has to apply it. The edit is soft when each changed field
// is the destination address, the destination port or the allowed keys; one other field makes the
// whole edit hard. Changing destination_port alone gives soft, while destination_port together
// with bind_ip gives hard.
LinkChange link_change(const Config::LinkSettings& now, const Config::LinkSettings& before) {
    std::vector<reflection::FieldChange> changes;
    Config::LinkSettings::diff(now, before, &changes);
    if (changes.empty()) return LinkChange::none;
    for (const reflection::FieldChange& change : changes) {
        const std::string name = change.field != nullptr && change.field->name != nullptr ? change.field->name : "";
        if (name != "destination_ip" && name != "destination_port" && name != "allowed_public_keys") return LinkChange::hard;
    }
    return LinkChange::soft;
}

namespace {

bool same_uuids(const std::vector<Config::LinkSettings>& a, const std::vector<Config::LinkSettings>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].uuid != b[i].uuid) return false;
    }
    return true;
}

bool contains_uuid(const std::vector<Config::LinkSettings>& list, const Uuid& uuid) {
    return std::any_of(list.begin(), list.end(), [&](const Config::LinkSettings& s) { return s.uuid == uuid; });
}

std::string link_stat_entity_name(size_t link) { return "link_stat_" + std::to_string(link); }

// The quad's local x runs along the picture's width (the time within a frame), turned a quarter
// so that time runs upwards; the picture keeps its aspect.
Mat4 link_stat_model(const Mat4& viewProjection, const Mat4& world, float aspect) {
    Mat4 turn = mat4_identity();
    turn.at(0, 0) = 0.0f;
    turn.at(0, 1) = -1.0f;
    turn.at(1, 0) = 1.0f;
    turn.at(1, 1) = 0.0f;
    Mat4 scale = mat4_identity();
    scale.at(0, 0) = scale.at(1, 1) = scale.at(2, 2) = aspect;
    return mat4_mul(mat4_mul(viewProjection, world), mat4_mul(turn, scale));
}

}  // namespace

// ---- Per-link state --------------------------------------------------------------------------

void NetworkManager::Impl::resetPerLinkState(const std::vector<Config::LinkSettings>& list) {
    // Rates and streamer samples have no lock of their own and belong to the render thread. The
    // packet logs are replaced under their lock because the replay thread may be pushing into
    // them.
    MIRN_ASSERT_THREAD(kThreadRender);
    rateHistories.clear();
    rateHistories.resize(list.size());
    {
        auto logs = extendedLinkStats.lock();
        logs->clear();
        logs->resize(list.size());
    }
    streamerSamples.clear();
    streamerSamples.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) streamerSamples.emplace_back(kStreamerSamples, StreamerSample{});
}

// Called each frame, but takes a sample only once the interval has passed. It needs links to be
// the list the histories were sized for, which update() ensures by storing the list before
// sampling.
void NetworkManager::Impl::sampleRates(size_t link) {
    if (link >= rateHistories.size()) return;
    LinkRateHistory& history = rateHistories[link];
    if (history.timer.elapsed() <= LinkRateHistory::kSampleInterval) return;
    for (uint32_t column = 0; column < 4; ++column) {
        // Nothing while the link table is being changed: the sample is simply skipped.
        const auto counters = network->counterColumn(links[link].uuid, column);
        if (!counters) continue;
        history.columns[column].push(*counters, static_cast<float>(LinkRateHistory::kSampleInterval),
                                     LinkRateHistory::kColumnScale[column]);
    }
    history.timer.reset();
}

// Converts the link layer's records into the event form shared by the logs and the recording. No
// records gives an empty list, so callers need no separate check. update() draws from here while
// statistics are on and collectExtendedFrameStats while they are off, so the two don't compete for
// the same records.
std::vector<PacketEvent> NetworkManager::Impl::takeLinkEvents(const Uuid& link) {
    std::vector<PacketEvent> events;
    const auto records = network->takeExtendedRecords(link);
    if (!records) return events;
    events.reserve(records->size());
    for (const Transport::ExtendedLinkStat& record : *records) {
        PacketEvent event;
        event.type = static_cast<int32_t>(record.packetType);
        event.frame = record.frameNumber;
        event.value1 = record.bufferCount;
        event.value2 = record.bufferIndex;
        event.count = 1;  // the link layer reports every datagram on its own
        event.time = record.time;
        events.push_back(event);
    }
    return events;
}

void NetworkManager::Impl::maintainPacketLog(size_t link, PacketLog& log) {
    append_link_events(log, takeLinkEvents(links[link].uuid));
    // Only frames of video prune a log: audio or com-channel traffic alone is bounded here.
    trim_events(log, kMaxRecordedEvents);
}

// Paints the log into an image and then drops the events older than the picture's oldest start
// time. Painting has to come first, since it yields the time the cut uses.
void NetworkManager::Impl::makeLinkStatImage(size_t link, PacketLog& log) {
    if (link >= streamerSamples.size()) return;
    const int32_t width = static_cast<int32_t>(gui_scaled(255.0f));
    const int32_t rows = static_cast<int32_t>(gui_scaled(350.0f));
    std::optional<LinkStatPicture> picture = paint_link_stat_image(log, *streamerSamples[link], width, rows);
    if (!picture) return;  // fewer than three frames: the last image stays
    // Without a GL context (an engine without graphics) the log is still kept short.
    if (imageShader.valid()) {
        const Vec2i size{picture->width, picture->rows};
        if (!log.image.valid() || log.image.size() != size) {
            log.image = Texture::create(size, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Mipmap,
                                        TextureWrap::ClampToEdge);
        }
        if (log.image.valid()) {
            log.image.upload({picture->rgb.data(), static_cast<int32_t>(picture->rgb.size())});
            // The texture filters through mipmaps, so the smaller levels must follow each upload
            // or they would show the previous picture.
            log.image.generateMipmaps();
        }
    }
    drop_events_before(log, picture->oldestStart);
}

// Replays one recorded block into the logs. The block is checked before a record is read: header,
// version, then exact length. A block without records returns early and leaves the logs as they
// are.
void NetworkManager::Impl::pushExtendedFrameStatsFromRawRecording(const uint8_t* chunk, int32_t size) {
    const auto header = read_extended_stats_header(chunk, size);
    if (!header || size <= kExtendedStatsHeaderSize) return;
    if (header->version != kExtendedStatsRawRecVersion) {
        MIRN_LOG_ERROR("Unexpected EXTENDED_STATS_RAW_REC_VERSION");
        return;
    }
    // Computed in 64 bits, because count comes from the data and its product with the record size
    // could exceed 32 bits. The match below means that each index under count lies inside the
    // chunk.
    const int64_t expected = static_cast<int64_t>(header->count) * kExtendedStatsRecordSize + kExtendedStatsHeaderSize;
    if (size != expected) {
        MIRN_LOG_ERROR("Unexpected extended data raw recording chunk size: %d != %lld", size,
                       static_cast<long long>(expected));
        return;
    }
    auto logs = extendedLinkStats.lock();
    std::optional<double> newest;
    for (uint32_t i = 0; i < header->count; ++i) {
        const ExtendedStatsRecord record = read_extended_stats_record(chunk, i);
        if (record.link >= logs->size()) continue;
        PacketEvent event = record.event;
        // Replayed events count as not yet exported, so a recording made during the replay can
        // carry them.
        event.exported = false;
        (*logs)[record.link].events.push_back(event);
        newest = newest ? std::max(*newest, event.time) : event.time;
    }
    // Events after the newest replayed one belong to a later part of the recording (the replay
    // jumped back): they go, and so does everything when nothing of this block was for a log.
    const double tMax = newest.value_or(0.0);
    // This covers each log, also those that got nothing from the block. With block times 4.8 and
    // 5.1, an event at 9.0 left from before the jump is erased and one at 5.1 stays.
    for (PacketLog& log : *logs) {
        trim_events(log, kMaxRecordedEvents);
        std::erase_if(log.events, [&](const PacketEvent& e) { return e.time > tMax; });
    }
}

// ---- The handle ------------------------------------------------------------------------------

NetworkManager NetworkManager::New::create(Engine& engine, const Uuid& owner) {
    NetworkManager manager;
    auto impl = std::make_unique<Impl>();
    impl->engine = &engine;
    impl->owner = owner;
    // Every link is added by the first update, so the registry starts the owner's manager empty.
    impl->network = engine.networkManagers().acquire(owner, Config::NetworkManagerSettings{});
    if (!impl->network) {
        MIRN_LOG_ERROR("No link layer for %s: its network manager is not made", owner.toString().c_str());
        return manager;
    }
    impl->id = Uuid::generate();
    if (engine.meshFactory().valid() && engine.shaderFactory().valid()) {
        impl->quad = engine.meshFactory().instanceVertTex("quad");
        impl->imageShader = engine.shaderFactory().instanceVertFrag("image");
    }
    manager.impl_ = std::move(impl);
    return manager;
}

NetworkManager::NetworkManager() = default;
NetworkManager::NetworkManager(NetworkManager&&) noexcept = default;
// A defaulted assignment would drop the old Impl without the registry step in the destructor.
// Moving the old state into a local runs that destructor at the end of the block, when impl_
// already holds the new state.
NetworkManager& NetworkManager::operator=(NetworkManager&& other) noexcept {
    if (this != &other) {
        NetworkManager old(std::move(*this));
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// A moved-from manager has no impl_ and nothing to give back. Otherwise the engine must still be
// alive, since its registry is reached through the stored pointer.
NetworkManager::~NetworkManager() {
    if (!impl_) return;
    Transport::NetworkManagers& registry = impl_->engine->networkManagers();
    // Only the registry's share of this manager: a later owner with the same uuid keeps its own.
    if (registry.find(impl_->owner) == impl_->network) registry.release(impl_->owner);
    // The link layer goes last (with its last user), after the images and dialogs above.
    std::shared_ptr<Transport::NetworkManager> network = std::move(impl_->network);
    impl_.reset();
}

void NetworkManager::update(const std::vector<Config::LinkSettings>& links) {
    Impl& m = *impl_;
    if (!same_uuids(links, m.links)) {
        for (const Config::LinkSettings& old : m.links) {
            if (!contains_uuid(links, old.uuid)) m.network->removeLink(old.uuid);
        }
        // A refused link keeps its error under its uuid for the windows; nothing is retried
        // until its settings change.
        for (const Config::LinkSettings& link : links) {
            if (!contains_uuid(m.links, link.uuid)) m.network->addLink(link);
        }
        // A mere reorder adds and removes nothing above but still gets here: with [A, B] turned
        // into [B, A], position 0 would otherwise show A's rates and log under B.
        m.resetPerLinkState(links);
        m.publicKeyCache.clear();
    }
    for (const Config::LinkSettings& old : m.links) {
        auto now = std::find_if(links.begin(), links.end(), [&](const Config::LinkSettings& s) { return s.uuid == old.uuid; });
        if (now == links.end()) continue;
        const LinkChange change = link_change(*now, old);
        if (change == LinkChange::none) continue;
        m.network->updateLink(*now, change == LinkChange::soft);
        m.resetPerLinkState(links);
        // The settings may name another key file now. The nil uuid holds the key shown in the
        // common section, which a single link's change can affect.
        m.publicKeyCache.erase(old.uuid);
        m.publicKeyCache.erase(Uuid());
    }
    // Stored after the comparisons, which need the old list, and before the loop below, which
    // pairs positions in this list with the logs.
    m.links = links;

    // A request keeps events flowing for a second, so a short gap between two calls does not
    // switch them off. After a request at 10.0, an update at 10.9 still counts as recording and
    // one at 11.0 does not.
    const bool recording = time_now_s() - m.lastExtendedStatsRequest < 1.0;
    for (size_t i = 0; i < m.links.size(); ++i) {
        m.network->setExtendedStatistics(m.links[i].uuid, m.linkStatsEnabled || recording);
        if (!m.linkStatsEnabled) continue;
        m.sampleRates(i);
        auto logs = m.extendedLinkStats.lock();
        if (i >= logs->size()) continue;
        m.maintainPacketLog(i, (*logs)[i]);
        m.makeLinkStatImage(i, (*logs)[i]);
    }
}

void NetworkManager::pushStreamerSample(const StreamerFeedbackSummary& summary) {
    Impl& m = *impl_;
    if (!m.linkStatsEnabled) return;
    const StreamerSample sample{time_now_s(), summary};
    for (OwnedRing<StreamerSample>& ring : m.streamerSamples) ring->push_back(sample);
}

// Fills the recording from one of two sources. With statistics on, update() has already moved the
// events into the logs, so they are read from there and marked. With statistics off they are taken
// straight from the link layer and don't pass through a log.
void NetworkManager::collectExtendedFrameStats(std::vector<uint8_t>& out, const std::vector<Config::LinkSettings>& links) {
    Impl& m = *impl_;
    m.lastExtendedStatsRequest = time_now_s();
    std::vector<ExtendedStatsRecord> records;
    size_t skipped = 0;
    // The block has one byte for the link index (the links window allows 16 links).
    auto add = [&](size_t link, const PacketEvent& event) {
        if (!add_extended_stats_record(records, link, event)) ++skipped;
    };
    if (m.linkStatsEnabled) {
        auto logs = m.extendedLinkStats.lock();
        for (size_t i = 0; i < logs->size(); ++i) {
            for (PacketEvent& event : (*logs)[i].events) {
                if (event.exported) continue;
                // The log keeps events for the picture over many frames; the mark stops an event
                // from being written to the recording again at the next call.
                event.exported = true;
                add(i, event);
            }
        }
    } else {
        const size_t logCount = m.extendedLinkStats.lock()->size();
        // The owner's list of this frame, which an edit may have changed since the last update.
        for (size_t i = 0; i < std::min(logCount, links.size()); ++i) {
            for (const PacketEvent& event : m.takeLinkEvents(links[i].uuid)) add(i, event);
        }
    }
    if (skipped > 0) MIRN_LOG_WARN("%zu packet events of links past index 255 left out of the recording", skipped);
    write_extended_stats_chunk(out, records);
}

void NetworkManager::drawLinkStatImages(const std::vector<Config::LinkSettings>& links, DrawContext* /*context*/,
                                        const Mat4& /*model*/, const Mat4& viewProjection) {
    Impl& m = *impl_;
    EntityRegister& entities = m.engine->entityRegister();
    for (size_t i = 0; i < links.size(); ++i) {
        // Finding an entity named for a link turns statistics on for the whole manager, so the
        // scene alone is enough to start the pictures.
        if (entities.findEntityByName(link_stat_entity_name(i)) != nullptr) m.linkStatsEnabled = true;
    }
    if (!m.linkStatsEnabled || !m.imageShader.valid() || !m.quad.valid()) return;
    auto logs = m.extendedLinkStats.lock();
    for (size_t i = 0; i < logs->size(); ++i) {
        Entity* entity = entities.findEntityByName(link_stat_entity_name(i));
        const Texture& image = (*logs)[i].image;
        if (entity == nullptr || !image.valid()) continue;
        const float w = static_cast<float>(image.width());
        const float h = static_cast<float>(image.height());
        m.imageShader.setMat4("mvp", link_stat_model(viewProjection, entity->getWorldMatrix(), w / h));
        m.imageShader.setVec2("imageSize", Vec2{w, h});
        m.imageShader.setTexture("tex", image);
        m.quad.draw(m.imageShader);
    }
}

std::shared_ptr<Transport::NetworkManager> NetworkManager::threadedApi() const { return impl_->network; }

Uuid NetworkManager::id() const { return impl_->id; }

// Null for an empty manager. The pointer stays good when the manager is moved, since the Impl
// itself does not move, and ends when the manager is destroyed.
NetworkManagerThreadedPlaybackApi* NetworkManager::playbackApi() { return impl_.get(); }

namespace {

// A sender of datagram bodies of one type on every link; it keeps the link layer alive.
std::function<void(const uint8_t*, int32_t)> send_on_every_link(std::shared_ptr<Transport::NetworkManager> network,
                                                                 Transport::NetworkPacketType type) {
    return [network = std::move(network), type](const uint8_t* data, int32_t size) {
        // A negative size cast to size_t would become a huge length, so it is dropped first.
        if (size >= 0) network->sendPacket(data, static_cast<size_t>(size), type);
    };
}

}  // namespace

ComChannelLinkPort NetworkManager::comChannelPort() const {
    return {send_on_every_link(impl_->network, Transport::NetworkPacketType::ComChannel),
            impl_->network->comChannelQueue()};
}

FeedbackPort NetworkManager::feedbackPort() const {
    return {send_on_every_link(impl_->network, Transport::NetworkPacketType::Feedback),
            impl_->network->streamerStatsQueue()};
}

bool NetworkManager::linkStatsEnabled() const { return impl_->linkStatsEnabled; }
void NetworkManager::setLinkStatsEnabled(bool enabled) { impl_->linkStatsEnabled = enabled; }

std::vector<PacketEvent> NetworkManager::packetLog(size_t link) const {
    auto logs = impl_->extendedLinkStats.lock();
    if (link >= logs->size()) return {};
    return {(*logs)[link].events.begin(), (*logs)[link].events.end()};
}

Texture NetworkManager::linkStatImage(size_t link) const {
    auto logs = impl_->extendedLinkStats.lock();
    return link < logs->size() ? (*logs)[link].image : Texture();
}

// Columns run Rx packets, Rx bitrate, Tx packets, Tx bitrate, as drawLinkStats picks them. column
// and type are signed, so negatives are turned away before the casts to size_t.
float NetworkManager::newestRate(size_t link, int32_t column, int32_t type) const {
    const Impl& m = *impl_;
    if (link >= m.rateHistories.size() || column < 0 || column > 3 || type < 0 || type >= kCountedPacketTypes) return 0.0f;
    const PodRingbuf<float>& ring = *m.rateHistories[link].columns[static_cast<size_t>(column)].history[static_cast<size_t>(type)];
    return ring.empty() ? 0.0f : ring.last();
}

}  // namespace Mirn
