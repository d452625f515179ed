/*
 * Applies a change to a stream record through the engine when there is one, otherwise directly to
 * the given record.
 */
#include "modules/video_capture/stream_report.h"

#include "engine/engine.h"

namespace Mirn {

void report_stream(Engine* engine, Config::PanoramaVideoStream& stream,
                   const std::function<void(Config::PanoramaVideoStream&)>& write) {
    if (engine != nullptr) {
        engine->changeStreamFromOutside(stream, write);
    } else {
        write(stream);
    }
}

}  // namespace Mirn
