// The model list editor of Mirn::ModelGeometry: adding shapes and OBJ models, and per record its
// name, placement (own or another entity's) and, for a quad, the calibrated floor.

#include <imgui.h>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/mesh/obj_loader.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "processing/geometry/model_geometry_impl.h"
#include "utils/log.h"

namespace Mirn {

namespace {

using Config::ModelGeometryModelSettings;
using Config::ModelGeometryType;

// Only the type is set; the other fields keep the defaults of the settings struct. That is enough
// for a built-in shape, while a `model` record also needs its `model_path` filled in by the
// caller.
ModelGeometryModelSettings new_record(ModelGeometryType type) {
    ModelGeometryModelSettings record;
    record.type = type;
    return record;
}

// The label is built from the record's current fields on each call, so an edited id shows at the
// next draw. A box without an id reads "Box", a box with id "left" reads "Box: left", and a model
// shows its path before the id.
std::string record_label(const ModelGeometryModelSettings& record) {
    std::string label;
    switch (record.type) {
        case ModelGeometryType::model: label = "Model: " + record.model_path; break;
        case ModelGeometryType::box: label = "Box"; break;
        case ModelGeometryType::sphere: label = "Sphere"; break;
        case ModelGeometryType::quad: label = "Quad"; break;
    }
    if (!record.id.empty()) label += ": " + record.id;
    return label;
}

}  // namespace

// Only the height of the position is replaced: a quad at (2, 0, 3) with distance d ends at (2, d,
// 3). Rotation and scale are overwritten whole. The distance is not checked here; drawRecord keeps
// an uncalibrated 0 from getting this far.
void place_quad_as_floor(Config::ModelGeometryModelSettings& record, float distanceToFloor) {
    record.position.y = distanceToFloor;
    record.rotation = Rotation::fromEulerDegrees(Vec3{90.0f, 0.0f, 0.0f});
    record.scale = Vec3{100.0f, 100.0f, 100.0f};
}

// Edits the settings' list in place. A moved-from provider has no `impl_` and draws nothing.
// Records are added before the loop takes a reference to any element, because push_back may
// reallocate the vector and leave such a reference dangling.
void ModelGeometry::drawGui(Config::PanoramaVideoSettings* settings) {
    if (!impl_ || settings == nullptr) return;
    Impl& m = *impl_;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings->typeData.panorama_video_config;
    std::vector<ModelGeometryModelSettings>& models = stitched.model_geometry_settings.models;

    if (ImGui::TreeNode("Add...")) {
        if (ImGui::Button("Box")) models.push_back(new_record(ModelGeometryType::box));
        if (ImGui::Button("Sphere")) models.push_back(new_record(ModelGeometryType::sphere));
        if (ImGui::Button("Quad")) models.push_back(new_record(ModelGeometryType::quad));
        PickedPath picked;
        // The engine is tested first because its services are fetched through the pointer. The
        // dialog's state sits in Impl so that it outlives the frame.
        if (m.engine != nullptr && MirnSelectFile(m.engine->widgetServices(), "Model From File", "obj", m.fileDialog, picked)) {
            Mesh test;
            // A trial load: the mesh is dropped and no triangles are requested. It keeps a file
            // that cannot be read or parsed, or that has no triangles, from becoming a record. The
            // file is tested by its full path, but the record stores the relative one, which is
            // also the key for its mesh.
            if (Impl::loadObj(picked.path, test, nullptr)) {
                ModelGeometryModelSettings record = new_record(ModelGeometryType::model);
                record.model_path = picked.relativePath;
                models.push_back(record);
                // Takes the whole list, so records whose earlier load failed are tried again as
                // well, while paths already loaded are skipped.
                loadMeshes(models);
            } else {
                MIRN_LOG_ERROR("Failed to load model \"%s\"", picked.path.c_str());
            }
        }
        ImGui::TreePop();
    }

    for (size_t i = 0; i < models.size();) {
        ModelGeometryModelSettings& record = models[i];
        // The element's address keeps records with the same label apart, such as two boxes without
        // ids.
        ImGui::PushID(&record);
        const bool open = ImGui::TreeNode(record_label(record).c_str());
        // Deletion is only noted here. The record is still referenced and the tree node and id are
        // still open, so the erase waits until both have been popped.
        bool deleted = false;
        if (open) {
            if (ImGui::Button("Delete")) {
                deleted = true;
            } else {
                drawRecord(record, stitched.camera_rig.distance_to_floor);
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
        if (deleted) {
            // The following records move up; the next one is drawn at this index in this frame.
            // Its mesh stays loaded.
            models.erase(models.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

void ModelGeometry::drawRecord(Config::ModelGeometryModelSettings& record, float distanceToFloor) {
    Impl& m = *impl_;
    MirnInputText("Id", record.id);
    checkbox("Entity Tranform", &record.use_entity_transform);
    // The record's own placement is hidden only while the named entity is found. With the option
    // on and no match, the warning and the own controls appear together.
    bool ownPlacement = true;
    if (record.use_entity_transform) {
        MirnInputText("Entity Id", record.transform_entity_id);
        if (m.findTransformEntity(record.transform_entity_id) != nullptr) {
            ownPlacement = false;
        } else {
            ImGui::TextColored(im_color(color_orange()), "Entity not found");
        }
    }
    if (ownPlacement) {
        MirnDragVec3("Position", &record.position, 0.001f, 0.0f, 0.0f, "%.3f");
        MirnDragFloat3Uniform("Scale", &record.scale, &record.lock_scale, 0.001f, 0.0f, 0.0f, "%.3f");
        // Another kind is rewritten as Euler degrees the first time it is shown.
        MirnEulerRotationEdit("Rotation", record.rotation);
    }
    if (record.type == ModelGeometryType::quad) {
        // A horizon calibration measures the floor; before one the distance is 0.
        const bool calibrated = distanceToFloor != 0.0f;
        // Both branches submit an item, so the tooltip call below, which refers to the last item,
        // must directly follow. `calibrated` is tested again before placing, so the outcome does
        // not depend on what the inactive button returns.
        const bool pressed =
            calibrated ? ImGui::Button("Set As Calibrated Floor") : MirnInactiveButton("Set As Calibrated Floor");
        tooltip_if_last_item_hovered("This button sets the quad to simulate a floor at the correct height. A horizon "
                                     "calibration needs to be made before this is available!");
        if (pressed && calibrated) place_quad_as_floor(record, distanceToFloor);
    }
}

}  // namespace Mirn
