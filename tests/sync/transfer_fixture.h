#pragma once
// A GL context on the test thread, which plays the render thread (the transfers check it), and
// an engine with the mesh and shader factories the transfers take their quad and shaders from.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine_config.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "sync/image_transfer.h"
#include "types/frame/frame_to_rgba.h"
#include "utils/thread.h"

namespace Mirn::TestUtil {

class TransferTest : public testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();
        gl_ = std::make_unique<GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        engine_ = Engine::New::createWith(config);
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }

    std::unique_ptr<ImageTransfer> make(VideoCaptureFormat format, int32_t w, int32_t h,
                                        ConversionPlace place = ConversionPlace::automatic,
                                        TextureFilter filter = TextureFilter::Nearest) {
        TransferServices services = engine_.transferServices();
        services.conversionPlace = place;
        return instance_image_transfer(services, format, pack_frame_size(w, h), filter);
    }
    // A drop detector with the engine's services, as the transfers make theirs.
    GpuDropDetector makeDetector() {
        TransferServices services = engine_.transferServices();
        return GpuDropDetector::create(*services.shaders, services.dropDetector);
    }

    // The output texture's pixels as RGBA (alpha 255 for RGB outputs), picture row 0 first.
    static std::vector<uint8_t> read_rgba(Texture texture) {
        const int32_t bpp = bytes_per_pixel(texture.format());
        std::vector<uint8_t> raw(static_cast<size_t>(texture.width()) * texture.height() * bpp);
        texture.download(raw);
        if (bpp == 4) return raw;
        std::vector<uint8_t> rgba(static_cast<size_t>(texture.width()) * texture.height() * 4);
        for (size_t i = 0; i < rgba.size() / 4; ++i) {
            for (int c = 0; c < 3; ++c) rgba[4 * i + c] = raw[3 * i + c];
            rgba[4 * i + 3] = 255;
        }
        return rgba;
    }

    // Copies `picture` into the transfer's next buffer and submits it (the capture side).
    static bool push(ImageTransferThreadedApi& transfer, const Frame& picture, FrameMetadataOption metadata = {}) {
        Frame* buffer = transfer.nextBuffer();
        const bool copied = buffer != nullptr && frame_copy(picture, *buffer);
        if (buffer != nullptr) transfer.submitFrame(std::move(metadata));
        return copied;
    }

    std::unique_ptr<GlTestContext> gl_;
    Engine engine_;
};

// A tightly packed picture of the format filled by `byte(i)`.
struct TestPicture {
    std::vector<uint8_t> bytes;
    Frame frame;
    template <typename Fill>
    TestPicture(VideoCaptureFormat format, int32_t w, int32_t h, Fill byte) {
        const PlaneLayout layout = frame_plane_layout(format, w, h);
        bytes.resize(static_cast<size_t>(frame_byte_size(format, w, h)));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = byte(i);
        frame.format = format;
        frame.width = w;
        frame.height = h;
        uint8_t* at = bytes.data();
        for (int p = 0; p < 3; ++p) {
            if (layout.rows[p] == 0) continue;
            frame.planes[p] = at;
            frame.strides[p] = layout.rowBytes[p];
            frame.planeSizes[p] = layout.rowBytes[p] * layout.rows[p];
            at += frame.planeSizes[p];
        }
    }
};

}  // namespace Mirn::TestUtil
