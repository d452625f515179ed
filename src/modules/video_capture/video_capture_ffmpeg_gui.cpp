#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture_ffmpeg_impl.h"

namespace Mirn {

void VideoCaptureFfmpeg::drawStreamGui(Config::PanoramaVideoStream&) {}

}  // namespace Mirn
