// "Save Texture": a real texture read back under Xvfb and written as PNG.

#include <glad/gl.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/log_capture.h"
#include "graphics/texture/texture.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Saves small textures through the button and its dialog, then decodes the PNG and compares it
// with the uploaded bytes. Textures need a current GL context, so SetUp creates it before the test
// body runs. Textures local to a test are gone before TearDown drops that context. If the context
// fails, the fatal assertion skips the test body.
class SaveTexture : public testing::Test {
protected:
    void SetUp() override {
        gl_ = std::make_unique<TestUtil::GlTestContext>(16, 16);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("save_texture");
        engine_.settings().last_file_path = dir_;
    }
    void TearDown() override { gl_.reset(); }

    // A 2 x 2 texture of the format holding bytes 0, 1, 2, ...
    static Texture texture(TextureFormat format, int channels) {
        Texture t = Texture::create({2, 2}, TextureType::Tex2d, format, TextureFilter::Nearest, TextureWrap::ClampToEdge);
        std::vector<uint8_t> bytes(static_cast<size_t>(4 * channels));
        // Steps of ten keep the values distinct and within a byte: RGBA fills 16 bytes with 0 to
        // 150, RGB 12 bytes with 0 to 110. A swapped channel or row therefore shows.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(10 * i);
        t.upload(bytes);
        return t;
    }
    // Chooses `name` in a save dialog that the button polls.
    void save(Texture& t, const std::string& name) {
        // The slot starts with a dialog already made for the target path, so no button press is
        // needed; Enter then confirms the name.
        GuiOpenFile slot = GuiOpenFile::createSave(engine_.widgetServices(), "png", "Save Texture", dir_ + name);
        auto body = [&] { MirnSaveTextureButton(engine_.widgetServices(), &slot, t); };
        gui_.frames(2, body);
        gui_.pressKey(GLFW_KEY_ENTER, body);
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    ImGuiHarness gui_;
    Engine engine_ = TestUtil::make_widget_test_engine();
    std::string dir_;
};

TEST_F(SaveTexture, WritesRgbaAndRgbAsPngWithTheExtensionAdded) {
    struct Case {
        TextureFormat format;
        int channels;
        const char* name;
        const char* file;
    };
    // The extension test is case-sensitive: "rgb.png" stays as it is, while "caps.PNG" gains a
    // second extension. RGB rows are 6 bytes long, not a multiple of OpenGL's default alignment of
    // four, so row padding would show up too.
    for (const Case& c : std::initializer_list<Case>{{TextureFormat::RGBA, 4, "shot", "shot.png"},
                                                     {TextureFormat::RGB, 3, "rgb.png", "rgb.png"},
                                                     {TextureFormat::RGBA, 4, "caps.PNG", "caps.PNG.png"}}) {
        SCOPED_TRACE(c.file);
        Texture t = texture(c.format, c.channels);
        save(t, c.name);
        int width = 0, height = 0, channels = 0;
        // The final 0 keeps the file's own channel count, so an RGB file must come back with three
        // channels, not four.
        stbi_uc* pixels = stbi_load((dir_ + c.file).c_str(), &width, &height, &channels, 0);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 2);
        // Fatal, because the loop below takes its bound from the expected count and would
        // otherwise read past a smaller buffer.
        ASSERT_EQ(channels, c.channels);
        for (int i = 0; i < 4 * c.channels; ++i) EXPECT_EQ(pixels[i], 10 * i) << i;
        stbi_image_free(pixels);
    }
}

TEST_F(SaveTexture, OtherFormatsAreRefusedWithAnError) {
    TestUtil::CountingLogCapture log;
    Texture t = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::Red, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge);
    save(t, "red");
    // Exactly one error, although the button is drawn over several frames.
    EXPECT_EQ(log.countErrors("Can't save image with format: Red"), 1);
    EXPECT_FALSE(file_exists(dir_ + "red.png"));
}

TEST_F(SaveTexture, ButtonOpensTheSaveDialogAndIsInactiveWhileItIsOpen) {
    Texture t = texture(TextureFormat::RGBA, 4);
    GuiOpenFile slot;
    auto body = [&] { MirnSaveTextureButton(engine_.widgetServices(), &slot, t); };
    gui_.frame(body);
    // ImGui hides the text after ## but uses it in the ID, which lets the test tell the active
    // button from the inactive one with the same visible label.
    gui_.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Save Texture##_save_texture"}), body);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot.mode(), kFileDialogSave);
    EXPECT_EQ(slot.title(), "Save Texture");
    gui_.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Save Texture##_save_texture_inactive"}), body);
    EXPECT_EQ(slot.draw(), kFileDialogOpen);  // the same dialog, still open
    // No expectation follows; the call only has to return with a null slot.
    gui_.frame([&] { MirnSaveTextureButton(engine_.widgetServices(), nullptr, t); });  // no slot: nothing
}

}  // namespace
}  // namespace Mirn
