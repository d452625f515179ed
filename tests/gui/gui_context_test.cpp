// The GUI context on a real window under Xvfb: a frame drawn through the OpenGL 3 back-end and
// read back, input and clipboard through the window service.

#include <glad/gl.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator_server.h"
#include "support/configurator_player.h"
#include "graphics/window_fixture.h"
#include "gui/gui_context.h"
#include "gui/gui_scale.h"
#include "support/gl_test_context.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

class GuiContextTest : public TestUtil::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        server_ = ConfiguratorServer::New::create();
    }
    void TearDown() override {
        gui_.reset();
        WindowTest::TearDown();
        set_gui_scale(1.0f);
    }
    // A hidden 800 x 600 window with its GL context current here, and the GUI context on it.
    void start() {
        open(false, &server_);
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        gui_ = GuiContext::create(window_);
        ImGui::GetIO().IniFilename = nullptr;  // tests leave no layout file behind
    }
    // start(), a frame, and a remote player driving the interface (its input is the window's), its
    // pointer at (x, y).
    RemoteMouseState startDriven(int32_t x, int32_t y) {
        start();
        TestUtil::player_takes_control(server_);
        frame();
        RemoteMouseState mouse;
        mouse.x = x;
        mouse.y = y;
        TestUtil::player_mouse(server_, mouse);
        return mouse;
    }
    // One GUI frame with a window of `colour` at (100, 100), 200 x 100, holding one button.
    bool frame(ImVec4 colour = ImVec4(1, 0, 0, 1)) {
        gui_->newFrame({800, 600}, {800, 600});
        const ImGuiIO& io = ImGui::GetIO();
        if (io.MouseWheel != 0) wheels_.push_back({io.MouseWheel, io.MousePos});
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, colour);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        const bool pressed = ImGui::Button("Press", ImVec2(180, 60));
        ImGui::End();
        ImGui::PopStyleColor();
        gui_->render();
        return pressed;
    }

    ConfiguratorServer server_;
    std::unique_ptr<GuiContext> gui_;
    struct Wheel {
        float turned = 0;
        ImVec2 at;  // the pointer in that frame
    };
    std::vector<Wheel> wheels_;  // the frames that got a turn of the wheel
};

TEST_F(GuiContextTest, DrawsAFrameThroughTheOpenGl3Backend) {
    start();
    glViewport(0, 0, 800, 600);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    frame(ImVec4(1, 0, 0, 1));
    gui_->renderDrawData();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Rows come bottom-up: window y 104 is GL row 600 - 1 - 104.
    const std::vector<uint8_t> panel = TestUtil::GlTestContext::readPixels(104, 600 - 1 - 104, 1, 1);
    EXPECT_EQ(panel, (std::vector<uint8_t>{255, 0, 0, 255}));  // the window's own background, inside its border
    const std::vector<uint8_t> outside = TestUtil::GlTestContext::readPixels(50, 50, 1, 1);
    EXPECT_EQ(outside, (std::vector<uint8_t>{0, 0, 0, 255}));
    const std::vector<uint8_t> button = TestUtil::GlTestContext::readPixels(200, 600 - 1 - 140, 1, 1);
    EXPECT_NE(button, panel);  // the button is drawn over it
}

TEST_F(GuiContextTest, SizesComeFromTheCallerAndAZeroSizeKeepsTheScale) {
    start();
    EXPECT_EQ(gui_scale(), window_.contentScale());
    gui_->newFrame({800, 600}, {1600, 1200});
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800);
    EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, 2);
    ImGui::Render();
    gui_->newFrame({0, 0}, {0, 0});  // minimised
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 0);
    EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.y, 2);
    ImGui::Render();
}

// The layout file of an earlier run gives a window its saved place and size. The file is read
// with its length as the context is made; the empty one of a first start reads as empty.
TEST_F(GuiContextTest, AWindowTakesItsPlaceFromTheLayoutFileOfAnEarlierRun) {
    const std::string layout = app_data_dir() + "imgui.ini";
    ASSERT_TRUE(create_directories(app_data_dir()));
    ASSERT_TRUE(write_entire_file(layout.c_str(), "[Window][saved]\nPos=321,123\nSize=150,80\nCollapsed=0\n"));
    open(false, &server_);
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    gui_ = GuiContext::create(window_);
    gui_->newFrame({800, 600}, {800, 600});
    ImGui::GetIO().IniFilename = nullptr;  // read by now; nothing is written back
    ImGui::Begin("saved");
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImGui::End();
    ImGui::Begin("new");
    const ImVec2 newPos = ImGui::GetWindowPos();
    ImGui::End();
    gui_->render();
    ::unlink(layout.c_str());
    EXPECT_EQ(pos.x, 321);
    EXPECT_EQ(pos.y, 123);
    EXPECT_EQ(size.x, 150);
    EXPECT_EQ(size.y, 80);
    EXPECT_EQ(newPos.x, 60);  // the library's own first place, for a window the file does not name
}

