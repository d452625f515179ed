#pragma once
// The state of a panorama video entity, shared by its update (panorama_video.cpp) and its
// property editor (panorama_video_gui.cpp). Render thread only.

#include <memory>
#include <vector>

#include "entity/panorama/panorama_video.h"
#include "entity/panorama/stream_status_cards.h"
#include "entity/panorama/video_renderer.h"
#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "gui/panels/image_transfer_panel.h"
#include "graphics/texture_downloader/texture_downloader.h"
#include "modules/video_capture/video_capture.h"
#include "processing/raw_recorder/raw_recorder.h"

namespace Mirn {

// Declaration order is the reverse of the release order: captures first (their threads push
// into the renderer's frame cache, which forwards to the recorder), then the read-back, the
// preview, the recorder, and the renderer last.
struct PanoramaVideo::Impl {
    Engine* engine = nullptr;
    PanoramaVideo* owner = nullptr;
    std::unique_ptr<VideoRenderer> renderer;
    StreamStatusCards statusCards;  // after the renderer's release: GL textures of their own
    // Idle until the recording manager or the entity's own panel starts it; the renderers' frame
    // caches hold its threaded face.
    RawRecorder rawRecorder;
    Texture previewTexture;
    int32_t previewFramesLeft = 0;
    bool textureWindowOpen = false;
    GuiOpenFile saveDialog;  // the input editor's pending "Save Texture" dialog
    int32_t savingStreamId = -1;
    int32_t statisticsUnit = 0;  // the inputs' statistics: 0 fps, 1 ms/frame
    Texture downloadTexture;
    std::unique_ptr<TextureDownloader> downloader;
    int32_t downloadRequests = 0;
    // The single-input editor of an equirectangular or 2D video adds its input once: a stream
    // whose capture could not be made must not make the list grow every frame.
    bool singleInputAdded = false;
    std::vector<std::unique_ptr<VideoCaptureBase>> captures;

    VideoCaptureList captureList() const {
        VideoCaptureList out;
        out.reserve(captures.size());
        for (const auto& c : captures) out.push_back(c.get());
        return out;
    }
    // The pictures for the renderer (collect_stream_pictures), with a status card in the place
    // of each stream whose source has none and says why.
    StreamPictures pictures(const VideoCaptureList& list, Config::PanoramaVideoSettings* settings);
    // Every capture of the engine's entity register by its shown name: what an input's frame
    // group coherence may follow. Empty without an engine.
    std::vector<CoherenceMasterChoice> coherenceMasters() const;
};

}  // namespace Mirn
