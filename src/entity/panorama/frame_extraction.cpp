/*
 * Saves the current pictures of one selected entity's streams as TGA files when the extract event
 * arrives. extract_frames_if_requested() filters by event and entity, downloads the frames and
 * passes them with a shared time stamp to write_extracted_frames(). That function handles each
 * frame on its own, so one failure does not stop the rest, and the result counts only files
 * written.
 */
#include "entity/panorama/frame_extraction.h"

#include <stb_image_write.h>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/update_context.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/tex.h"
#include "services/sources/playback_controls.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/uuid.h"

namespace Mirn {

namespace {

// Channels of the 8-bit formats a TGA file can hold; 0 for the others.
int32_t tga_channels(int32_t format) {
    switch (static_cast<TextureFormat>(format)) {
        case TextureFormat::RGBA:
        case TextureFormat::SRGBA:
        case TextureFormat::RGBA8UI: return 4;
        case TextureFormat::RGB: return 3;
        case TextureFormat::Red: return 1;
        default: return 0;
    }
}

// An empty folder stays empty, so the path becomes relative instead of starting at the root.
std::string with_slash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
    return folder + "/";
}

}  // namespace

int32_t write_extracted_frames(const std::string& folder, const std::string& stamp,
                               const std::vector<DownloadedVideoFrame>& frames) {
    int32_t written = 0;
    for (const DownloadedVideoFrame& frame : frames) {
        // A camera without a picture yet has nothing to write (and no stream id to name a folder).
        if (frame.empty()) continue;
        const int32_t channels = tga_channels(frame.format);
        // The TGA writer takes no stride and reads rows back to back, so padded rows would come
        // out skewed. A 1920 wide RGBA picture needs a stride of exactly 7680. The size check
        // keeps the writer from reading past the data.
        if (channels == 0 || frame.stride != channels * frame.width ||
            frame.data.size() != static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height)) {
            MIRN_LOG_WARN("Frame extraction: the picture of stream %d cannot be written as TGA", frame.stream_id);
            continue;
        }
        const std::string directory = with_slash(folder) + std::to_string(frame.stream_id);
        if (!create_directories(directory)) continue;
        // Each stream has its own folder, so the shared stamp does not collide: streams 1 and 2
        // give 1/<stamp>.tga and 2/<stamp>.tga.
        const std::string path = directory + "/" + stamp + ".tga";
        if (stbi_write_tga(path.c_str(), frame.width, frame.height, channels, frame.data.data()) == 0) {
            MIRN_LOG_ERROR("Frame extraction: failed to write %s", path.c_str());
            continue;
        }
        ++written;
    }
    return written;
}

int32_t extract_frames_if_requested(Engine* engine, UpdateContext* context, const Uuid& entityUuid,
                                    Config::PanoramaVideoSettings* settings, const VideoCaptureList& captures) {
    if (engine == nullptr || context == nullptr || context->events == nullptr || settings == nullptr) return 0;
    if (!context->events->has(kSceneEventExtractFrame)) return 0;
    const Config::RawRecExtractionSettings& extraction = engine->projectSettings().raw_rec_extraction_settings;
    // The nil test comes first because a nil id would otherwise match a nil selection.
    if (entityUuid.isNil() || !(entityUuid == extraction.extraction_entity_selection)) return 0;
    const std::string folder = frame_extraction_folder(*engine, extraction);
    const std::vector<DownloadedVideoFrame> frames = download_video_frames(collect_stream_pointers(settings->streams), captures);
    // One stamp for the whole extraction: the files of one point share their name.
    const std::string stamp = local_time_file_stamp();
    return write_extracted_frames(folder, stamp, frames);
}

}  // namespace Mirn
