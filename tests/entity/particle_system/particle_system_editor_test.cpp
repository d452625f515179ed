// The particle system's property editor in real Dear ImGui frames (no GL): the colour lists keep
// their minimum lengths, a sixth attractor cannot be added.

#include <gtest/gtest.h>

#include "entity/particle_system/particle_system.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_harness.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Each test edits record_, presses widgets by their ImGui ids and reads the result back from
// record_, which the editor changes in place. The system gets a null engine, so these frames must
// stay clear of anything that needs one.
class ParticleEditor : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        record_.type = Config::EntityType::particle_system;
        // A tall display and window: rows below the display are clipped and take no clicks.
        ImGui::GetIO().DisplaySize = ImVec2(800, 3000);
        gui_.setWindowSize(ImVec2(800, 3000));
        particles_ = std::make_unique<ParticleSystem>(nullptr, &record_);
        // A closed tree node submits none of its widgets, so the nodes are forced open before the
        // editor is drawn. The lambda reads openNodes_ anew on each frame, which lets a test swap
        // the list after SetUp.
        body_ = [this] {
            ImGuiStorage* open = ImGui::GetStateStorage();
            for (const char* node : openNodes_) open->SetInt(ImGui::GetID(node), 1);
            // Ids are hashed with the id stack, so the nested node is found only under its
            // parent's id. It shows only if "Update" is open as well.
            ImGui::PushID("Update");
            open->SetInt(ImGui::GetID("Point Forces"), 1);
            ImGui::PopID();
            particles_->doDrawGuiProperties(nullptr);
        };
        gui_.frame(body_);
    }
    // The path must repeat the labels exactly, including any part after ##, which ImGui hashes but
    // does not show.
    void press(std::initializer_list<const char*> path) { gui_.activate(ImGuiHarness::idInWindow("test", path), body_); }

    ImGuiHarness gui_;
    // Declared before particles_, which keeps a pointer to it, so the record is destroyed after
    // the system.
    Config::EntitySettings record_;
    std::unique_ptr<ParticleSystem> particles_;
    std::function<void()> body_;
    std::vector<const char*> openNodes_{"Spawn Color", "Lifetime Color Variability"};
};

TEST_F(ParticleEditor, DeletesKeepTwoLifetimeColoursAndOneSpawnColour) {
    auto& s = record_.typeData.particle_system();
    s.lifetime_color = {Vec4{1, 1, 1, 1}, Vec4{0, 0, 0, 0}};
    s.spawn_color = {Vec4{1, 0, 0, 1}, Vec4{0, 1, 0, 1}};
    // Two colours are the minimum here, so the press must change nothing.
    press({"Lifetime Color Variability", "lifetime", "Delete Last"});
    EXPECT_EQ(s.lifetime_color.size(), 2u);
    press({"Spawn Color", "spawn", "Delete Last"});
    ASSERT_EQ(s.spawn_color.size(), 1u);
    // Red was first, so it surviving shows that the last entry went.
    EXPECT_EQ(s.spawn_color[0].x, 1.0f);
    press({"Spawn Color", "spawn", "Delete First"});
    EXPECT_EQ(s.spawn_color.size(), 1u);
    press({"Lifetime Color Variability", "lifetime", "Add"});
    EXPECT_EQ(s.lifetime_color.size(), 3u);
}

TEST_F(ParticleEditor, AttractorsStopAtFive) {
    auto& s = record_.typeData.particle_system();
    openNodes_ = {"Update"};
    // Four entries leave one free place: the first Add fills it, and the later one, at five, must
    // do nothing.
    s.attractors.assign(4, Vec4{0, 0, 0, 0});
    press({"Update", "Point Forces", "Add##attractor"});
    ASSERT_EQ(s.attractors.size(), 5u);
    EXPECT_GE(s.attractors[4].w, -0.1f);
    EXPECT_LT(s.attractors[4].w, 0.1f);
    press({"Update", "Point Forces", "PF2 Delete"});
    EXPECT_EQ(s.attractors.size(), 4u);
    s.attractors.push_back(Vec4{});
    press({"Update", "Point Forces", "Add##attractor"});
    EXPECT_EQ(s.attractors.size(), 5u);
}

// No widget is pressed: drawing the open "Rendering" node is enough to bring 12 down to 10 and -3
// up to 0 in the record itself.
TEST_F(ParticleEditor, StoredBlendCodesAreShownClampedAndWrittenBack) {
    auto& s = record_.typeData.particle_system();
    s.src_blend_factor = 12;
    s.dst_blend_factor = -3;
    ImGuiStorage* open = nullptr;
    gui_.frame([&] {
        open = ImGui::GetStateStorage();
        open->SetInt(ImGui::GetID("Rendering"), 1);
        particles_->doDrawGuiProperties(nullptr);
    });
    EXPECT_EQ(s.src_blend_factor, 10);
    EXPECT_EQ(s.dst_blend_factor, 0);
}

}  // namespace
}  // namespace Mirn
