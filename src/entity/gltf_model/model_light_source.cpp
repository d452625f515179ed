/*
 * Builds a light record from an entity's settings and world matrix, and offers those settings for
 * editing. The panel writes straight into the settings and an update rebuilds the record from
 * them, so an edit reaches the record at the next update. An update without settings or matrix
 * keeps the previous record.
 */
#include "entity/gltf_model/model_light_source.h"

#include <imgui.h>

#include <cmath>

#include "generated_settings/entity_settings.h"

namespace Mirn {

ModelLight model_light_from(const Config::ModelLightSourceSettings& s, const Mat4& w) {
    ModelLight light;
    light.type = static_cast<int32_t>(s.light_characteristic);
    light.position = Vec3{w.at(0, 3), w.at(1, 3), w.at(2, 3)};
    float rows[3];
    for (int r = 0; r < 3; ++r) {
        // Length of row r of the upper 3x3 part, divided out of the axis below. With a uniform
        // scale of 2 and no rotation each length is 2, and the third column (0, 0, 2) ends as the
        // direction (0, 0, -1).
        rows[r] = std::sqrt(w.at(r, 0) * w.at(r, 0) + w.at(r, 1) * w.at(r, 1) + w.at(r, 2) * w.at(r, 2));
        // Negated so that NaN as well as 0 becomes 1 and the division stays defined.
        if (!(rows[r] > 0.0f)) rows[r] = 1.0f;
    }
    // The -z axis: the third column, each row divided by its length, made unit.
    Vec3 d{-w.at(0, 2) / rows[0], -w.at(1, 2) / rows[1], -w.at(2, 2) / rows[2]};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero third column has no direction to normalise, so -z stands in.
    light.direction = len > 0.0f ? Vec3{d.x / len, d.y / len, d.z / len} : Vec3{0.0f, 0.0f, -1.0f};
    light.color = s.color;
    light.intensity = s.intensity;
    light.range = s.range;
    light.spot_inner_angle = s.spot_inner_cone_angle_rad;
    light.spot_outer_angle = s.spot_outer_cone_angle_rad;
    return light;
}

std::unique_ptr<Entity> ModelLightSource::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<ModelLightSource>(engine, settings);
}

ModelLightSource::ModelLightSource(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {}
ModelLightSource::~ModelLightSource() = default;

const char* ModelLightSource::getTypeName() const { return "Model Light Source"; }
const char* ModelLightSource::getIcon() const { return "\xEE\xA3\x8F"; }  // U+E8CF

void ModelLightSource::doUpdate(UpdateContext*, Mat4* world) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr || world == nullptr) return;
    light_ = model_light_from(settings->typeData.model_light_source(), *world);
}

void ModelLightSource::doDraw(DrawContext*, const Mat4&, const Mat4&) {}

void ModelLightSource::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr) return;
    Config::ModelLightSourceSettings& s = settings->typeData.model_light_source();
    const char* types[] = {"Directional", "Point", "Spot"};
    // The enum's value doubles as the combo index, so the labels must keep the enum's order.
    int type = static_cast<int>(s.light_characteristic);
    if (ImGui::Combo("Light Type", &type, types, 3)) {
        s.light_characteristic = static_cast<Config::ModelLightSourceCharacteristic>(type);
    }
    ImGui::DragFloat3("Light Color", &s.color.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Light Intensity", &s.intensity, 0.01f, 0.0f, 0.0f, "%.3f");
    if (s.light_characteristic != Config::ModelLightSourceCharacteristic::directional) {
        // Bounds of 0 and 0 mean no limit to ImGui, so a negative range, read as unlimited, can be
        // entered.
        ImGui::DragFloat("Light Range", &s.range, 0.01f, 0.0f, 0.0f, "%.3f");
    }
    if (s.light_characteristic == Config::ModelLightSourceCharacteristic::spot) {
        ImGui::DragFloat("Spot Inner", &s.spot_inner_cone_angle_rad, 0.01f, 0.0f, 0.0f, "%.3f");
        ImGui::DragFloat("Spot Outer", &s.spot_outer_cone_angle_rad, 0.01f, 0.0f, 0.0f, "%.3f");
    }
}

}  // namespace Mirn
