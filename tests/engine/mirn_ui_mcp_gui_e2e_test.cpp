// The GUI plug-in of the control pipeline (mcp_gui.so) in the real mirn_ui on its own X display:
// with a vehicle status published every frame (by the feeder test plug-in, standing in for the
// operator role) an "MCP Gui" entity draws its latency panel at the bottom centre of the window in
// its stored frame style (an opaque blue frame with white text, read back from the window), and
// draws none when its "disable_latency_gui" setting is 0. Its two shader snippets compile in the
// host's template (init would report the entity as crashed otherwise). The panel's first label,
// "Ping Latency", reads horizontally: as read back from the window it has the extent and the
// glyphs of the same text drawn by the host's own drawing layer (rendered here, in this process).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "math/mat4.h"
#include "mirn_ui_process.h"
#include "services/plugin_manager/plugin_options.h"
#include "support/gl_test_context.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::int_option;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::text_option;
using TestUtil::wait_for;

// The stored style: the default with frame colour (0, 0, 1, 1) and text colour (1, 1, 1, 1).
constexpr const char* kBlueStyle =
    "tWtmcmFtZV9zdHlsZWlSZWN0YW5nbGVrZnJhbWVfY29sb3KE+QAA+QAA+TwA+TwAbGZyYW1lX3NoYWRlcvZrZ2xhc3NfZnJhbWX2bGJvcmRlcl93"
    "aWR0aPkAAGxib3JkZXJfY29sb3KE+j7MzM36PszMzfo+zMzN+TwAanRleHRfY29sb3KE+TwA+TwA+TwA+TwAbmluYWN0aXZlX2NvbG9yhPo+zMzN"
    "+j7MzM36PszMzfk8AG1ob3ZlcmVkX2NvbG9y9mZtYXJnaW6kY3RvcPkAAGZib3R0b235AABkbGVmdPkAAGVyaWdodPkAAGdwYWRkaW5npGN0b3D5"
    "AABmYm90dG9t+QAAZGxlZnT5AABlcmlnaHT5AABrdGV4dF9oZWlnaHT5TQBlYWxpZ272anZlcnRfYWxpZ25jVG9wZGZvbnT2aWljb25fZm9udPZm"
    "c2hhZGVy9mpzaGFkb3dfZGly9mxzaGFkb3dfc2NhbGX5PABsc2hhZG93X2NvbG9yhPo9zMzN+j3MzM36PczMzfo/ZmZmZWRlYnVn9A";

struct Counts {
    int32_t blue = 0, white = 0, width = 0, height = 0;
};

// A picture's white pixels (each channel above 200: text, not its anti-aliased edge on blue).
struct Mask {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> on;
    bool at(int32_t x, int32_t y) const { return on[static_cast<size_t>(y) * width + x] != 0; }
};

struct Box {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    int32_t width() const { return x1 - x0 + 1; }
    int32_t height() const { return y1 - y0 + 1; }
};

bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// The box around the white pixels of the mask inside `within`; empty (width 0) when none.
Box ink_box(const Mask& m, Box within) {
    Box b{within.x1 + 1, within.y1 + 1, within.x0 - 1, within.y0 - 1};
    for (int32_t y = within.y0; y <= within.y1; ++y) {
        for (int32_t x = within.x0; x <= within.x1; ++x) {
            if (!m.at(x, y)) continue;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    }
    if (b.x1 < b.x0) return Box{0, 0, -1, -1};
    return b;
}

// The widest run of empty columns inside the box (the space between two words of one label).
int32_t widest_column_gap(const Mask& m, Box b) {
    int32_t widest = 0, run = 0;
    for (int32_t x = b.x0; x <= b.x1; ++x) {
        bool any = false;
        for (int32_t y = b.y0; y <= b.y1 && !any; ++y) any = m.at(x, y);
        run = any ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    return widest;
}

// The first text line from the top of the mask (rows with white pixels, ended by an empty row),
// and in it the leftmost run of ink whose column gaps are at most `gap`: the first label.
Box first_label(const Mask& m, int32_t gap) {
    int32_t top = -1, bottom = -1;
    for (int32_t y = 0; y < m.height; ++y) {
        bool any = false;
        for (int32_t x = 0; x < m.width && !any; ++x) any = m.at(x, y);
        if (any && top < 0) top = y;
        if (any) bottom = y;
        if (!any && top >= 0) break;
    }
    if (top < 0) return Box{0, 0, -1, -1};
    int32_t left = -1, right = -1, empty = 0;
    for (int32_t x = 0; x < m.width; ++x) {
        bool any = false;
        for (int32_t y = top; y <= bottom && !any; ++y) any = m.at(x, y);
        if (any) {
            if (left < 0) left = x;
            right = x;
            empty = 0;
        } else if (left >= 0 && ++empty > gap) {
            break;
        }
    }
    return ink_box(m, Box{left, top, right, bottom});
}

// How well two boxes of white pixels cover each other (intersection over union), at the best
// shift of up to two pixels either way.
double overlap(const Mask& a, Box ab, const Mask& b, Box bb) {
    double best = 0;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            int32_t both = 0, either = 0;
            const int32_t w = std::max(ab.width(), bb.width()) + 2, h = std::max(ab.height(), bb.height()) + 2;
            for (int32_t y = -2; y < h; ++y) {
                for (int32_t x = -2; x < w; ++x) {
                    const int32_t ax = ab.x0 + x, ay = ab.y0 + y, bx = bb.x0 + x + dx, by = bb.y0 + y + dy;
                    const bool inA = ax >= ab.x0 && ax <= ab.x1 && ay >= ab.y0 && ay <= ab.y1 && a.at(ax, ay);
                    const bool inB = bx >= bb.x0 && bx <= bb.x1 && by >= bb.y0 && by <= bb.y1 && b.at(bx, by);
                    both += inA && inB;
                    either += inA || inB;
                }
            }
            if (either > 0) best = std::max(best, static_cast<double>(both) / either);
        }
    }
    return best;
}