// What lies just past the end of each block the GUI library takes: a layout of a window "heap",
// then the end of a C string.
constexpr char kLayoutPastTheEnd[] = "[Window][heap]\nPos=7,7\nSize=50,50\n";
void* alloc_with_a_layout_past_the_end(size_t size, void* /*userData*/) {
    char* block = static_cast<char*>(std::malloc(size + sizeof kLayoutPastTheEnd));
    if (block != nullptr) std::memcpy(block + size, kLayoutPastTheEnd, sizeof kLayoutPastTheEnd);
    return block;
}
void free_block(void* block, void* /*userData*/) { std::free(block); }

// The empty layout file of a first start reads as empty, not as whatever follows the empty block
// the library loads it into.
TEST_F(GuiContextTest, TheEmptyLayoutFileOfAFirstStartGivesNoWindowAPlace) {
    const std::string layout = app_data_dir() + "imgui.ini";
    ::unlink(layout.c_str());
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc release = nullptr;
    void* userData = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &release, &userData);
    // Both take from malloc: blocks of either are freed by either.
    ImGui::SetAllocatorFunctions(alloc_with_a_layout_past_the_end, free_block);
    open(false, &server_);
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    gui_ = GuiContext::create(window_);
    gui_->newFrame({800, 600}, {800, 600});
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::Begin("heap");
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::End();
    gui_->render();
    ImGui::SetAllocatorFunctions(alloc, release, userData);
    EXPECT_EQ(pos.x, 60);  // the library's own first place
    EXPECT_EQ(pos.y, 60);
}

TEST_F(GuiContextTest, InputReachesTheGuiThroughTheWindowService) {
    startDriven(150, 130);
    // A click shorter than a frame: pressed and released before the next frame.
    const WindowEvent click[] = {WindowEvent::mouseButtonEvent(0, GLFW_PRESS, 0),
                                 WindowEvent::mouseButtonEvent(0, GLFW_RELEASE, 0),
                                 WindowEvent::keyEvent(GLFW_KEY_A, 0, GLFW_PRESS, 0), WindowEvent::charEvent('q')};
    TestUtil::player_events(server_, click, 4);
    window_.update();
    EXPECT_FALSE(frame());  // held in this frame
    // The key came after the press: it waits for the frame after the press's.
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 150);
    window_.update();
    EXPECT_TRUE(frame());  // released: the button was clicked
    // The release has its frame to itself: the key comes in the next.
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);
    EXPECT_TRUE(gui_->wantsMouse());
    window_.update();
    EXPECT_FALSE(frame());
    EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);
}

// A click on the button, then (before the frame that takes its release) the pointer out of the
// panel and a turn of the wheel: the turn reaches the interface in a frame with the pointer where
// it turned, not in the release's frame over the panel, and the scene's scroll is that turn,
// once. The wheel was handed to the interface at once, and the panel under the click took it.
TEST_F(GuiContextTest, TheWheelComesWithThePointerWhereItTurned) {
    RemoteMouseState mouse = startDriven(150, 130);
    const WindowEvent click[] = {WindowEvent::mouseButtonEvent(0, GLFW_PRESS, 0),
                                 WindowEvent::mouseButtonEvent(0, GLFW_RELEASE, 0)};
    TestUtil::player_events(server_, click, 2);
    window_.update();
    frame();
    mouse.x = 600;
    mouse.y = 400;
    TestUtil::player_mouse(server_, mouse);
    const WindowEvent turn = WindowEvent::scrollEvent(0, 1);
    TestUtil::player_events(server_, &turn, 1);
    float scrolled = 0;
    bool clicked = false;
    for (int i = 0; i < 4; ++i) {
        window_.update();
        scrolled += window_.scrollState().scroll;
        clicked = frame() || clicked;
    }
    EXPECT_TRUE(clicked);
    ASSERT_EQ(wheels_.size(), 1u);
    EXPECT_EQ(wheels_[0].turned, 1.0f);
    EXPECT_EQ(wheels_[0].at.x, 600.0f) << "the turn came where the click was";
    EXPECT_EQ(wheels_[0].at.y, 400.0f);
    EXPECT_EQ(scrolled, 1.0f);
}

TEST_F(GuiContextTest, ClipboardGoesThroughTheWindowWhole) {
    start();
    TestUtil::player_takes_control(server_);
    const std::string text(5000, 'c');  // longer than any fixed buffer of 4096 bytes
    TestUtil::player_clipboard(server_, text);
    gui_->newFrame({800, 600}, {800, 600});
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), text);
    ImGui::SetClipboardText("copied");
    ImGui::Render();
    EXPECT_EQ(TestUtil::clipboard_for_player(server_), std::optional<std::string>("copied"));
}

TEST_F(GuiContextTest, RegistersAsTheWindowsGuiInputAndLeavesCleanly) {
    start();
    frame();
    gui_.reset();  // unregisters: later input finds no GUI
    TestUtil::player_takes_control(server_);
    const WindowEvent key = WindowEvent::keyEvent(GLFW_KEY_A, 0, GLFW_PRESS, 0);
    TestUtil::player_events(server_, &key, 1);
    window_.update();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

}  // namespace
}  // namespace Mirn
