// The glTF model's property editor: clone link, file picker, environment lighting and world-space
// noise, the model inspector (nodes, primitives, animations, skins; edits are not saved) and the
// collision shapes for physics plug-ins.

#include <imgui.h>

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "entity/gltf_model/gltf_animation.h"
#include "entity/gltf_model/gltf_model.h"
#include "entity/gltf_model/gltf_model_impl.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_user.h"
#include "math/quat.h"
#include "scene/entity_register.h"
#include "utils/path.h"

namespace Mirn {

namespace {

const ImVec4 kWhite(0.98f, 0.98f, 0.98f, 1.0f);
constexpr float kRadToDeg = 57.2957795f;

const char* yes_no(bool v) { return v ? "yes" : "no"; }

// The conversion yields radians, so a turn of pi/2 about one axis is shown as 90.
Vec3 euler_degrees(const Quat& q) {
    const Vec3 e = euler_z_y_x_from_quat(q);
    return Vec3{e.x * kRadToDeg, e.y * kRadToDeg, e.z * kRadToDeg};
}

// Edits write straight into the caller's primitive. A collapsed entry returns without a TreePop,
// because ImGui wants that call only after TreeNode has returned true.
void draw_primitive(GltfPrimitive& p, size_t index) {
    if (!ImGui::TreeNode(("Primitive " + std::to_string(index)).c_str())) return;
    MirnDragFloat4("Base color", &p.base_color_factor.x, 0.01f);
    MirnDragFloat("Metallic", &p.metallic_factor, 0.01f);
    MirnDragFloat("Roughness", &p.roughness_factor, 0.01f);
    // Combo works on an int, so the enum goes through a local copy and is written back only on a
    // change. Labels are picked by the enum's numeric value, so the array has to keep the order of
    // GltfAlphaMode.
    int mode = static_cast<int>(p.alpha_mode);
    const char* modes[] = {"Opaque", "Mask", "Blend"};
    if (ImGui::Combo("Alpha mode", &mode, modes, 3)) p.alpha_mode = static_cast<GltfAlphaMode>(mode);
    MirnDragFloat("Alpha cutoff", &p.alpha_cutoff, 0.01f);
    ImGui::Checkbox("Double sided", &p.double_sided);
    ImGui::Checkbox("Unlit", &p.unlit);
    ImGui::Text("Mesh tangents: %s", yes_no(p.has_tangents));
    ImGui::Text("Joints: %s", yes_no(p.has_joints));
    ImGui::Text("Weights: %s", yes_no(p.has_weights));
    ImGui::Text("Normal textures: %s", yes_no(p.has_normal_texture));
    if (p.has_normal_texture) ImGui::Text("Normal texture index: %d", p.normal_texture);
    ImGui::Text("Occlusion textures: %s", yes_no(p.has_occlusion_texture));
    if (p.has_occlusion_texture) {
        ImGui::Text("Occlusion texture index: %d", p.occlusion_texture);
        MirnDragFloat("Occlusion strength", &p.occlusion_strength, 0.01f);
    }
    ImGui::Text("Emissive textures: %s", yes_no(p.has_emissive_texture));
    if (p.has_emissive_texture) {
        ImGui::Text("Emissive texture index: %d", p.emissive_texture);
        MirnDragVec3("Emissive factor", &p.emissive_factor, 0.01f);
    }
    ImGui::Text("Base color texture: %s", yes_no(p.has_base_color_texture));
    ImGui::Text("Metallic roughness texture: %s", yes_no(p.has_metallic_roughness_texture));
    if (p.has_metallic_roughness_texture) ImGui::Text("Metallic roughness texture index: %d", p.metallic_roughness_texture);
    ImGui::TreePop();
}

}  // namespace

// Draws one node and then its children by recursion, nested inside the parent's tree entry. A
// collapsed node ends the walk, so its branch costs no more than a label.
void GltfModel::drawGuiNode(int32_t id, int32_t depth) {
    GltfModelData& data = *impl_->data;
    // An id outside the node array draws nothing. Roots start at depth 0, so depth 64 is still
    // drawn and 65 is cut off, which bounds the recursion on any child list.
    if (id < 0 || static_cast<size_t>(id) >= data.nodes.size() || depth > 64) return;
    GltfNode& node = data.nodes[static_cast<size_t>(id)];
    // ImGui hides what follows ## but hashes the whole label, so the array index keeps two nodes
    // with equal id and name from sharing one open state.
    if (!ImGui::TreeNode(("Node " + std::to_string(node.id) + " " + node.name + "##gltf_node_" + std::to_string(id)).c_str()))
        return;
    ImGui::Checkbox("Enabled", &node.enabled);
    MirnDragVec3("Translation", &node.translation, 0.01f);
    MirnDragVec3("Scale", &node.scale, 0.01f);
    MirnRotationEdit("Rotation", node.rotation);
    const Mat4 identity = mat4_identity();
    // The matrix counts as custom once one of its 16 entries differs from the identity by more
    // than the tolerance: 1.00001 on the diagonal still passes as identity, 1.01 does not. The
    // break prints the notice once.
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(node.matrix.m[i] - identity.m[i]) > 0.00011920929f) {
            ImGui::Text("Has custom matrix!");
            break;
        }
    }
    ImGui::Text("Cached Matrix");
    for (int r = 0; r < 4; ++r) {
        const Mat4& c = node.cached_matrix;
        ImGui::Text("[%.01f, %.01f, %.01f, %.01f]", c.at(r, 0), c.at(r, 1), c.at(r, 2), c.at(r, 3));
    }
    for (size_t i = 0; i < node.primitives.size(); ++i) draw_primitive(node.primitives[i], i);
    for (int32_t child : std::vector<int32_t>(node.children)) drawGuiNode(child, depth + 1);
    ImGui::TreePop();
}

