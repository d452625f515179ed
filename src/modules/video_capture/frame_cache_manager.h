#pragma once
// Mirn::FrameCacheManager: the per-video frame sink that capture threads call for every frame
// they produce. It forwards raw and coded frames to the raw recorder of the video's entity (so a
// running recording captures them); it keeps no frames. A handle: empty means invalid, and every
// caller checks isValid before pushing. Renderers and entities share it through a
// std::shared_ptr; captures keep a copy of that pointer while their threads run.
//
// Threads: create/destroy/setEntityId on the render thread; pushFrame and pushCodedFrame on any
// capture or streaming thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "processing/raw_recorder/raw_recorder_api.h"

namespace Mirn {

class FrameCacheManager {
public:
    // Who else sees every raw frame (the plug-ins' image callbacks): the cache's entity id, the
    // stream id and the frame, on the capture thread.
    using FrameListener = std::function<void(const std::string& entityId, int32_t streamId, const Frame& frame)>;
    // `recorder` outlives the frame cache; null gives a cache that forwards to nobody. The
    // listener may be empty.
    static FrameCacheManager create(RawRecorderThreadedApi* recorder, FrameListener listener = {});

    FrameCacheManager();
    ~FrameCacheManager();
    FrameCacheManager(FrameCacheManager&&) noexcept;
    FrameCacheManager& operator=(FrameCacheManager&&) noexcept;

    bool isValid() const { return impl_ != nullptr; }
    void destroy();

    // The entity name announced with the frames (under "FrameCacheManager::entityId").
    void setEntityId(const std::string& entityId);
    std::string entityId() const;

    // Moves the presence and payload of the metadata on to the recorder (the caller's option is
    // left empty).
    void pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption& metadata);
    void pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
