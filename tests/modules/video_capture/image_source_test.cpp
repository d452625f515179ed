/*
 * Runs the image capture against a real window, GL worker and texture factory. A test writes a
 * small PNG, points a stream at it and calls update(), which starts a load that ends later on the
 * worker. finishLoads() waits for that load and hands its result over; a further update() then
 * writes the picture's size into the stream, while the pixels are reached through imageTransfer().
 * Test bodies run inside onRender(), because the GL context has to be current on the thread that
 * uses it.
 */
#include "modules/video_capture/video_capture_image.h"

#include <gtest/gtest.h>

#include <glad/gl.h>
#include <stb_image_write.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <thread>

#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/gl_async_worker.h"
#include "graphics/texture/texture_factory.h"
#include "graphics/window_fixture.h"
#include "rendered_source_fixture.h"
#include "support/test_support.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {
namespace {

// rgb(x, y) = (x * 40, y * 60, 200) of a W x H picture, first row first.
std::vector<uint8_t> picture_rgb(int w, int h) {
    // Rows are packed without padding, which the stride of w * 3 in writePng() relies on. The cast
    // comes first so that the product is computed in size_t rather than int.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // The cast wraps above 255: x = 6 gives 240, x = 7 gives 280 and so 24. The 5 x 3
            // picture compared pixel by pixel stays below that, with at most 160 in red and 120 in
            // green.
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 60);
            p[2] = 200;
        }
    }
    return rgb;
}

// The texture factory decodes on the GL worker, whose shared context hangs off a window; the
// window wants the main thread's role and the captures the render thread's: the test thread
// keeps the window and runs each test's captures on a render thread with the window's context.
class ImageSource : public TestUtil::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        // Loading the GL functions needs a current context, so the window is opened first. A
        // failed ASSERT here skips the test body, but TearDown() still runs.
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        EngineConfig config;
        config.services.glAsyncWorker = config.services.textureFactory = true;
        dir_ = TestUtil::make_temp_dir("image_source");
        // Only the folder part matters to these tests: relative image paths are resolved against
        // it, and writePng() puts its files there.
        config.projectPath = dir_ + "/project.tproj";
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_.glAsyncWorker().start(&window_));
        engine_.connectServices();
    }
    void TearDown() override {
        // Drops the engine while the window its GL worker was started on still exists.
        engine_ = Engine();
        WindowTest::TearDown();
    }
    void onRender(const std::function<void()>& body) {
        // A context can be current on one thread at a time, so it is released here before the
        // render thread takes it, and released there before this thread takes it back. Capturing
        // by reference is fine because join() outlasts every use. A failed ASSERT inside body
        // returns from body alone, so the release after it still happens.
        window_.releaseContext();
        std::thread render([&] {
            set_thread_info("test render", kThreadRender);
            window_.makeContextCurrent();
            body();
            window_.releaseContext();
        });
        render.join();
        window_.makeContextCurrent();
    }
    // Waits until the worker ran everything queued so far, then lets the factory hand it over.
    void finishLoads() {
        auto marker = std::make_shared<std::atomic<bool>>(false);  // the worker may run it after a failed wait
        engine_.glAsyncWorker().push([marker] { *marker = true; });
        EXPECT_TRUE(TestUtil::wait_for([&] { return marker->load(); }, 20.0)) << "the GL worker ran nothing queued for 20 s";
        // Runs on the calling thread, even after a timed-out wait, so a test then goes on to fail
        // at its own checks as well.
        engine_.textureFactory().update();
    }
    std::string writePng(const std::string& name, int w, int h) {
        const std::string path = dir_ + "/" + name;
        stbi_write_png(path.c_str(), w, h, 3, picture_rgb(w, h).data(), w * 3);
        return path;
    }
    static Config::PanoramaVideoStream image_stream(const std::string& path) {
        Config::PanoramaVideoStream stream;
        stream.id = 7;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
        stream.typeData.video.capture.implData.image().image_path = path;
        return stream;
    }

    Engine engine_;
    std::string dir_;
};

