#pragma once
// Mirn::ImDrawTest: a developer's test bench for the immediate-mode draw list (entity type 8).
// Every update it adds a fixed gallery of shapes and texts under the entity's world matrix, asks
// after each item whether the mouse ray meets it and, when it does, takes the item back and adds it
// again in its hover form (mostly the hover colour); it also marks where the mouse ray meets the
// entity's XY plane. A "Pillars" mode replaces the gallery with a set of thin boxes. The gallery's
// parameters live in the entity only (the settings record holds nothing it reads), so a reopened
// project shows the defaults. Every instance carries a calibration sphere child without settings.
//
// Render thread only; it draws nothing itself (the scene draws the list).

#include <memory>
#include <string>

#include "entity/entity.h"
#include "math/vec.h"

namespace Mirn {

class ImDraw;

class ImDrawTest final : public Entity {
public:
    // The entity factory's function for entity type 8.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    ImDrawTest(Engine* engine, Config::EntitySettings* settings);
    ~ImDrawTest() override;

    const char* getTypeName() const override { return "ImDrawTest"; }
    const char* getIcon() const override { return "\xEF\x83\x90"; }  // U+F0D0
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // Adds the gallery (or the pillars) for the world matrix to `list`, whose mouse ray drives
    // the hover forms, and the mouse marker for `mouseRay`.
    void addItems(ImDraw& list, const Mat4& world, const Ray& mouseRay);

    // The editor's values (defaults as constructed).
    float torusRingRadius = 7.0f;
    float torusTubeRadius = 1.0f;
    int32_t torusRingSegments = 12;
    int32_t torusTubeSegments = 8;
    Vec3 torusCenter{0, 0, 0};
    Vec3 torusAxis{0, 1, 0};
    Vec4 torusColor{0.5f, 0.7f, 0.3f, 0.5f};
    Vec3 arcCenter{0, 0, -2};
    float arcRadius = 0.5f;
    float arcFrom = -1.0f;   // radians
    float arcTo = 0.05f;     // radians
    float arcWidth = 0.1f;   // metres
    Vec3 arcAxis{0, 0, -1};
    Vec4 arcColor{0.7f, 0.3f, 0.5f, 0.5f};
    int32_t arcSegments = 16;
    std::string text1 = "Hej!";
    std::string text2 = "Mer text!";
    Vec4 hoverColor{1.0f, 0.196f, 0.196f, 1.0f};
    bool pillars = false;
    float boxWidth = 2.0f;
    float boxHeight = 1.0f;
    float textHeight = 1.0f;

private:
    void addGallery(ImDraw& list);
    void addPillars(ImDraw& list);
};

}  // namespace Mirn
