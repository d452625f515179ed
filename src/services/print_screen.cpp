/*
 * Captures a rendered frame by sending it into an off-screen target, then reads it back for a PNG
 * file or for a plug-in. A request is only noted; the next update creates and binds the target,
 * the frame is drawn, and finishCapture unbinds it. The following update reads the pixels and
 * saves them in clipboard mode, and the update after that drops them. A capture thus spans three
 * updates, and its pixels can be fetched only between the last two. The GL calls need the thread
 * that holds the context.
 */
#include "services/print_screen.h"

#include <glad/gl.h>
#include <stb_image_write.h>

#include <cstring>
#include <vector>

#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/path.h"
#include "window/window.h"

namespace Mirn {

namespace {
// Rows bottom first as GL reads them -> a PNG with the top row first. The rows are turned in a
// copy: stb's flip switch is process-wide, and other threads write images with stb too.
bool save_png(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> topFirst(rgba.size());
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        // With a height of 3, output row 0 is copied from input row 2, row 1 from row 1 and row 2
        // from row 0.
        std::memcpy(topFirst.data() + y * row, rgba.data() + (static_cast<size_t>(height) - 1 - y) * row, row);
    }
    return stbi_write_png(path.c_str(), width, height, 4, topFirst.data(), MIRN_CAST(int, row)) != 0;
}
}  // namespace

std::string screenshot_folder() { return app_data_dir() + "screenshots/"; }

// capturing holds while the frame is being drawn into the target, captured from the read-back
// until the next update.
struct PrintScreen::Impl {
    bool capturing = false;
    bool captured = false;
    bool requested = false;
    uint8_t mode = kForPlugin;
    Texture texture;
    Target target;
    // RGBA8 whatever the render format (GL converts on reading), rows bottom first: the layout
    // every consumer below expects.
    std::vector<uint8_t> pixels;
    // Backs the pointer that pluginPixels hands out, so it has to outlive that call.
    std::vector<uint8_t> pluginPixels;
    int32_t width = 0, height = 0;
    std::string lastSaved;

    void readBack() {
        width = texture.width();
        height = texture.height();
        // Widened before multiplying, so a large frame does not overflow 32 bits; 1920 x 1080
        // needs 8294400 bytes.
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        // The buffer size is passed along so that GL cannot write past the vector. Four-byte
        // pixels keep each row a multiple of 4 bytes, so GL's default pack alignment adds no
        // padding.
        glGetTextureImage(texture.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, MIRN_CAST(GLsizei, pixels.size()),
                          pixels.data());
    }

    void toClipboard() {
        // GLFW's clipboard carries text only: the image is saved where the user can find it
        // and the path is logged (and offered as clipboard text by the caller's window).
        const std::string folder = screenshot_folder();
        if (!create_directories(folder)) {
            MIRN_LOG_ERROR("Failed to create dir: %s", folder.c_str());
            return;
        }
        const std::string path = folder + "screenshot_" + local_time_file_stamp() + ".png";
        if (!save_png(path, pixels, width, height)) {
            MIRN_LOG_ERROR("Failed to save screenshot to %s", path.c_str());
            return;
        }
        lastSaved = path;
        MIRN_LOG_INFO("Screenshot saved to %s", path.c_str());
    }
};

PrintScreen PrintScreen::New::create() {
    PrintScreen ps;
    ps.impl_ = std::make_unique<Impl>();
    return ps;
}

// These are defined here because Impl is a complete type only in this file. The methods use impl_
// unchecked, so an object has to come from New::create and must not be used after it was moved
// from.
PrintScreen::PrintScreen() = default;
PrintScreen::~PrintScreen() = default;
PrintScreen::PrintScreen(PrintScreen&&) noexcept = default;
PrintScreen& PrintScreen::operator=(PrintScreen&&) noexcept = default;

// Several requests before one update make a single capture, with the mode of the last.
void PrintScreen::request(uint8_t mode) {
    impl_->requested = true;
    impl_->mode = mode;
}

void PrintScreen::update(Window& window, TextureFormat renderFormat) {
    const Vec2i size = window.valid() ? window.framebufferSize() : Vec2i();
    update(size, renderFormat);
    // captured is cleared by the next update, so the path is put on the clipboard once and does
    // not overwrite what the user copies later.
    if (!impl_->lastSaved.empty() && impl_->captured && impl_->mode == kToClipboard && window.valid()) {
        window.setClipboardText(impl_->lastSaved.c_str());
    }
}

void PrintScreen::update(Vec2i framebufferSize, TextureFormat renderFormat) {
    Impl& m = *impl_;
    // The last capture has had its one update interval for readers; it is dropped before a new
    // request is looked at.
    if (m.captured) {
        m.target = Target();
        m.texture = Texture();
        m.pixels = {};
        m.pluginPixels = {};
        m.captured = false;
    }
    // A target that is still valid here was bound by an earlier update and has been drawn into
    // since.
    if (m.target.valid()) {
        m.readBack();
        if (m.mode == kToClipboard) m.toClipboard();
        m.captured = true;
    }
    if (m.requested) {
        // Cleared before the size is checked: a request that meets an empty framebuffer is
        // dropped, not kept for later.
        m.requested = false;
        if (framebufferSize.x > 0 && framebufferSize.y > 0) {
            m.capturing = true;
            m.texture = Texture::create(framebufferSize, TextureType::Tex2d, renderFormat, TextureFilter::Nearest,
                                        TextureWrap::ClampToEdge);
            m.target = Target::fromTexture(m.texture, CubeFace::None, TextureFormat::DepthStencil32F8);
            m.target.bind();
        }
    }
}

// True once per capture. The target itself stays alive, because the next update takes its validity
// as the sign to read back.
bool PrintScreen::finishCapture() {
    Impl& m = *impl_;
    if (!m.target.valid() || !m.capturing) return false;
    m.target.unbind();
    m.capturing = false;
    return true;
}

// Gives tightly packed RGB rows, top row first, with alpha left out. The data stays owned by this
// object and is good until the next call or the update that drops the capture; the four output
// pointers must not be null and are left untouched on false.
bool PrintScreen::pluginPixels(const uint8_t** data, int32_t* byteCount, int32_t* width, int32_t* height) {
    Impl& m = *impl_;
    if (m.pixels.empty() || !m.texture.valid()) return false;
    const size_t w = static_cast<size_t>(m.width), h = static_cast<size_t>(m.height);
    m.pluginPixels.resize(w * h * 3);
    for (size_t y = 0; y < h; ++y) {
        // For a 2 x 3 image, output row 0 starts at source byte 16, the last row GL delivered.
        const uint8_t* src = m.pixels.data() + (h - 1 - y) * w * 4;
        uint8_t* dst = m.pluginPixels.data() + y * w * 3;
        for (size_t x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    *data = m.pluginPixels.data();
    *byteCount = MIRN_CAST(int32_t, m.pluginPixels.size());
    *width = m.width;
    *height = m.height;
    return true;
}

bool PrintScreen::isCapturing() const { return impl_->capturing; }

const std::string& PrintScreen::lastSavedFile() const { return impl_->lastSaved; }

}  // namespace Mirn