TEST_F(ImageSource, ShowsThePicturesPixelsOnceLoaded) {
    onRender([&] {
        const std::string path = writePng("a.png", 5, 3);
        Config::PanoramaVideoStream stream = image_stream(path);
        auto source = VideoCaptureImage::create(&engine_, stream);
        EXPECT_STREQ(source->name(), "Image");
        ImageTransferApi* transfer = source->imageTransfer(stream);
        ASSERT_NE(transfer, nullptr);
        EXPECT_STREQ(transfer->displayName(), "Image");
        EXPECT_FALSE(transfer->texture({}, 0).valid());  // nothing loaded before the first update

        source->update({}, stream);
        EXPECT_FALSE(transfer->texture({}, 0).valid());  // still loading: nothing, not the placeholder
        EXPECT_EQ(stream.typeData.video.width, 0);
        EXPECT_FALSE(transfer->status().hasUploaded);

        finishLoads();
        // The size reaches the stream in this second update(); the first one left the width at 0.
        source->update({}, stream);
        const Texture texture = transfer->texture({}, 0);
        ASSERT_TRUE(texture.valid());
        // Width and height differ so that swapping them would fail.
        EXPECT_EQ(texture.size(), (Vec2i{5, 3}));
        EXPECT_EQ(stream.typeData.video.width, 5);
        EXPECT_EQ(stream.typeData.video.height, 3);
        EXPECT_TRUE(transfer->status().hasUploaded);
        EXPECT_FALSE(transfer->texture({}, 1).valid());
        // Read back with four bytes per pixel against three in the reference. Pixel (2, 1) starts
        // at byte 28 here and at byte 21 there, and both hold 80, 60, 200.
        const std::vector<uint8_t> pixels = TestUtil::read_texture(texture);
        const std::vector<uint8_t> rgb = picture_rgb(5, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * 5 + x) * 4];
                const uint8_t* q = &rgb[(static_cast<size_t>(y) * 5 + x) * 3];
                EXPECT_EQ(p[0], q[0]);
                EXPECT_EQ(p[1], q[1]);
                EXPECT_EQ(p[2], q[2]);
            }
        }
    });
}

TEST_F(ImageSource, TheSamePathIsNotLoadedAgainAndTwoSourcesShareOneTexture) {
    onRender([&] {
        const std::string path = writePng("b.png", 4, 4);
        Config::PanoramaVideoStream stream = image_stream(path);
        auto first = VideoCaptureImage::create(&engine_, stream);
        auto second = VideoCaptureImage::create(&engine_, stream);
        first->update({}, stream);
        const double loaded = first->imageTransfer(stream)->lastUploadTime();
        // Lets the clock move on, so an upload time stamped anew by the next update() would differ
        // from the one kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        first->update({}, stream);
        EXPECT_EQ(first->imageTransfer(stream)->lastUploadTime(), loaded);
        // Asked for before finishLoads() hands the first request's result over, so sharing is
        // checked for a load still under way.
        second->update({}, stream);
        finishLoads();
        const Texture a = first->imageTransfer(stream)->texture({}, 0);
        const Texture b = second->imageTransfer(stream)->texture({}, 0);
        // Without this, two empty textures with equal handles would pass as shared.
        ASSERT_TRUE(a.valid());
        EXPECT_EQ(a.handle(), b.handle());
    });
}

TEST_F(ImageSource, ARelativePathIsTakenFromTheProjectFolderAndAnEmptyOneKeepsThePicture) {
    onRender([&] {
        writePng("c.png", 2, 6);
        Config::PanoramaVideoStream stream = image_stream("c.png");
        auto source = VideoCaptureImage::create(&engine_, stream);
        source->update({}, stream);
        finishLoads();
        source->update({}, stream);
        EXPECT_EQ(stream.typeData.video.width, 2);
        EXPECT_EQ(stream.typeData.video.height, 6);
        stream.typeData.video.capture.implData.image().image_path.clear();
        source->update({}, stream);
        EXPECT_EQ(stream.typeData.video.height, 6);
        // The path is kept as configured, not as resolved against the project folder, and clearing
        // the setting does not clear it.
        EXPECT_EQ(source->loadedPath(), "c.png");
    });
}

TEST_F(ImageSource, AFileThatCannotBeLoadedShowsNothing) {
    onRender([&] {
        TestUtil::write_text(dir_ + "/broken.png", "not a picture");
        // Covers a file that does not exist and one that exists but does not decode. Each gets a
        // fresh source and stream, so the width of 0 cannot be left over from the other.
        for (const std::string& path : {dir_ + "/missing.png", dir_ + "/broken.png"}) {
            SCOPED_TRACE(path);
            Config::PanoramaVideoStream stream = image_stream(path);
            auto source = VideoCaptureImage::create(&engine_, stream);
            source->update({}, stream);
            finishLoads();
            source->update({}, stream);
            EXPECT_FALSE(source->imageTransfer(stream)->texture({}, 0).valid());
            EXPECT_EQ(stream.typeData.video.width, 0);
        }
    });
}

}  // namespace
}  // namespace Mirn
