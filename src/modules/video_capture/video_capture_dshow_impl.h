#pragma once
// The render-thread state of a DirectShow source, shared by the source, its panel and its tests.

#include <functional>
#include <memory>

#include "modules/video_capture/video_capture_dshow.h"
#include "utils/timer.h"

namespace Mirn {

struct VideoCaptureDshow::Impl {
    Engine* engine = nullptr;
    VideoCaptureDshow* owner = nullptr;
    std::function<void()> transferChanged;  // after the transfer was replaced
    ImageTransferMaker makeTransfer;
    std::unique_ptr<DshowGraph> graph;  // none until the first rebuild
    Timer changeTimer;                  // restarted on every frame-rate edit
    bool changePending = false;         // a frame-rate edit waits for 0.4 s of quiet
    bool rebuildRequested = true;       // the first build included
    ImageTransferHwDecoder decoderTransfer;  // holds a decoder only while the format is coded
    Timer rebuildTimer;                 // since the last rebuild: at most one per second

    // The graph goes first (it stops streaming into the transfers), then the decoder transfer.
    ~Impl() {
        graph.reset();
        decoderTransfer = ImageTransferHwDecoder();
    }
};

}  // namespace Mirn