// Edits the collider list of the settings directly. The loop removes or duplicates at most one
// entry per frame, because either change moves the elements it is walking over.
void GltfModel::drawGuiColliders(Config::GltfModelSettings& s) {
    if (!ImGui::TreeNode("Collision Meshes")) return;
    ImGui::Checkbox("Dynamic", &s.dynamic);
    ImGui::Checkbox("Show Collision Meshes", &impl_->show_colliders);
    float total = 0.0f;
    for (size_t i = 0; i < s.colliders.size(); ++i) {
        Config::GltfModelCollider& c = s.colliders[i];
        std::string label = c.collider_type == Config::GltfModelColliderType::box ? "Box" : "Cylinder";
        if (!c.id.empty()) label += ": " + c.id;
        // After ### ImGui takes only the rest of the label for the identity, so typing a new id
        // changes the visible text without closing the entry. The identity is the list position:
        // after a deletion the next collider inherits the open state.
        label += "###_gtlf_collision_mesh_" + std::to_string(i);
        const float volume = c.size.x * c.size.y * c.size.z;
        // Summed before the TreeNode test, so collapsed colliders count too. Size and density are
        // read before this frame's widgets, so an edit reaches the total in the next frame.
        total += volume * c.density;
        if (!ImGui::TreeNode(label.c_str())) continue;
        if (ImGui::Button("Delete")) {
            // erase shifts the elements under c, so nothing may use c afterwards. The break skips
            // the TreePop at the end of the body, hence the one made here.
            s.colliders.erase(s.colliders.begin() + static_cast<ptrdiff_t>(i));
            ImGui::TreePop();
            break;
        }
        ImGui::SameLine();
        if (ImGui::Button("Duplicate")) {
            // insert may move the whole vector and leave c dangling, so the value is copied out
            // first and the loop is left right after. Duplicating entry 1 of three puts the copy
            // at 2 and moves the old 2 to 3.
            const Config::GltfModelCollider copy = c;
            s.colliders.insert(s.colliders.begin() + static_cast<ptrdiff_t>(i) + 1, copy);
            ImGui::TreePop();
            break;
        }
        MirnInputText("Id", c.id);
        MirnDragVec3("Position", &c.offset, 0.001f, 0.0f, 0.0f, "%.3f");
        MirnRotationEdit("Rotation", c.rotation);
        MirnDragVec3("Size", &c.size, 0.001f);
        float* offsets[3] = {&c.offset.x, &c.offset.y, &c.offset.z};
        float* sizes[3] = {&c.size.x, &c.size.y, &c.size.z};
        const char* extents[3] = {"Extent X", "Extent Y", "Extent Z"};
        for (int a = 0; a < 3; ++a) {
            // Shows centre and size as the two end faces on this axis: offset 1 and size 2 give 0
            // and 2. Dragging the upper end to 3 writes back size 3 and offset 1.5, so the lower
            // face stays at 0.
            float pair[2] = {*offsets[a] - *sizes[a] / 2.0f, *offsets[a] + *sizes[a] / 2.0f};
            // Writing back only on a change keeps rounding out of untouched values. If the ends
            // are dragged past each other, to 2 and 1 say, the absolute difference keeps the size
            // at 1 and the centre becomes 1.5.
            if (MirnDragFloat2(extents[a], pair, 0.0001f)) {
                *sizes[a] = std::fabs(pair[1] - pair[0]);
                *offsets[a] = (pair[0] + pair[1]) / 2.0f;
            }
        }
        MirnColorEdit4("Color", c.color);
        ImGui::SliderFloat("Friction Coefficient", &c.friction_coefficient, 0.0f, 1.0f, "%.02f");
        MirnDragFloat("Density", &c.density, 0.1f, 0.0f, 0.0f, "%.01f kg/m3");
        ImGui::Text("Volume: %.02f m3", volume);
        ImGui::Text("Weight: %.01f kg", volume * c.density);
        ImGui::TreePop();
    }
    ImGui::Text("Total Weight: %.02f kg", total);
    // Shared defaults for both buttons, which set type and size themselves. At this density a new
    // box of 1 by 1 by 1 shows a weight of 1000 kg.
    Config::GltfModelCollider added;
    added.id = "";
    added.offset = Vec3{0, 0, 0};
    added.rotation = quat_identity();
    added.color = Vec4{0.5f, 0.5f, 0.5f, 0.5f};
    added.density = 1000.0f;
    added.friction_coefficient = 0.5f;
    if (ImGui::Button("Add Box")) {
        added.collider_type = Config::GltfModelColliderType::box;
        added.size = Vec3{1, 1, 1};
        s.colliders.push_back(added);
    }
    ImGui::SameLine();
    if (ImGui::Button("Add Cylinder")) {
        added.collider_type = Config::GltfModelColliderType::cylinder;
        added.size = Vec3{0.2f, 0.5f, 0.0f};
        s.colliders.push_back(added);
    }
    ImGui::TreePop();
}

