// The per-frame side of the manual adjustment: region circles in the scene, region placement with
// two clicks on the unit sphere of the panorama's frame, and the map rebuilt when the settings
// change.

#include "processing/manual_adjustment.h"

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "math/color.h"
#include "math/mat4.h"
#include "math/ray.h"
#include "math/vec_ops.h"
#include "processing/detail/manual_adjustment_impl.h"
#include "utils/checked_cast.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr int32_t kEscapeKey = 256;
constexpr float kCircleLineWidth = 0.0008f;
constexpr int32_t kCircleSegments = 50;
// A placed region's circle is drawn at a tenth of the unit sphere's distance (the map only uses
// the ratio of radius to centre distance); with the midpoint and half the distance of the two
// clicks that makes a factor 20.
constexpr float kPlacementScale = 20.0f;
const Vec4 kRegionGrey{0.8f, 0.8f, 0.8f, 1.0f};
const Vec4 kPreviewWhite{0.98f, 0.98f, 0.98f, 1.0f};

AdjustmentInput read_window_input(Engine* engine) {
    if (engine == nullptr || !engine->window().valid()) return {};
    Window& window = engine->window();
    AdjustmentInput input;
    input.leftPressed = window.isMouseButtonPressed(0);
    input.rightPressed = window.isMouseButtonPressed(1);
    input.escapePressed = window.isKeyPressed(kEscapeKey, kModifierAny, kModifierAny, kModifierAny, kModifierAny);
    return input;
}

// Where the ray meets the unit sphere of the panorama's frame (the viewer inside it sees the far
// side), in that frame; false when it misses.
bool local_sphere_hit(const Ray& ray, const Mat4& world, Vec3* out) {
    Ellipsoid sphere;
    sphere.center = mat4_transform_point(world, Vec3{});
    sphere.semi_axes[0] = mat4_transform_dir(world, Vec3{1, 0, 0});
    sphere.semi_axes[1] = mat4_transform_dir(world, Vec3{0, 1, 0});
    sphere.semi_axes[2] = mat4_transform_dir(world, Vec3{0, 0, 1});
    const RayHit hit = intersect_ray_ellipsoid(ray, sphere);
    if (!hit.hit()) return false;
    const Vec3 local = mat4_transform_point(mat4_inverse(world), hit.point());
    if (!is_finite(local)) return false;
    *out = local;
    return true;
}

void draw_circle(ImDraw& list, Vec3 centre, float radius, Vec4 colour) {
    list.addCircle(centre, radius, kCircleLineWidth, centre, colour, kCircleSegments);
}

}  // namespace

ManualAdjustment::ManualAdjustment() = default;
ManualAdjustment::~ManualAdjustment() = default;

std::unique_ptr<ManualAdjustment> ManualAdjustment::create(Engine* engine) {
    MIRN_ASSERT_THREAD(kThreadRender);
    std::unique_ptr<ManualAdjustment> adjustment(new ManualAdjustment());
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    impl->texture = Texture::create({kAdjustmentMapWidth, kAdjustmentMapHeight}, TextureType::Tex2d,
                                    TextureFormat::RGB32, TextureFilter::Linear, TextureWrap::ClampToEdge);
    impl->grid.assign(static_cast<size_t>(kAdjustmentMapWidth) * kAdjustmentMapHeight, AdjustmentCell{});
    impl->upload();
    adjustment->impl_ = std::move(impl);
    return adjustment;
}

void ManualAdjustment::Impl::upload() {
    if (!texture.valid()) return;
    texture.uploadFloat(Slice<const float>(reinterpret_cast<const float*>(grid.data()),
                                           MIRN_CAST(int32_t, grid.size() * 3)));
}

bool ManualAdjustment::isActive(const Config::PanoramaVideoSettings& settings) {
    const Config::ManualAdjustmentSettings& m = settings.typeData.panorama_video_config.manual_adjustment;
    return !m.regions.empty() || !m.slices.empty() || m.ground_plane_active;
}

Texture ManualAdjustment::getTexture() const { return impl_->texture; }
ManualAdjustment::AddState ManualAdjustment::addState() const { return impl_->addState; }
void ManualAdjustment::setAddState(AddState state) { impl_->addState = state; }
bool ManualAdjustment::showRegions() const { return impl_->showRegions; }
void ManualAdjustment::setShowRegions(bool show) { impl_->showRegions = show; }
const std::vector<AdjustmentCell>& ManualAdjustment::grid() const { return impl_->grid; }
int32_t ManualAdjustment::rebuilds() const { return impl_->rebuilds; }

void ManualAdjustment::update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings* settings) {
    update(context, world, settings, read_window_input(impl_->engine));
}

void ManualAdjustment::update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings* settings,
                              const AdjustmentInput& input) {
    MIRN_ASSERT_THREAD(kThreadRender);
    if (settings == nullptr) return;
    Impl& m = *impl_;
    Config::ManualAdjustmentSettings& adjustment = settings->typeData.panorama_video_config.manual_adjustment;

    // A placement only runs while the editor is drawn every frame.
    if (!m.guiDrawn) m.addState = AddState::Idle;
    m.guiDrawn = false;

    ImDraw* list = context != nullptr && context->imDraw != nullptr && context->imDraw->isValid() ? context->imDraw
                                                                                                  : nullptr;
    if (list != nullptr) list->pushMatrix(world);

    // Regions: the highlighted ones always, the others while they are shown; hovering one in the
    // scene highlights it.
    if (list != nullptr) {
        for (Config::AdjustmentRegionConfig& region : adjustment.regions) {
            if (region.highlight) {
                draw_circle(*list, region.center_position, region.radius, color_accent());
            } else if (m.showRegions) {
                draw_circle(*list, region.center_position, region.radius, kRegionGrey);
                if (list->isLastItemHovered()) {
                    list->removeLastItem();
                    draw_circle(*list, region.center_position, region.radius, color_accent());
                    region.highlight = true;
                }
            }
        }
    }

    // Placement.
    Vec3 point;
    const bool hit = context != nullptr && local_sphere_hit(context->mouseRay, world, &point);
    if (m.addState == AddState::WaitingForStart) {
        if (input.leftPressed) {
            if (hit && m.sceneInput) {
                m.startPoint = point;
                m.addState = AddState::WaitingForEnd;
            } else {
                m.addState = AddState::Idle;
            }
        }
    } else if (m.addState == AddState::WaitingForEnd) {
        const Vec3 centre = (m.startPoint + point) / kPlacementScale;
        const float radius = length(point - m.startPoint) / kPlacementScale;
        if (hit && list != nullptr) draw_circle(*list, centre, radius, kPreviewWhite);
        if (input.leftPressed) {
            // Without a point under the mouse there is no second click position: nothing is added.
            if (m.sceneInput && hit) {
                Config::AdjustmentRegionConfig region;
                region.center_position = centre;
                region.radius = radius;
                region.distance = 2.0f;
                region.blend = 0.9f;
                region.highlight = false;
                adjustment.regions.push_back(region);
            }
            m.addState = AddState::Idle;
        }
    }
    if (input.rightPressed || input.escapePressed) m.addState = AddState::Idle;

    if (list != nullptr) list->popMatrix();

    // Rebuild only on a change: unchanged settings cost one comparison.
    if (adjustment == m.cached) return;
    m.cached = adjustment;
    m.grid = build_adjustment_map(adjustment);
    m.upload();
    ++m.rebuilds;
}

}  // namespace Mirn
