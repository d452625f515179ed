/*
 * Fills the update's draw list with test shapes and marks the point under the mouse. An update
 * passes the list, world matrix and mouse ray to addItems, which adds the gallery or the pillars
 * under the pushed matrix, pops it, and then places the marker in world coordinates. Hovering is
 * asked about the last item added, so the test has to follow its item directly. The panel writes
 * to the public fields, which the next update reads.
 */
#include "entity/im_draw_test/im_draw_test.h"

#include <imgui.h>

#include <cmath>

#include "entity/calibration_sphere/calibration_sphere.h"
#include "entity/entity_context.h"
#include "graphics/im_draw/im_draw.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

constexpr Vec4 kWhite{0.98f, 0.98f, 0.98f, 1.0f};
constexpr Vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr ImGuiSliderFlags kClamp = 16;
constexpr const char* kBoxText = "Hej bla bla asd asd asd asd ads";

// Adds an item with `add(false)`; when the mouse ray meets it, takes it back and adds `add(true)`.
template <typename Add>
void with_hover(ImDraw& list, Add add) {
    // The plain form must be in the list before it can be tested. `add` should add one item per
    // call: the test and the removal each concern the last item, so an earlier one would stay
    // behind beside the hover form.
    add(false);
    if (list.isLastItemHovered()) {
        list.removeLastItem();
        add(true);
    }
}

}  // namespace

std::unique_ptr<Entity> ImDrawTest::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<ImDrawTest>(engine, settings);
}