// Early returns decide how much is shown: a clone ends after its link, a model without a file
// after its colliders, and one with a file runs on to the inspector.
void GltfModel::doDrawGuiProperties(GuiParameters* parameters) {
    Config::GltfModelSettings* s = modelSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine) return;
    Impl& m = *impl_;

    // "Clone Model": none, or any model that is not a clone itself (this one excepted).
    GltfModel* source = dynamic_cast<GltfModel*>(engine->entityRegister().findEntity(s->clone_model));
    // source is null when the entity found is not a glTF model. The combo then reads None although
    // clone_model may still be set; the nil test further down, not source, decides whether this is
    // a clone.
    const std::string current = s->clone_model.isNil() || source == nullptr ? "None" : source->getName();
    if (ImGui::BeginCombo("Clone Model", current.c_str())) {
        if (ImGui::Selectable("None", s->clone_model.isNil())) s->clone_model = Uuid();
        for (Entity* e : engine->entityRegister().getEntities()) {
            auto* model = dynamic_cast<GltfModel*>(e);
            if (model == nullptr || model == this || model->modelSettings() == nullptr ||
                !model->modelSettings()->clone_model.isNil())
                continue;
            if (ImGui::Selectable((model->getName() + "##" + model->getUuid().toString()).c_str(), model == source)) {
                s->clone_model = model->getUuid();
            }
        }
        ImGui::EndCombo();
    }
    // Reads the link after the combo, so a choice made above hides the rest of the editor in the
    // same frame.
    if (!s->clone_model.isNil()) {
        if (ImGui::Button("Go To Source Model") && parameters != nullptr && source != nullptr) parameters->selected = source;
        return;
    }

    PickedPath picked;
    if (MirnSelectFile(engine->widgetServices(), "Open", "gltf,glb", m.file_dialog, picked)) {
        // The picked path is stored as it came, while loading gets it resolved against the project
        // directory.
        s->file = picked.path;
        reload(path_resolve(s->file, engine->projectDirectory()));
    }
    if (s->file.empty()) {
        drawGuiColliders(*s);
        return;
    }
    ImGui::TextColored(kWhite, "%s", s->file.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s->file.c_str());
    m.missing.drawLine();
    // Checkbox returns true only in the frame of a click, so the probe is made when the box is
    // switched on, none exists yet and there is a GL context. Switching the box off here leaves
    // the probe in place for the next time.
    if (ImGui::Checkbox("Env. Lighting", &s->use_environment_lighting) && s->use_environment_lighting && !m.light_probe &&
        m.graphics) {
        m.light_probe = LightProbe::create(engine);
    }
    ImGui::Checkbox("World Space Noise", &s->use_world_space_noise);
    if (s->use_world_space_noise) {
        MirnDragFloat("WSN Global Strength", &s->world_space_noise_strength_0, 0.001f, 0.0f, 1.0f, "%.3f");
        MirnDragFloat("WSN Strength 1", &s->world_space_noise_strength_1, 0.001f, 0.0f, 1.0f, "%.3f");
        MirnDragFloat("WSN Strength 2", &s->world_space_noise_strength_2, 0.001f, 0.0f, 1.0f, "%.3f");
        MirnDragFloat("WSN Scale 1", &s->world_space_noise_scale_1, 0.001f, 0.0f, 0.0f, "%.3f");
        MirnDragFloat("WSN Scale 2", &s->world_space_noise_scale_2, 0.001f, 0.0f, 0.0f, "%.3f");
    }
    MirnHelpMarker(engine->widgetServices(), "scenes.md#gltf-models", "%s",
                   "Warning, this is a very heavy operation.");
    GltfModelData& data = *m.data;
    if (ImGui::TreeNode("Inspect Model")) {
        ImGui::TextColored(kWhite, "Changes to models will not be saved");
        // Starts from the roots; other nodes appear through their parent's recursion, which avoids
        // listing them twice.
        for (size_t i = 0; i < data.nodes.size(); ++i) {
            if (data.nodes[i].is_root) drawGuiNode(static_cast<int32_t>(i), 0);
        }
        ImGui::TreePop();
    }
    if (!data.animations.empty() && ImGui::TreeNode("Animations")) {
        for (const GltfAnimation& a : data.animations) {
            // The values below are sampled from the clip at this time, not read back from the
            // nodes.
            const float t = gltf_animation_time(a, m.clock);
            ImGui::Text("Name: %s", a.name.c_str());
            ImGui::Text("Time: %.02fs (%.02fs)", t, a.duration);
            ImGui::Text("Number of channels: %zu", a.channels.size());
            for (const GltfAnimationChannel& ch : a.channels) {
                // A channel may target no node, as -1, and then shows an empty name instead of
                // indexing the array.
                const std::string name =
                    ch.node >= 0 && static_cast<size_t>(ch.node) < data.nodes.size() ? data.nodes[static_cast<size_t>(ch.node)].name : "";
                ImGui::Text("  Target Node Id: %d %s", ch.node, name.c_str());
                const GltfSample sample = sample_channel(ch, t);
                switch (ch.path) {
                case GltfAnimationPath::Translation:
                    ImGui::Text("Translation: [%.02f, %.02f, %.02f]", sample.vector.x, sample.vector.y, sample.vector.z);
                    break;
                case GltfAnimationPath::Rotation: {
                    const Vec3 e = euler_degrees(sample.rotation);
                    ImGui::Text("Rotation: [%.02f, %.02f, %.02f]", e.x, e.y, e.z);
                    break;
                }
                case GltfAnimationPath::Scale:
                    ImGui::Text("Scale: [%.02f, %.02f, %.02f]", sample.vector.x, sample.vector.y, sample.vector.z);
                    break;
                case GltfAnimationPath::Weights: ImGui::Text("(Weights: [%.02f, %.02f] - not supported!)", 0.0, 0.0); break;
                }
            }
        }
        ImGui::TreePop();
    }
    if (!data.skins.empty() && ImGui::TreeNode("Skins")) {
        for (const GltfSkin& skin : data.skins) {
            if (skin.name.empty()) ImGui::Text("Skin %d: %zu joints", skin.index, skin.joints.size());
            else ImGui::Text("Skin %d: %s, %zu joints", skin.index, skin.name.c_str(), skin.joints.size());
        }
        ImGui::TreePop();
    }
    drawGuiColliders(*s);
}

}  // namespace Mirn
