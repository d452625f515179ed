// The SDK's typed host slots on records of its own making: a filled slot is called with its real
// argument and result types (a small record by value in, a record by value out), and an empty
// slot is false and, called anyway, stops with the "too old" panic that names the function.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_sdk/panic.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/support/too_old.h"

namespace Mirn {
namespace {

int32_t g_pushes = 0;
void push_screen_space() { ++g_pushes; }
MirnPluginVec2 calc_text_size(const char* text, float size, float, int32_t) {
    return MirnPluginVec2{static_cast<float>(std::strlen(text)) * size, size};
}
void add_rectangle(const MirnPluginVec3* position, MirnPluginVec2 size, const float* color) {
    EXPECT_FLOAT_EQ(position->z, -2.0f);
    EXPECT_FLOAT_EQ(size.x * size.y, 0.5f);
    EXPECT_FLOAT_EQ(color[3], 0.25f);
    ++g_pushes;
}

TEST(SdkHostSlots, AFilledSlotIsCalledWithItsRealSignature) {
    MirnPluginUpdateParams record;
    std::memset(&record, 0, sizeof record);
    record.im_draw_push_screen_space = reinterpret_cast<MirnPluginHostFn>(&push_screen_space);
    record.im_draw_calc_text_size = reinterpret_cast<MirnPluginHostFn>(&calc_text_size);
    record.im_draw_add_rectangle = reinterpret_cast<MirnPluginHostFn>(&add_rectangle);
    const Sdk::UpdateParams p(&record);
    g_pushes = 0;
    ASSERT_TRUE(p.host().im_draw_push_screen_space());
    p.host().im_draw_push_screen_space()();
    const MirnPluginVec2 size = p.host().im_draw_calc_text_size()("four", 10.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(size.x, 40.0f);
    EXPECT_FLOAT_EQ(size.y, 10.0f);
    const MirnPluginVec3 at{0, 0, -2};
    const float color[4] = {1, 1, 1, 0.25f};
    Sdk::host_slots(&record).im_draw_add_rectangle()(&at, MirnPluginVec2{1, 0.5f}, color);
    EXPECT_EQ(g_pushes, 2);
    // The function itself, to keep for a later phase of the same entity.
    EXPECT_EQ(p.host().im_draw_push_screen_space().get(), &push_screen_space);
}

// `call` goes through an empty slot of function `name`: it must stop with the panic naming it.
template <typename Call>
void expect_too_old(const char* name, bool offered, Call&& call) {
    EXPECT_FALSE(offered) << name;
    Test::expect_too_old(name, call);
}

TEST(SdkHostSlots, AnEmptySlotIsFalseAndStopsTheCallWithTooOld) {
    MirnPluginDrawParams draw;
    std::memset(&draw, 0, sizeof draw);
    MirnPluginGuiParams gui;
    std::memset(&gui, 0, sizeof gui);
    MirnPluginInitParams init;
    std::memset(&init, 0, sizeof init);
    MirnPluginMat4 m;
    expect_too_old("camera_matrix", static_cast<bool>(Sdk::DrawParams(&draw).host().camera_matrix()),
                   [&] { Sdk::DrawParams(&draw).host().camera_matrix()(&m, 0); });
    expect_too_old("set_link_mode", static_cast<bool>(Sdk::GuiParams(&gui).host().set_link_mode()),
                   [&] { Sdk::GuiParams(&gui).host().set_link_mode()("streamer", 0, 1); });
    expect_too_old("set_window_title", static_cast<bool>(Sdk::InitParams(&init).host().set_window_title()),
                   [&] { Sdk::InitParams(&init).host().set_window_title()("title"); });
}

}  // namespace
}  // namespace Mirn
