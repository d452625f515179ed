#pragma once
// Frame extraction from raw-recording playback: at each extraction point the playback controls
// raise scene event 10, and the panorama video chosen in the project's extraction settings writes
// the current picture of every input as a TGA file, one subfolder per stream id, all files of one
// extraction named by the same time stamp ("%Y-%m-%d_T_%H_%M_%S.tga").
// Render thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "entity/panorama/video_renderer.h"
#include "processing/calibration/downloaded_video_frame.h"

namespace Mirn {

class Engine;
struct UpdateContext;
struct Uuid;

// The scene event of an extraction point.
inline constexpr int32_t kSceneEventExtractFrame = 10;

// Writes every non-empty frame as <folder>/<stream id>/<stamp>.tga, creating the subfolders.
// Frames of a format that is not 8 bits per channel with 1, 3 or 4 channels are skipped with a
// warning. Returns the number of files written.
int32_t write_extracted_frames(const std::string& folder, const std::string& stamp,
                               const std::vector<DownloadedVideoFrame>& frames);

// The panorama video's update step: when event 10 was raised and the entity is the one chosen
// for extraction, downloads the current picture of every capture and writes it into the
// extraction folder. Returns the number of files written.
int32_t extract_frames_if_requested(Engine* engine, UpdateContext* context, const Uuid& entityUuid,
                                    Config::PanoramaVideoSettings* settings, const VideoCaptureList& captures);

}  // namespace Mirn