// "Ping Latency" as the host's drawing layer lays out and draws a label of the panel: upright in
// view space, `height` pixels high, white on the panel's blue, with the program's 64-pixel font
// atlas. Top row first.
Mask reference_label(const char* text, float height) {
    constexpr int32_t kW = 400, kH = 100;
    TestUtil::GlTestContext gl(kW, kH);
    Mask m;
    if (!gl.ok()) return m;
    {
        ImDrawContext context = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 64.0f);
        ImDraw list = ImDraw::create(context, Ray());
        list.setDepthTest(false);
        list.pushViewSpace();
        Mat4 pixels = mat4_identity();
        pixels[0] = 2.0f / kW;
        pixels[5] = 2.0f / kH;
        list.pushMatrix(pixels);
        list.addTextAligned(text, Vec3{0, 0, 0}, Vec2{1000, 2 * height}, height, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                            ImDrawTextAlign::Center, Vec4{1, 1, 1, 1});
        set_viewport(0, 0, kW, kH);
        set_clear_color(Vec4{0, 0, 1, 1});
        clear_buffers();
        list.draw(context, mat4_identity(), ImDrawViewport{0, 0, 0, kW, kH});
        gl_finish();
        const std::vector<uint8_t> rgba = TestUtil::GlTestContext::readPixels(0, 0, kW, kH);
        m.width = kW;
        m.height = kH;
        m.on.assign(static_cast<size_t>(kW) * kH, 0);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) m.on[static_cast<size_t>(y) * kW + x] = white(&rgba[((kH - 1 - y) * kW + x) * 4]);
        }
        list.destroy();
    }
    return m;
}