ImDrawTest::ImDrawTest(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {
    addChild(CalibrationSphere::create(engine, nullptr));
}

ImDrawTest::~ImDrawTest() = default;

void ImDrawTest::doUpdate(UpdateContext* context, Mat4* world) {
    if (context == nullptr || context->imDraw == nullptr || !context->imDraw->isValid() || world == nullptr) return;
    addItems(*context->imDraw, *world, context->mouseRay);
}

void ImDrawTest::addItems(ImDraw& list, const Mat4& world, const Ray& mouseRay) {
    list.pushMatrix(world);
    if (pillars) {
        addPillars(list);
    } else {
        addGallery(list);
    }
    // Popped before the marker, whose position is already in world coordinates and would otherwise
    // be transformed twice. Popping here also keeps the stack balanced on the early returns below.
    list.popMatrix();

    // Where the mouse ray meets the entity's XY plane: a small ring lifted off the plane towards
    // the viewer so that it does not fight with shapes lying in it.
    const Vec3 origin = mat4_transform_point(world, Vec3{0, 0, 0});
    Vec3 normal = normalize(mat4_transform_dir(world, Vec3{0, 0, 1}));
    const float along = dot(mouseRay.direction, normal);
    // `along` is the divisor of the next step: a ray nearly parallel to the plane has no usable
    // meeting point.
    if (!is_finite(normal) || std::fabs(along) < 1e-6f) return;
    // Ray parameter of the plane hit. A ray from (0, 0, 5) along (0, 0, -1) towards the plane z =
    // 0 gives along = -1 and t = -5 / -1 = 5, which is the point (0, 0, 0).
    const float t = dot(origin - mouseRay.origin, normal) / along;
    // Drops a plane behind the ray's start, and a NaN too, since the comparison is negated.
    if (!(t > 0.0f)) return;
    // A positive `along` means the ray travels with the normal, so the viewer is on the other
    // side. The flip comes after t, which needs `along` and the normal to agree in sign.
    if (along > 0.0f) normal = normal * -1.0f;
    const Vec3 lift = normal * 0.001f;
    list.addCircle(mouseRay.at(t) + lift, 0.01f, 0.02f, normal, kWhite, 16);
}

void ImDrawTest::addGallery(ImDraw& list) {
    const Vec4 hover = hoverColor;
    with_hover(list, [&](bool h) {
        list.addCircle(Vec3{0, 0, h ? -0.001f : 0.0f}, 0.5f, 0.1f, Vec3{1, 1, 1}, h ? hover : kWhite, 16);
    });
    with_hover(list, [&](bool h) { list.addRectangleBorder(Vec3{0, 0, 0}, Vec2{2, 2}, 0.1f, h ? hover : kWhite); });
    with_hover(list, [&](bool h) {
        // The segment counts go in tube first, the reverse of the radii; all are plain numbers, so
        // a swap would still compile.
        list.addTorus(torusCenter, torusAxis, torusRingRadius, torusTubeRadius, h ? hover : torusColor,
                      torusTubeSegments, torusRingSegments);
    });
    with_hover(list, [&](bool h) { list.addBox(Vec3{0, 2, 0}, Vec3{1, 1, 1}, h ? hover : Vec4{0.5f, 0, 0.8f, 1}); });
    with_hover(list, [&](bool h) {
        list.addCone(Vec3{0, 1, -1}, Vec3{0, 1, 0}, 0.1f, 0.5f, h ? hover : Vec4{0.8f, 0, 0.5f, 1}, 6);
    });
    // Texts along a vector: upright (+Y), reading along the vector.
    auto along = [&](const std::string& text, Vec3 at, Vec3 direction) {
        with_hover(list, [&](bool h) {
            // Callers may pass any length: (1, 0, 1) becomes about (0.707, 0, 0.707).
            list.addText(text.c_str(), at, Vec3{0, 1.0f, 0}, normalize(direction), h ? hover : kWhite);
        });
    };
    along(text1, Vec3{1.5f, 0, 0}, Vec3{1, 0, 1});
    along(text2, Vec3{1.5f, -1, 0}, Vec3{0, 0, 1});
    // The same arc goes in twice at one place, and each copy gets its own hover test.
    for (int32_t copy = 0; copy < 2; ++copy) {
        with_hover(list, [&](bool h) {
            list.addArc(arcCenter, arcRadius, arcFrom, arcTo, arcWidth, arcAxis, h ? hover : arcColor, arcSegments);
        });
    }
    with_hover(list, [&](bool h) {
        list.addRectangleRounded(Vec3{-1.5f, 0, 0}, Vec2{0.2f, 0.1f}, 0.05f, h ? kRed : kWhite);
    });
    with_hover(list, [&](bool h) {
        // The hover form changes the two numbers before the colour as well, which works because
        // the item is replaced, not recoloured.
        if (h) {
            list.addRectangleBorderRounded(Vec3{-1.5f, 0.3f, -0.1f}, Vec2{0.3f, 0.2f}, 0.05f, 0.05f, 10, kRed);
        } else {
            list.addRectangleBorderRounded(Vec3{-1.5f, 0.3f, -0.1f}, Vec2{0.3f, 0.2f}, 0.05f, -1.0f, 3, kWhite);
        }
    });
    with_hover(list, [&](bool h) {
        const Vec3 positions[3] = {{-1.5f, 0.8f, 0}, {-1.5f, 0.7f, 0}, {-1.5f, 0.8f, 0.1f}};
        // `normal` holds the colours of the unhovered form, one per corner, not surface normals.
        const Vec4 normal[3] = {{0.5f, 0.8f, 0.2f, 1}, {0.2f, 0.5f, 0.8f, 1}, {0.8f, 0.5f, 0.2f, 1}};
        const Vec4 lit[3] = {{1, 0.8f, 0.2f, 1}, {1, 0.8f, 0.2f, 1}, {1, 0.8f, 0.2f, 1}};
        list.addTriangles({positions, 3}, {h ? lit : normal, 3});
    });
    // Text boxes: the box, a marker at its centre, the text laid out in it.
    list.addRectangle(Vec3{0, -2, 0}, Vec2{boxWidth, boxHeight}, Vec4{0.3f, 0.5f, 0.3f, 0.3f});
    list.addRectangle(Vec3{0, -2, 0.05f}, Vec2{0.01f, 0.01f}, Vec4{0.7f, 0.5f, 0.3f, 1});
    with_hover(list, [&](bool h) {
        list.addTextAlignedFacing(kBoxText, Vec3{0, -2, 0.05f}, Vec2{boxWidth, boxHeight}, textHeight, Vec3{0, 0, 1},
                                  ImDrawTextAlign::Left, h ? kRed : kWhite);
    });
    // The same text in a box twice as wide, 4 by 1 with the defaults, and without a hover form.
    list.addRectangle(Vec3{0, -5, 0}, Vec2{2 * boxWidth, boxHeight}, Vec4{0.3f, 0.5f, 0.3f, 0.3f});
    list.addTextAlignedFacing(kBoxText, Vec3{0, -5, 0.05f}, Vec2{2 * boxWidth, boxHeight}, textHeight, Vec3{0, 0, 1},
                              ImDrawTextAlign::Left, kWhite);
}

void ImDrawTest::addPillars(ImDraw& list) {
    const Vec4 violet{0.8f, 0.6f, 0.9f, 1};
    for (int32_t i = 0; i < 4; ++i) {
        // Gives -1.5, -0.5, 0.5 and 1.5, a row centred on the origin.
        const float c = -1.5f + static_cast<float>(i);
        list.addBox(Vec3{c, 0, -1.5f}, Vec3{0.05f, 2, 0.05f}, violet);       // upright
        list.addBox(Vec3{0, c, -1.5f}, Vec3{2, 0.05f, 0.05f}, violet);       // across
        list.addBox(Vec3{c, 0.001f, 1.5f}, Vec3{0.05f, 0.05f, 2}, kWhite);   // towards the viewer
        list.addCircle(Vec3{c, 0.501f, 1.5f}, 0.2f, 0.2f, Vec3{0, 1, 0}, kWhite, 16);
    }
}

void ImDrawTest::doDrawGuiProperties(GuiParameters*) {
    constexpr ImGuiColorEditFlags kColorFlags = 0x50000;
    MirnColorEdit4("Hover Color", hoverColor, kColorFlags);
    if (ImGui::TreeNode("Torus")) {
        MirnDragFloat("Circle R", &torusRingRadius, 0.01f, 0, 0, "%.3f", kClamp);
        MirnDragFloat("Tube R", &torusTubeRadius, 0.01f, 0, 0, "%.3f", kClamp);
        MirnDragInt("Circle Segments", &torusRingSegments, 0.01f, 1, 10000, "%d");
        MirnDragInt("Tube Segments", &torusTubeSegments, 0.01f, 1, 10000, "%d");
        MirnDragVec3("Position", &torusCenter, 0.01f, 0, 0, "%.3f", kClamp);
        MirnDragVec3("Normal", &torusAxis, 0.01f, 0, 0, "%.3f", kClamp);
        MirnColorEdit4("Color", torusColor, kColorFlags);
        ImGui::TreePop();
    }
    MirnInputText("Text 1", text1);
    MirnInputText("Text 2", text2);
    // Labels such as "Position" and "Color" also occur under "Torus"; an open tree node pushes its
    // own ID, which keeps the widgets apart. TreePop belongs inside the branch, as a closed node
    // pushes nothing.
    if (ImGui::TreeNode("Circle Segment")) {
        MirnDragVec3("Position", &arcCenter, 0.01f, 0, 0, "%.3f", kClamp);
        MirnDragFloat("Radius", &arcRadius, 0.01f, 0, 0, "%.3f m", kClamp);
        MirnDragFloat("From Angle", &arcFrom, 0.01f, 0, 0, "%.3f rad", kClamp);
        MirnDragFloat("To Angle", &arcTo, 0.01f, 0, 0, "%.3f rad", kClamp);
        MirnDragFloat("Circle R", &arcWidth, 0.01f, 0, 0, "%.3f m", kClamp);
        MirnDragVec3("Normal", &arcAxis, 0.01f, 0, 0, "%.3f", kClamp);
        MirnColorEdit4("Color", arcColor, kColorFlags);
        MirnDragInt("Circle Segments", &arcSegments, 0.01f, 1, 10000, "%d");
        ImGui::TreePop();
    }
    // Width and height serve both text boxes; the second doubles the width.
    MirnDragFloat("bbx", &boxWidth, 0.01f, 0, 0, "%.3f", kClamp);
    MirnDragFloat("bby", &boxHeight, 0.01f, 0, 0, "%.3f", kClamp);
    MirnDragFloat("th", &textHeight, 0.01f, 0, 0, "%.3f", kClamp);
    checkbox("Pillars", &pillars);
}

}  // namespace Mirn
