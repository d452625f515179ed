// The "Inference" section in real ImGui frames, over the service with a fake TensorRT.

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/inference/tensorrt/fake_backend.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "support/test_support.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Opens the tree nodes the panel will draw under these ID scopes (a node's open state lives in
// the window's storage under its ID).
void open_node(std::initializer_list<const char*> path, int index) {
    ImGui::PushID(index);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    int pushed = 0;
    ImGuiID id = 0;
    for (const char* scope : path) {
        // The ID is taken before its own scope is pushed, as ImGui does for a tree node. For
        // {"###Network", "Info"} the final id is "Info" hashed under index and "###Network". An
        // empty path would leave id at 0.
        id = window->GetID(scope);
        ImGui::PushID(scope);
        ++pushed;
    }
    for (int i = 0; i < pushed; ++i) ImGui::PopID();
    ImGui::PopID();
    // The IDs already contain their scopes, so the state can be stored after the pops; it must be
    // set before the panel draws in that frame.
    ImGui::GetStateStorage()->SetInt(id, 1);
}

class InferencePanel : public testing::Test {
protected:
    void SetUp() override {
        dir_ = TestUtil::make_temp_dir("inference_panel");
        service_ = TensorRt::New::createWith(std::make_unique<TestUtil::FakeBackend>(counters_), dir_);
    }
    void draw(TensorRt& service) {
        // Forces the section header open in each frame, since the panel's content would otherwise
        // be hidden.
        ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        TensorRt::drawGui(service, engine_, networks_);
    }
    // Declared before service_, so it is destroyed after it: the fake backend inside the service
    // holds a reference to these counters.
    TestUtil::Counters counters_;
    std::string dir_;
    ImGuiHarness gui_;
    Engine engine_ = TestUtil::make_widget_test_engine();
    TensorRt service_;
    std::vector<Config::NeuralNetworkSettings> networks_;
};

TEST_F(InferencePanel, WithoutTensorRtItOnlySaysSo) {
    TensorRt none;
    auto body = [&] { draw(none); };
    gui_.frame(body);
    // The ID is computed from the label, so the click can be attempted whether or not the button
    // was drawn; the empty list shows that nothing reacted.
    gui_.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Add Neural Network"}), body);
    EXPECT_TRUE(networks_.empty());
}

TEST_F(InferencePanel, AddShowAndDeleteNetworks) {
    auto body = [&] { draw(service_); };
    gui_.frame(body);
    gui_.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Add Neural Network"}), body);
    ASSERT_EQ(networks_.size(), 1u);
    EXPECT_FALSE(networks_[0].uuid.isNil());
    EXPECT_TRUE(networks_[0].network_path.empty());
    EXPECT_FALSE(networks_[0].manually_trigger);
    EXPECT_EQ(networks_[0].dla_core, 0);

    // A loaded network: its tensors, the manual switch and the uuid button.
    const std::string model = dir_ + "/net.onnx";
    TestUtil::write_text(model, "model");
    networks_[0].network_path = model;
    const Timer timer;
    // Loading finishes in the background, so frames are pumped for up to five seconds. The
    // callback hands out empty images, and a timeout shows up in the assertion after the loop.
    while (service_.network(networks_[0].uuid).instance == nullptr && timer.elapsedMs() < 5000.0) {
        service_.runNetworks([](const Uuid&) { return InferenceInputImage{}; }, dir_, networks_);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    service_.runNetworks([](const Uuid&) { return InferenceInputImage{}; }, dir_, networks_);
    ASSERT_NE(service_.network(networks_[0].uuid).instance, nullptr);
    auto opened = [&] {
        // Index 0 is the position of the only network in the list; parents and children are opened
        // in the same frame, before draw() reads their state.
        open_node({"###Network"}, 0);
        open_node({"###Network", "Info"}, 0);
        open_node({"###Network", "IO Tensors"}, 0);
        draw(service_);
    };
    gui_.frame(opened);
    // An input tensor is bound to a stream with the stream selector; an output has none.
    const auto tensorsOpen = [&](int tensor) {
        // The tensor index is captured by value because the returned lambda is called after this
        // one has returned.
        return [&, tensor] {
            ImGui::PushID(0);
            ImGui::PushID("###Network");
            ImGui::PushID("IO Tensors");
            ImGui::PushID(tensor);
            // The tensor's node sits below four scopes: network index, "###Network", "IO Tensors"
            // and tensor index. The four pops below must match them.
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(tensor == 0 ? "image" : "scores"), 1);
            for (int i = 0; i < 4; ++i) ImGui::PopID();
            opened();
        };
    };
    gui_.frame(tensorsOpen(0));
    EXPECT_TRUE(TestUtil::drawn("Source")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Mode: INPUT")) << TestUtil::all_drawn();
    gui_.frame([&] {
        // Node states persist between frames, so the input tensor opened earlier would still draw
        // "Source". Clearing closes everything, and the next call reopens only what the output
        // needs.
        ImGui::GetStateStorage()->Clear();
        tensorsOpen(1)();
    });
    EXPECT_FALSE(TestUtil::drawn("Source")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Mode: OUTPUT")) << TestUtil::all_drawn();
    // An ID depends on the window's current ID stack, so it is computed inside a frame under the
    // same scopes the panel uses, then activated in later frames.
    const ImGuiID manual = [&] {
        ImGuiID id = 0;
        gui_.frame([&] {
            opened();
            ImGui::PushID(0);
            ImGui::PushID("###Network");
            ImGui::PushID("Info");
            id = ImGui::GetID("Manually Trigger");
            ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
        });
        return id;
    }();
    gui_.activate(manual, opened);
    EXPECT_TRUE(networks_[0].manually_trigger);

    // The delete button hangs directly under "###Network", not under "Info", so one scope fewer is
    // pushed.
    const ImGuiID remove = [&] {
        ImGuiID id = 0;
        gui_.frame([&] {
            opened();
            ImGui::PushID(0);
            ImGui::PushID("###Network");
            id = ImGui::GetID("Delete");
            ImGui::PopID();
            ImGui::PopID();
        });
        return id;
    }();
    gui_.activate(remove, opened);
    EXPECT_TRUE(networks_.empty());
}

TEST(TensorNames, TablesOfTheEnumerations) {
    EXPECT_STREQ(tensor_io_mode_name(1), "INPUT");
    EXPECT_STREQ(tensor_data_type_name(0), "Float 32");
    EXPECT_STREQ(tensor_data_type_name(6), "Float 8");
    EXPECT_STREQ(tensor_format_name(9), "Dla linear");
    EXPECT_STREQ(tensor_format_name(12), "Dhwc");
    // 12 is the last value accepted here and 13 must trap. The death test runs the call in a child
    // process, so the signal does not end the test program.
    EXPECT_EXIT(tensor_format_name(13), testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