class McpGuiInProgram : public MirnUi {
protected:
    // Starts the program with a feeder and an "MCP Gui" entity (extra settings `options`) and
    // counts the blue and white pixels near the bottom centre once frames have been drawn.
    Counts run(std::vector<Config::PluginEntitySettingsEntry> options, bool expectPanel) {
        const std::string plugins = root_ + "/plugins/";
        EXPECT_TRUE(create_directories(plugins));
        EXPECT_TRUE(copy_file(MIRN_MCP_GUI_PLUGIN, plugins + "mcp_gui.so"));
        EXPECT_TRUE(copy_file(MIRN_MCP_GUI_FEEDER, plugins + "mcp_gui_feeder.so"));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        settings.window.hide_gui = true;  // the scene fills the window
        EXPECT_TRUE(create_directories(path_directory(conf())));
        EXPECT_TRUE(settings.save(conf().c_str(), true));

        Config::ProjectSettings project;
        project.background_color = Vec3{0.1f, 0.1f, 0.1f};
        project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
        project.grid_behaviour = Config::CameraGridBehaviour::hide;
        Config::SceneSettings scene;
        Config::EntitySettings feeder;
        feeder.id = "feeder";
        feeder.type = Config::EntityType::plugin_entity;
        feeder.typeData.plugin_entity().type_id = "4b0f6a52-3c1d-4e8a-9f27-6d5e8c1b2a90";
        scene.root_entity.children.push_back(feeder);
        Config::EntitySettings gui;
        gui.id = "status";
        gui.type = Config::EntityType::plugin_entity;
        gui.typeData.plugin_entity().type_id = "896d6170-b8b8-497b-879b-f71b8d46ca78";
        options.push_back(text_option("style", kBlueStyle));
        gui.typeData.plugin_entity().options = options;
        scene.root_entity.children.push_back(gui);
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/mcp_gui.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));

        EXPECT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        // An unpainted window is dark too: count only once the program drew its first frame.
        EXPECT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
            << log_text(data_);
        Counts c;
        TestUtil::WindowPixels image;
        auto count = [&] {
            if (!grabWindow(image) || image.width < 400 || image.height < 200) return false;
            c = Counts{0, 0, image.width, image.height};
            for (int32_t y = image.height - 120; y < image.height; ++y) {
                for (int32_t x = image.width / 2 - 250; x < image.width / 2 + 250; ++x) {
                    const uint8_t* p = image.at(x, y);
                    c.blue += p[0] < 40 && p[1] < 40 && p[2] > 200;
                    c.white += p[0] > 200 && p[1] > 200 && p[2] > 200;
                }
            }
            const uint8_t* corner = image.at(5, 5);
            return corner[0] < 60 && corner[2] < 60;  // the scene's dark background is drawn
        };
        // The panel's frame is opaque blue, its text white, within 120 pixels above the bottom
        // edge's centre. Without a panel: frames drawn for a while show none.
        if (expectPanel) {
            wait_for([&] { return count() && c.blue > 2000 && c.white > 100; }, 20);
        } else {
            EXPECT_TRUE(wait_for(count, 20));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            count();
        }
        const std::string log = log_text(data_);
        EXPECT_NE(log.find("Loaded plugin " + plugins + "mcp_gui.so"), std::string::npos) << log;
        EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
        EXPECT_EQ(log.find("too old"), std::string::npos) << log;
        return c;
    }
};

TEST_F(McpGuiInProgram, LatencyPanelIsDrawnAtTheBottomCentre) {
    const Counts c = run({}, true);
    EXPECT_GT(c.blue, 2000) << "window " << c.width << "x" << c.height << "\n" << log_text(data_);
    EXPECT_GT(c.white, 100);
    ASSERT_EQ(terminate(), 0);
}

TEST_F(McpGuiInProgram, TheLatencyLabelReadsHorizontallyAsTheHostsOwnText) {
    // The reference first: the host's drawing layer, 20 pixels high (the stored style's text height).
    const Mask reference = reference_label("Ping Latency", 20);
    ASSERT_GT(reference.width, 0) << "no GL context for the reference";
    const Box want = ink_box(reference, Box{0, 0, reference.width - 1, reference.height - 1});
    ASSERT_GT(want.width(), 3 * want.height()) << "the reference itself reads along x";
    const int32_t wordGap = widest_column_gap(reference, want);

    const Counts c = run({}, true);
    ASSERT_GT(c.blue, 2000) << log_text(data_);
    TestUtil::WindowPixels image;
    ASSERT_TRUE(grabWindow(image));
    // The panel: the bottom 120 rows, 250 pixels either side of the centre.
    Mask panel;
    panel.width = 500;
    panel.height = 120;
    panel.on.assign(500 * 120, 0);
    for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 500; ++x) {
            panel.on[static_cast<size_t>(y) * 500 + x] = white(image.at(image.width / 2 - 250 + x, image.height - 120 + y));
        }
    }
    // The first label of the panel's first line: the two words of "Ping Latency" are closer than
    // the separator that parts it from the next label.
    const Box got = first_label(panel, wordGap + 3);
    ASSERT_GT(got.width(), 0);
    EXPECT_GT(got.width(), 3 * got.height()) << "the label reads along x: " << got.width() << " x " << got.height();
    EXPECT_NEAR(got.width(), want.width(), 3) << "reference " << want.width() << " x " << want.height();
    EXPECT_NEAR(got.height(), want.height(), 3) << "reference " << want.width() << " x " << want.height();
    // Not mirrored or turned: the glyphs lie on the reference's.
    EXPECT_GT(overlap(panel, got, reference, want), 0.6);
    ASSERT_EQ(terminate(), 0);
}

TEST_F(McpGuiInProgram, SettingZeroDrawsNoPanel) {
    const Counts c = run({int_option("disable_latency_gui", 0)}, false);
    EXPECT_EQ(c.blue, 0);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
