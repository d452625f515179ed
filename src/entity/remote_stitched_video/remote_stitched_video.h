#pragma once
// Mirn::RemoteStitchedVideo: a stitched panorama configured on a remote streamer, shown on the
// operator station (entity type 22). The entity asks the streamer, over the com channels of the
// link that a remote streamer entity holds, for the settings of one of the streamer's panorama
// video entities; it turns the answer into a local panorama configuration whose streams clone the
// packed videos that the remote streamer entity already receives, and draws it with a VideoCube.
// "Convert to Stitch Video" turns what is shown into an ordinary panorama video entity.
//
// The exchange: "REMOTE_CONFIG_REQUEST_ID" requests (the configuration of an entity, the list of
// entities on offer) and "REMOTE_CONFIG_RESPONSE_ID" answers, each the settings text of its
// record, on the link whose id is the remote streamer entity's uuid. While no configuration is
// shown (or the streamer said it changed) a request goes out every 100 ms; an answer whose
// changes are all whitelisted keeps the clones and the renderer, any other rebuilds them.
//
// The trap: the received configuration lives in the entity's own state, not in its settings;
// the settings keep only an unsaved copy for raw recording. Entities are never kept across
// frames: the remote streamer is looked up by uuid on every update.
//
// Render thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "entity/entity.h"
#include "entity/entity_mixins.h"

namespace Mirn {

class ComChannelManager;
class VideoCaptureClone;
namespace Config {
struct RemoteEntityRequest;
struct RemoteEntityResponse;
struct RemoteEntityAvailableEntity;
struct RemoteStitchedVideoSettings;
}  // namespace Config

class RemoteStitchedVideo final : public Entity, public HasRawRecorder {
public:
    // Between two configuration requests while waiting, and between two list requests while the
    // properties are shown (milliseconds).
    static constexpr double kRequestIntervalMs = 100.0;

    // The entity factory's function for entity type 22.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    RemoteStitchedVideo(Engine* engine, Config::EntitySettings* settings);
    ~RemoteStitchedVideo() override;

    // Queues the request's text (no terminating zero) for the link under
    // "REMOTE_CONFIG_REQUEST_ID"; false when it could not be written or queued.
    static bool sendConfigRequest(ComChannelManager& channels, const Config::RemoteEntityRequest& request,
                                  const Uuid& link);
    // The "REMOTE_CONFIG_RESPONSE_ID" messages of the link this frame, parsed, in message order;
    // empty messages and texts that do not parse are skipped.
    static std::vector<Config::RemoteEntityResponse> handleConfigResponse(ComChannelManager& channels,
                                                                          const Uuid& link);

    // ---- Entity ----
    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // ---- HasRawRecorder ----
    RawRecorder* getRawRecorder() override;

    // ---- The property editor's operations ----
    // Shows another remote entity (nil: none): the clones and the renderer go at once.
    void selectRemoteEntity(const Uuid& remoteEntity);
    // A panorama video entity from what is shown, with the selected entity's children, put after
    // the selected entity, which is removed from its own parent; false when nothing was made.
    bool convertToStitchVideo();

    // ---- State (editor, tests) ----
    bool hasRenderer() const;
    const std::vector<std::unique_ptr<VideoCaptureClone>>& clones() const;
    // The received configuration as an entity record (type `entity` until one was applied).
    const Config::EntitySettings& receivedSettings() const;
    const std::vector<Config::RemoteEntityAvailableEntity>& availableEntities() const;
    // Renderers built since the entity was made.
    int32_t rendererBuilds() const;

    struct Impl;

private:
    Config::RemoteStitchedVideoSettings* ownSettings() const;
    void applyConfiguration(Config::RemoteEntityResponse& response);
    void dropRenderer();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
