// The inference service with a fake TensorRT: engine cache keys and files, load jobs, the
// scheduling of runs, double-buffered outputs, manual triggers and instance lifetimes. The real
// TensorRT is absent here: its missing-library path is tested too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "generated_settings/project_settings.h"
#include "modules/inference/tensorrt/engine_cache.h"
#include "modules/inference/tensorrt/nvinfer_backend.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "support/test_support.h"
#include "utils/file.h"
#include "utils/timer.h"
#include "modules/inference/tensorrt/fake_backend.h"

namespace Mirn {
namespace {

using TestUtil::Counters;
using TestUtil::FakeBackend;
using TestUtil::FakeInstance;
using TestUtil::fake_texture;

class TensorRtTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = TestUtil::make_temp_dir("tensorrt");
        service_ = TensorRt::New::createWith(std::make_unique<FakeBackend>(counters_), dir_);
        ASSERT_TRUE(service_);
        stream_ = Uuid::generate();
        texture_ = fake_texture();
    }
    // Releases the service while counters_ and the other members it was tested with still exist.
    void TearDown() override { service_ = TensorRt(); }

    std::string model(const std::string& name) {
        const std::string path = dir_ + "/" + name;
        TestUtil::write_text(path, "onnx model bytes of " + name);
        return path;
    }
    Config::NeuralNetworkSettings network(const std::string& path) {
        Config::NeuralNetworkSettings n;
        n.network_path = path;
        return n;
    }
    // One render frame of the engine: finished runs, then the per-frame work.
    void frame() {
        service_.update();
        // Only stream_ has an image; an input bound to no stream or to another one receives an
        // empty image.
        service_.runNetworks([&](const Uuid& uuid) {
            return uuid == stream_ ? InferenceInputImage{texture_, uploadTime_} : InferenceInputImage{};
        }, dir_, networks_);
    }
    // Draws at least one frame before checking the condition, and returns false after five seconds
    // so that a stuck job fails the test instead of hanging it.
    template <typename Condition>
    bool frames_until(Condition condition) {
        const Timer timer;
        while (timer.elapsedMs() < 5000.0) {
            frame();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool loaded(const Uuid& uuid) {
        // Both parts are needed: during a reload the old instance stays in place, so a non-null
        // instance alone would report success too early.
        return frames_until([&] { return service_.network(uuid).instance != nullptr && !service_.network(uuid).loading; });
    }
    // Returns -1 when the service reports anything but success. The fake produces only 0 before a
    // run and positive values after it, so -1 can't be mistaken for an output; runNumber is left
    // untouched in that case.
    float output(const Uuid& uuid, int32_t* runNumber = nullptr) {
        MirnPluginTensorData data{};
        if (service_.getTensorData(uuid, "scores", &data) != kTensorRtOk) return -1.0f;
        if (runNumber != nullptr) *runNumber = data.runNumber;
        float value = 0.0f;
        std::memcpy(&value, data.data, sizeof value);
        return value;
    }

    Counters counters_;
    std::string dir_;
    TensorRt service_;
    std::vector<Config::NeuralNetworkSettings> networks_;
    Uuid stream_;
    Texture texture_;
    // Marks the age of the stream's image: a test presents a new frame by changing this value,
    // while the texture stays the same.
    double uploadTime_ = 1.0;
};

TEST(TensorRtLibrary, WithoutTensorRtThereIsNoService) {
    EXPECT_FALSE(load_and_initialize_libnvinfer());
    EXPECT_FALSE(load_and_initialize_libnvonnxparser());
    EXPECT_EQ(make_nvinfer_backend(), nullptr);
    // Without a backend the handle is empty, yet the calls below must still work on it: lookups
    // return the unavailable code, the list is empty and update() does nothing harmful.
    TensorRt none = TensorRt::New::create();
    EXPECT_FALSE(none);
    std::vector<Config::NeuralNetworkSettings> networks(1);
    int32_t run = -1;
    MirnPluginTensorData data{};
    EXPECT_EQ(none.getTensorData(networks[0].uuid, "x", &data), kTensorRtUnavailable);
    EXPECT_EQ(none.triggerNetwork(networks, networks[0].uuid, &run), kTensorRtUnavailable);
    EXPECT_TRUE(none.networkList().empty());
    none.update();
}

TEST(TensorByteCount, CheckedSixtyFourBitProduct) {
    struct Case {
        std::vector<int32_t> dims;
        uint64_t bytes;
    };
    // 3 x 224 x 224 floats of 4 bytes give 602112. 46341 squared is 2147488281, just above the
    // 32-bit signed limit, so that case fails if the product is formed in 32 bits. Negative or
    // zero dimensions, an empty shape and a product beyond 64 bits all give 0.
    for (const Case& c : {Case{{1, 3, 224, 224}, 602112}, Case{{1, -1, 224}, 0}, Case{{0, 5}, 0}, Case{{}, 0},
                          Case{{65536, 65536, 65536, 65536}, 0}, Case{{46341, 46341}, 8589953124ull}}) {
        SCOPED_TRACE(c.dims.size());
        EXPECT_EQ(tensor_byte_count(c.dims.data(), static_cast<int32_t>(c.dims.size())), c.bytes);
    }
}

TEST(EngineCache, KeyTextAndContentHash) {
    // SHA-256 of "abc" (FIPS 180-4 example), URL-safe base64.
    const std::string abc = "abc";
    EXPECT_EQ(content_hash_text(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=");
    // The input has no field for the convert version; the 3 in the expected text comes from the
    // key function itself. Any change to this text gives existing cache files new names, so the
    // models are built again.
    EngineCacheKeyInput key{"HASH", "Mesa", "llvmpipe", "4.5", 8601, 1};
    EXPECT_EQ(engine_cache_key(key),
              "content_hash: HASH, convert version: 3, vendor: Mesa, renderer llvmpipe, version: 4.5, tensor rt "
              "version: 8601, dla_core: 1");
    const std::string file = engine_cache_file("/data", engine_cache_key(key));
    EXPECT_EQ(file.rfind("/data/trt_cache/", 0), 0u);
    // A SHA-256 digest has 32 bytes, which base64 turns into 44 characters; the remaining 4 are
    // the file extension. The length therefore doesn't depend on how long the key text is.
    EXPECT_EQ(file.size(), std::string("/data/trt_cache/").size() + 44 + 4);
    key.dlaCore = 0;
    EXPECT_NE(engine_cache_file("/data", engine_cache_key(key)), file);
}

TEST(EngineCache, ModelsAreBuiltOnceAndEngineFilesAreRefused) {
    Counters counters;
    FakeBackend backend(counters);
    const std::string dir = TestUtil::make_temp_dir("tensorrt");
    // The load job is called directly here, without a service, so the test sets up the cache
    // directory itself.
    create_directory(dir + "/trt_cache");
    TestUtil::write_text(dir + "/net.onnx", "model");
    TestUtil::write_text(dir + "/net.trt", "a serialised engine from somewhere");
    TestUtil::write_text(dir + "/net.ONNX", "model");
    std::vector<uint8_t> engine;
    handle_load_job(backend, dir, {Uuid::generate(), dir + "/net.onnx", 0, {}}, engine);
    EXPECT_FALSE(engine.empty());
    EXPECT_EQ(counters.builds.load(), 1);
    std::vector<uint8_t> again;
    // The job has a new uuid but the same content and core, so a cache hit also shows that the
    // uuid plays no part in the key.
    handle_load_job(backend, dir, {Uuid::generate(), dir + "/net.onnx", 0, {}}, again);
    EXPECT_EQ(again, engine) << "the cached engine";
    EXPECT_EQ(counters.builds.load(), 1);
    handle_load_job(backend, dir, {Uuid::generate(), dir + "/net.onnx", 1, {}}, again);
    EXPECT_EQ(counters.builds.load(), 2) << "another DLA core, another cache file";
    // The extension check is case-sensitive: net.ONNX is refused although it holds the same bytes
    // as the model already cached. The engine vector still holds the first result when the loop
    // starts, so finding it empty proves that a refused job clears it.
    for (const char* refused : {"/net.trt", "/net.ONNX", "/net.pt", "/net"}) {
        SCOPED_TRACE(refused);
        handle_load_job(backend, dir, {Uuid::generate(), dir + refused, 0, {}}, engine);
        EXPECT_TRUE(engine.empty());
    }
    // Still 2, so none of the refused paths reached the builder.
    EXPECT_EQ(counters.builds.load(), 2);
}

TEST_F(TensorRtTest, NoSettingsNoRecords) {
    frame();
    EXPECT_TRUE(service_.networkList().empty());
}

TEST_F(TensorRtTest, AnEmptyPathEndsWithoutEngine) {
    networks_.push_back(network(""));
    const Uuid uuid = networks_[0].uuid;
    // Loading must end even though there is nothing to load; otherwise the network would stay
    // pending forever.
    ASSERT_TRUE(frames_until([&] { return !service_.network(uuid).loading; }));
    MirnPluginTensorData data{};
    EXPECT_EQ(service_.getTensorData(uuid, "scores", &data), kTensorRtNoEngine);
    // A known network without an engine and an unknown uuid give different codes, so a caller can
    // tell the two apart.
    EXPECT_EQ(service_.getTensorData(Uuid::generate(), "scores", &data), kTensorRtNoNetwork);
}

TEST_F(TensorRtTest, ANetworkRunsOncePerNewFrameOfItsInputs) {
    networks_.push_back(network(model("net.onnx")));
    const Uuid uuid = networks_[0].uuid;
    ASSERT_TRUE(loaded(uuid));
    // One more frame after loading, so that the new engine's inputs appear in the settings before
    // they are indexed.
    frame();
    ASSERT_EQ(networks_[0].inputs.size(), 1u) << "the engine's inputs are mirrored into the settings";
    EXPECT_EQ(networks_[0].inputs[0].input_name, "image");
    // Right after installation: zero-filled values, run number 0.
    int32_t run = -1;
    EXPECT_EQ(output(uuid, &run), 0.0f);
    EXPECT_EQ(run, 0);
    networks_[0].inputs[0].video_stream_uuid = stream_;
    // The fake raises its count inside the run, before the service has taken note of the end, so
    // the test waits for the count and for the running flag to drop.
    ASSERT_TRUE(frames_until([&] { return counters_.runs.load() == 1 && !service_.network(uuid).running; }));
    frame();
    // The first run has submittedRun 0 and therefore writes 1.0.
    EXPECT_EQ(output(uuid), 1.0f);
    // The upload time stays at 1.0 during these frames, so the image counts as already processed.
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(counters_.runs.load(), 1) << "no new frame, no new run";
    uploadTime_ = 2.0;
    ASSERT_TRUE(frames_until([&] { return counters_.runs.load() == 2 && !service_.network(uuid).running; }));
    frame();
    // The second run has submittedRun 1, which gives the value 2.0 and run number 1.
    EXPECT_EQ(output(uuid, &run), 2.0f);
    EXPECT_EQ(run, 1);
    ASSERT_EQ(service_.networkList().size(), 1u);
    EXPECT_EQ(service_.networkList()[0].uuid, uuid);
}

TEST_F(TensorRtTest, ManualTriggerRunsOncePerRequest) {
    networks_.push_back(network(model("net.onnx")));
    const Uuid uuid = networks_[0].uuid;
    ASSERT_TRUE(loaded(uuid));
    frame();
    networks_[0].inputs[0].video_stream_uuid = stream_;
    int32_t requested = -1;
    // The call reports the number of the run it asked for, which the wait below compares with the
    // number attached to the published output.
    EXPECT_EQ(service_.triggerNetwork(networks_, uuid, &requested), kTensorRtOk);
    EXPECT_TRUE(networks_[0].manually_trigger) << "a trigger switches the network to manual mode";
    ASSERT_TRUE(frames_until([&] {
        int32_t run = -1;
        // Right after installation the run number is already 0 with zeroed data, so the number
        // alone could match too early; a positive value proves that a run really wrote the output.
        return output(uuid, &run) > 0.0f && run == requested;
    }));
    // A newer image would start a run in automatic mode; here the count must stay at 1.
    uploadTime_ = 5.0;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(counters_.runs.load(), 1) << "new frames alone do not run a manual network";
}

TEST_F(TensorRtTest, DuplicateInputNamesNeverRun) {
    networks_.push_back(network(model("twice.onnx")));
    const Uuid uuid = networks_[0].uuid;
    ASSERT_TRUE(loaded(uuid));
    frame();
    ASSERT_EQ(networks_[0].inputs.size(), 2u);
    // Both inputs are bound to a live stream, so a missing image can't be the reason that no run
    // starts.
    for (auto& input : networks_[0].inputs) input.video_stream_uuid = stream_;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(counters_.runs.load(), 0);
}

TEST_F(TensorRtTest, AnInstanceIsNeverDestroyedUnderARun) {
    networks_.push_back(network(model("net.onnx")));
    const Uuid uuid = networks_[0].uuid;
    ASSERT_TRUE(loaded(uuid));
    frame();
    networks_[0].inputs[0].video_stream_uuid = stream_;
    // Set before the first run can start, so that run is caught inside the instance and stays
    // there while the network is removed.
    counters_.holdRuns = true;
    ASSERT_TRUE(frames_until([&] { return counters_.running.load() == 1; }));
    networks_.clear();  // the project drops the network while it runs
    frame();
    EXPECT_TRUE(service_.networkList().empty());
    // The record is gone from the list at once, but the instance must outlive it until the held
    // run returns.
    EXPECT_EQ(counters_.liveInstances.load(), 1) << "kept alive by its outstanding run";
    // Lets the run finish; later frames then release the instance, and the destructor's check
    // shows whether that came too soon. The teardown also depends on this, since a held run would
    // never return.
    counters_.holdRuns = false;
    ASSERT_TRUE(frames_until([&] { return counters_.liveInstances.load() == 0; }));
    EXPECT_FALSE(counters_.destroyedWhileRunning.load());
}

TEST_F(TensorRtTest, ANewModificationTimeReloadsAnUnreadableOneDoesNot) {
    const std::string path = model("net.onnx");
    networks_.push_back(network(path));
    const Uuid uuid = networks_[0].uuid;
    ASSERT_TRUE(loaded(uuid));
    // Kept only to compare identity; it must not be dereferenced after a reload, which may have
    // destroyed the instance.
    const NetworkInstance* first = service_.network(uuid).instance;
    frame();
    EXPECT_FALSE(service_.network(uuid).loading) << "an unchanged file is not loaded again";
    // Moves only the time stamp and leaves the bytes alone, so the reload hashes to the same cache
    // key. Five seconds is enough to show even where file times are stored in whole seconds.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    // A cached engine may be installed within the same frame that asked for it.
    ASSERT_TRUE(frames_until([&] { return service_.network(uuid).instance != first && !service_.network(uuid).loading; }))
        << "a touched model is loaded again";
    EXPECT_EQ(counters_.builds.load(), 1) << "same content: the cached engine serves";

    const NetworkInstance* second = service_.network(uuid).instance;
    // With the file gone its modification time can't be read, and the installed engine must stay
    // in use rather than be reloaded or dropped.
    std::filesystem::remove(path);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(service_.network(uuid).loading) << "a time that can't be read asks for nothing";
    EXPECT_EQ(service_.network(uuid).instance, second);
}

TEST_F(TensorRtTest, ChangingTheDlaCoreReloadsWhileTheOldEngineServes) {
    networks_.push_back(network(model("net.onnx")));
    const Uuid uuid = networks_[0].uuid;
    ASSERT_TRUE(loaded(uuid));
    const NetworkInstance* first = service_.network(uuid).instance;
    // The core is part of the cache key, so the unchanged model needs a second build and not just
    // a reload from the cache.
    networks_[0].dla_core = 1;
    frame();
    EXPECT_TRUE(service_.network(uuid).loading);
    EXPECT_EQ(service_.network(uuid).instance, first) << "the old engine keeps serving";
    // Waits for loading to drop, because the instance pointer is non-null all along while the old
    // engine serves.
    ASSERT_TRUE(loaded(uuid));
    EXPECT_NE(service_.network(uuid).instance, first);
    EXPECT_EQ(counters_.builds.load(), 2);
}

}  // namespace
}  // namespace Mirn
