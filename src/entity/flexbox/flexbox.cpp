/*
 * Turns a subtree of video and group entities into pixel rectangles, and those into scales and
 * positions in front of the camera. Flexbox::doUpdate drives it: Collector builds a fresh flat
 * list, flexbox_items_changed compares it with the list kept in Impl, flexbox_layout_items fills
 * in the rectangles when something differs, and flexbox_place_video converts them each frame. Impl
 * keeps the list between frames together with the settings and viewport it was made from. The
 * field of view arrives separately through doDraw and affects placement only, so a change of it
 * needs no new layout. FlexboxGroup computes no layout; it supplies settings to the walk and
 * reports when it has no Flexbox above it.
 */
#include "entity/flexbox/flexbox.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "camera/camera_fps.h"
#include "common/scene_events.h"
#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/texture/texture.h"
#include "gui/gui_scale.h"
#include "mirn_rs/flexbox/flexbox_layouting.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_clone.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/uuid_string_map.h"
#include "types/frame/frame_metadata.h"
#include "math/color.h"
#include "window/window.h"

namespace Mirn {

namespace {

using Config::EntityType;

constexpr int32_t kFlatStreamId = 1;
constexpr size_t kMaxParentIndex = 254;  // the 8-bit parent field keeps 255 for the Flexbox
// Crop differences below this count as equal, so rounding noise in the sums of opposite crop edges
// does not cause a new layout.
constexpr float kCropChangeThreshold = 5.96e-7f;
// Stands in for the picture size while a video has no usable picture, so that it still takes up a
// box with a normal aspect ratio.
constexpr Vec2i kNoSignalSize{1280, 800};

const char* const kFailedLayout = "Flexbox calculation failed. Try to adjusting the settings.";

// True for the turns that exchange width and height; a half turn keeps them and is not reported
// here.
bool quarter_turned(Config::RotationSetting rot) {
    return rot == Config::RotationSetting::ninety || rot == Config::RotationSetting::two_hundred_seventy;
}

// Degrees a packing orientation or a rotation setting turns the picture back by (quarter turns
// 0..3 to 0, 270, 180, 90).
float turn_degrees(int32_t quarters) {
    static const float kDegrees[4] = {0.0f, 270.0f, 180.0f, 90.0f};
    // The double modulo keeps the index in 0..3 for negative input too: -1 % 4 is -1, plus 4 gives
    // 3, so the result is 90 degrees.
    return kDegrees[((quarters % 4) + 4) % 4];
}

// Limits a crop fraction to 0 up to the largest float below 1. The upper end matters because
// flexbox_place_video divides by 1 - crop, which must not reach zero.
float clamp_crop(float f) {
    // Written as a negated comparison so that NaN ends up here as well and becomes 0.
    if (!(f >= 0.0f)) return 0.0f;
    return std::min(f, std::nextafter(1.0f, 0.0f));
}

// Converts a layout result to an integer and sets the flag when the value had to be replaced. The
// flag is never cleared here, so one variable can gather the outcome of many calls.
int32_t clamp_i32(float v, bool* clamped) {
    if (std::isnan(v)) {
        *clamped = true;
        return 0;
    }
    // 2147483520 is the largest float below 2^31. Converting a float outside the int32_t range is
    // undefined behaviour, so the test has to come before the cast.
    if (v >= 2147483520.0f || v <= -2147483520.0f) {
        *clamped = true;
        return v > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);  // toward zero
}

// NaN, zero and negative values become 0 and large ones 65535, which keeps the cast within the
// range of the 16-bit layout input.
uint16_t clamp_u16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

// The packing record of the remote streamer video that the capture clones; empty when the capture
// is no clone of a remote streamer's video.
std::optional<PackingRecord> remote_packed_video_info(Engine& engine, HasVideoCaptures* owner, VideoCaptureBase* capture,
                                                      const Config::PanoramaVideoStream& stream) {
    // The type test comes first because the clone settings below are read only for a capture that
    // is a clone.
    if (dynamic_cast<VideoCaptureClone*>(capture) == nullptr) return std::nullopt;
    const std::string& reference = stream.typeData.video.capture.implData.clone().clone_stream;
    SceneManager* scenes = engine.sceneManager() ? &engine.sceneManager() : nullptr;
    auto* source = dynamic_cast<VideoCaptureRemoteStreamer*>(
        StreamSelector::findCapture(&engine.entityRegister(), scenes, owner, reference.c_str()));
    if (source == nullptr) return std::nullopt;
    return source->packedVideoInfo();
}

// Flattens the tree depth first into the item list. A group is appended before its children, so a
// parent's index is always smaller than theirs. A Flexbox holding a group with video A, followed
// by video B, gives group 0 (parent 255), A 1 (parent 0) and B 2 (parent 255).
struct Collector {
    Engine& engine;
    std::vector<FlexboxItem>& items;
    int32_t droppedGroups = 0;

    // Appends one flat video with the size and crop it has on screen, after all quarter turns.
    // Other panorama types, and videos without the flat stream, are skipped and take no space in
    // the layout.
    void videoItem(Entity* child, uint8_t parent) {
        auto* api = dynamic_cast<PanoramaVideoApi*>(child);
        Config::PanoramaVideoSettings* ps = api != nullptr ? api->getPanoramaVideoSettings() : nullptr;
        if (ps == nullptr || ps->type != Config::PanoramaVideoType::flat_video_config) return;
        Config::PanoramaVideoStream* stream =
            find_stream({ps->streams.data(), static_cast<int32_t>(ps->streams.size())}, kFlatStreamId);
        if (stream == nullptr) return;
        FlexboxItem item;
        item.uuid = child->getUuid();
        item.kind = 1;
        item.flexbox_data = ps->typeData.flat_video_config.flexbox_data;
        item.parent = parent;
        item.has_signal = false;
        item.source_size = kNoSignalSize;
        VideoCaptureBase* capture = api->getVideoCaptureByStreamId(kFlatStreamId);
        if (capture != nullptr) {
            const Texture picture = engine.entityRegister().getVideoCaptureShared(capture->captureId());
            // A 1 x 1 picture counts as no signal and leaves the substitute size in place; one
            // side of at least 2 is enough to be used.
            if (picture.valid() && (picture.width() >= 2 || picture.height() >= 2)) {
                item.source_size = picture.size();
                item.has_signal = true;
            }
        }
        const Config::CropData& crop = stream->typeData.video.crop;
        // The layout needs only the total fraction removed per axis, so opposite edges are added:
        // 0.1 left and 0.15 right give 0.25 in x.
        item.crop = Vec2{clamp_crop(crop.left + crop.right), clamp_crop(crop.up + crop.down)};
        if (capture != nullptr) {
            std::optional<PackingRecord> packed = remote_packed_video_info(engine, api, capture, *stream);
            // Only the low five bits of the flags are looked at, and of their values only 1 to 3
            // are taken as a turn; others leave the orientation at 0.
            const int32_t code = packed ? (packed->flags & 0x1F) : 0;
            if (code >= 1 && code <= 3) {
                item.orientation = code;
                // Codes 1 and 3 are quarter turns, so size and crop change axes together. Code 2
                // is a half turn and keeps both as they are.
                if (code != 2) {
                    std::swap(item.source_size.x, item.source_size.y);
                    std::swap(item.crop.x, item.crop.y);
                }
            }
        }
        // The user's rotation acts on top of the packing turn. When both are quarter turns the two
        // swaps cancel out, which matches the `swapped` test in flexbox_place_video.
        if (quarter_turned(item.flexbox_data.rot)) {
            std::swap(item.source_size.x, item.source_size.y);
            std::swap(item.crop.x, item.crop.y);
        }
        items.push_back(item);
    }

    void groupItem(Entity* child, uint8_t parent) {
        // The new group would get index items.size(), and 255 already means the Flexbox itself.
        // Videos use up indices too but are never parents, so they may go beyond this limit.
        if (items.size() > kMaxParentIndex) {
            // Counts only the group at which the walk stops; groups nested in it are not visited
            // and so not counted.
            ++droppedGroups;
            return;
        }
        const Config::FlexboxGroupSettings& gs = child->getSettings()->typeData.flexbox_group();
        FlexboxItem item;
        item.uuid = child->getUuid();
        item.kind = 0;
        item.flexbox_data = gs.flexbox_data;
        item.parent = parent;
        item.has_signal = true;
        // A custom ratio wins only if both parts are positive. Otherwise the followed capture's
        // picture gives the size, and without a valid picture source_size keeps its default.
        if (gs.custom_aspect_ratio.x > 0 && gs.custom_aspect_ratio.y > 0) {
            item.source_size = gs.custom_aspect_ratio;
        } else if (!gs.follow_video_capture_aspect_ratio.isNil()) {
            const Texture picture = engine.entityRegister().getVideoCaptureShared(gs.follow_video_capture_aspect_ratio);
            if (picture.valid()) item.source_size = picture.size();
        }
        // The index has to be taken before the push, since it is the position the group is about
        // to occupy and what its children store as their parent.
        const auto index = static_cast<uint8_t>(items.size());
        items.push_back(item);
        collect(child, index);
    }

    void collect(Entity* entity, uint8_t parent) {
        for (const std::unique_ptr<Entity>& owned : entity->getChildren()) {
            Entity* child = owned.get();
            const Config::EntitySettings* s = child->getSettings();
            // Skipping a hidden entity leaves out its whole subtree, because the walk goes deeper
            // only through groupItem. For the same reason children of other entity types are not
            // found.
            if (s == nullptr || child->isHiddenInTree()) continue;
            if (s->type == EntityType::panorama_video) {
                videoItem(child, parent);
            } else if (s->type == EntityType::flexbox_group) {
                groupItem(child, parent);
            }
        }
    }
};

void collect_flexboxes(Entity* entity, std::vector<Entity*>& out) {
    if (entity == nullptr) return;
    if (dynamic_cast<Flexbox*>(entity) != nullptr) out.push_back(entity);
    for (const std::unique_ptr<Entity>& child : entity->getChildren()) collect_flexboxes(child.get(), out);
}

// The window's framebuffer minus what the sidebar and the tool bar take while the interface is
// shown beside the scene; at least 1 x 1.
Vec2i layout_viewport(Engine& engine) {
    Window& window = engine.window();
    Vec2i size = window.valid() ? window.framebufferSize() : Vec2i{};
    if (engine.settings().window.shrink_view_when_gui_visible && engine.pluginManager()) {
        const auto& visible = engine.pluginManager().hostHooks().guiVisible;
        if (visible && visible()) {
            size.x -= static_cast<int32_t>(std::lround(gui_sidebar_width()));
            size.y -= static_cast<int32_t>(std::lround(gui_icon_size()));
        }
    }
    // flexbox_place_video divides by both sides, so a missing or minimised window, or one narrower
    // than the sidebar, must still give a positive size.
    return Vec2i{std::max(size.x, 1), std::max(size.y, 1)};
}

}  // namespace

// Works on the plane 5 units in front of the camera, where the view is W wide and H high. With a
// viewport of 1000 x 500 and 90 degrees, W is 10 and H is 5. An uncropped, unturned item at 0, 0
// of 500 x 500 gets scale 2.5, half the view height, and position -2.5, 0, -5.
FlexboxPlacement flexbox_place_video(const FlexboxItem& item, Vec2i viewport, float fovDeg) {
    const float vw = static_cast<float>(viewport.x);
    const float vh = static_cast<float>(viewport.y);
    // The width seen at distance 5 is 2 * 5 * tan(fov / 2), so the angle is taken as horizontal
    // and the height follows from the viewport's aspect ratio.
    const float W = 10.0f * std::tan(fovDeg * 3.1415927f / 180.0f / 2.0f);
    const float H = W / (vw / vh);
    // True when exactly one of the two turns is a quarter turn. Two of them add up to a half or
    // full turn, and the picture's own height is vertical again.
    const bool swapped = (item.orientation == 1 || item.orientation == 3) != quarter_turned(item.flexbox_data.rot);
    // After a quarter turn the picture's own height runs across the screen. source_size is already
    // swapped, so this ratio converts the box height into that extent: a picture shown as 1080 x
    // 1920 in a box 960 high gives 0.5625 * 960 = 540.
    const float a = swapped ? static_cast<float>(item.source_size.x) / static_cast<float>(item.source_size.y) : 1.0f;
    // The box holds only what is left after cropping. Dividing by 1 - crop.y gives the height of
    // the full picture, which is what the scale applies to.
    const float s = a * static_cast<float>(item.height) / (1.0f - item.crop.y) / vh * H * 0.5f;
    FlexboxPlacement p;
    // Mirroring negates x alone, which flips the picture left to right without changing its size.
    p.scale = Vec3{item.flexbox_data.mirror ? -s : s, s, s};
    const float x = static_cast<float>(item.x), y = static_cast<float>(item.y);
    const float w = static_cast<float>(item.width), h = static_cast<float>(item.height);
    // Each bracket maps the centre of the rectangle to -1..1 across the viewport. The y factor is
    // negative because item rows count downwards while y in the scene points up.
    p.position = Vec3{(2 * x / vw + w / vw - 1) * W / 2, (2 * y / vh + h / vh - 1) * (-H / 2), -5.0f};
    p.preRotationZ = turn_degrees(item.orientation) + turn_degrees(static_cast<int32_t>(item.flexbox_data.rot));
    return p;
}

// Compares position by position, so the same items in a different order count as a change too.
bool flexbox_items_changed(const std::vector<FlexboxItem>& stored, const std::vector<FlexboxItem>& next) {
    if (stored.size() != next.size()) return true;
    std::vector<reflection::FieldChange> changes;
    for (size_t i = 0; i < stored.size(); ++i) {
        const FlexboxItem& a = stored[i];
        const FlexboxItem& b = next[i];
        if (a.uuid != b.uuid || a.source_size != b.source_size || a.orientation != b.orientation) return true;
        if (std::fabs(a.crop.x - b.crop.x) >= kCropChangeThreshold || std::fabs(a.crop.y - b.crop.y) >= kCropChangeThreshold) {
            return true;
        }
        if (a.flexbox_data == b.flexbox_data) continue;  // the common case, without the field walk
        changes.clear();
        // An unequal pair counts as changed only if the diff actually lists a field.
        Config::FlexboxData::diff(b.flexbox_data, a.flexbox_data, &changes);
        if (!changes.empty()) return true;
    }
    return false;
}

// The inputs point into `items`, so the vector must not grow or be reassigned until the layout
// call has returned. Results are matched to items by index alone.
bool flexbox_layout_items(Vec2i viewport, const Vec4& padding, std::vector<FlexboxItem>& items, bool* clamped) {
    using namespace mirn_rs::flexbox_layouting;
    std::vector<VideoLayoutInput> inputs(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const FlexboxItem& item = items[i];
        VideoLayoutInput& in = inputs[i];
        // The layout sees the visible part of the picture in whole pixels: 1920 wide with a crop
        // of 0.25 gives 1440.
        in.width = clamp_u16(std::trunc((1.0 - clamp_crop(item.crop.x)) * item.source_size.x));
        in.height = clamp_u16(std::trunc((1.0 - clamp_crop(item.crop.y)) * item.source_size.y));
        in.parent = item.parent;
        in.is_group = item.kind == 0 ? 1 : 0;
        in.flexbox_data = &item.flexbox_data;
    }
    std::vector<VideoLayoutOutput> outputs(items.size());
    const int32_t size[2] = {viewport.x, viewport.y};
    const float pad[4] = {padding.x, padding.y, padding.z, padding.w};
    const auto count = static_cast<int32_t>(std::min<size_t>(items.size(), std::numeric_limits<int32_t>::max()));
    // Returning here leaves the rectangles untouched. Freshly collected items still have zero
    // width and height, and doUpdate uses exactly that to report a failed layout.
    if (!calculate_video_layout(size, pad, inputs.data(), outputs.data(), count)) return false;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].width = clamp_i32(outputs[i].width, clamped);
        items[i].height = clamp_i32(outputs[i].height, clamped);
        items[i].x = clamp_i32(outputs[i].x, clamped);
        items[i].y = clamp_i32(outputs[i].y, clamped);
    }
    return true;
}

std::string flexbox_no_signal_label(const std::string& name) {
    return name.empty() ? std::string("No Signal") : "No Signal" + std::string(" for ") + name;
}

std::vector<Entity*> collect_flexbox_entities(Entity* root) {
    std::vector<Entity*> out;
    collect_flexboxes(root, out);
    return out;
}

// State that outlives a frame. The two laidOut members describe the input behind `items` and must
// be updated together with it, or the change test compares against the wrong layout.
struct Flexbox::Impl {
    Engine* engine = nullptr;
    float fov = 0.0f;
    Config::FlexboxSettings laidOutSettings;
    // The viewport is at least 1 x 1, so this start value makes the first update differ and store
    // its list.
    Vec2i laidOutViewport{0, 0};
    std::vector<FlexboxItem> items;
    bool highlightLayout = false;
    bool highlightBounds = false;
    int64_t layouts = 0;
};

std::unique_ptr<Entity> Flexbox::create(Engine* engine, Config::EntitySettings* settings) {
    auto impl = std::make_unique<Impl>();
    impl->engine = engine;
    return std::make_unique<Flexbox>(engine, settings, std::move(impl));
}

Flexbox::Flexbox(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {}

Flexbox::~Flexbox() = default;

const char* Flexbox::getTypeName() const { return "Flexbox"; }
const char* Flexbox::getIcon() const { return "\xEE\x90\xAB"; }  // U+E42B

const std::vector<FlexboxItem>& Flexbox::getItems() const { return impl_->items; }
int64_t Flexbox::layoutCount() const { return impl_->layouts; }
bool& Flexbox::highlightLayout() { return impl_->highlightLayout; }
bool& Flexbox::highlightBounds() { return impl_->highlightBounds; }

namespace {

void draw_highlight_box(ImDraw& draw, Vec2 centre, Vec2 size, Vec2 labelAt, const std::string& label, bool group,
                        Vec4 fill, Vec4 border, float borderWidth, Vec4 text) {
    draw.addRectangle(Vec3{centre.x, centre.y, 0}, size, fill);
    draw.addRectangleBorder(Vec3{centre.x, centre.y, 0}, size, borderWidth, border);
    if (label.empty()) return;
    draw.addTextAligned(label.c_str(), Vec3{labelAt.x + 5, labelAt.y, 0}, size, 30.0f, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                        group ? ImDrawTextAlign::Left : ImDrawTextAlign::Center, text);
}

// Braced initialisers in doUpdate fill this by position, so the order of the members matters.
struct HighlightStyle {
    Vec4 fill, border, text;
    float borderWidth = 1;
};

// Draws the box over an item in pixel space, where y counts from the bottom. It appears if asked
// for with `always`, if the item is selected, or while the mouse is over it.
void draw_item_highlight(ImDraw& draw, const FlexboxItem& item, int32_t viewportHeight, const std::string& label,
                         bool always, bool selected, const HighlightStyle& style) {
    const float w = static_cast<float>(item.width), h = static_cast<float>(item.height);
    // ceil(v - 0.5) rounds to the nearest whole pixel, with halves going down: 10.5 becomes 10 and
    // 10.6 becomes 11.
    const float cx = std::ceil(static_cast<float>(item.x) + w * 0.5f - 0.5f);
    const float cy = static_cast<float>(viewportHeight) - std::ceil(static_cast<float>(item.y) + h * 0.5f - 0.5f);
    // A group's label sits just below its top edge, so it does not land in the middle of the
    // children's boxes; a video's label is centred.
    const Vec2 labelAt = item.kind == 0 ? Vec2{cx, cy + h * 0.5f - 22.5f} : Vec2{cx, cy};
    draw.pushPixelSpace();
    bool show = always || selected;
    if (!show) {
        // A fully transparent rectangle serves as the hover target, since the hover query refers
        // to the item drawn last.
        draw.addRectangle(Vec3{cx, cy, 0}, Vec2{w, h}, Vec4{0, 0, 0, 0});
        show = draw.isLastItemHovered();
    }
    if (show) {
        draw_highlight_box(draw, Vec2{cx, cy}, Vec2{w, h}, labelAt, label, item.kind == 0, style.fill, style.border,
                           style.borderWidth, style.text);
    }
    draw.popPixelSpace();
}

}  // namespace

void Flexbox::doUpdate(UpdateContext* context, Mat4*) {
    Impl& m = *impl_;
    Config::EntitySettings* s = getSettings();
    if (s == nullptr || m.engine == nullptr || !*m.engine) return;
    Engine& engine = *m.engine;
    UuidStringMap& messages = engine.uuidStringMap();
    const Uuid self = s->uuid;
    if (context == nullptr || context->events == nullptr || !context->events->has(1)) {
        if (messages) messages.addWarning(self, "Please enable Inhibit Mouse Look under Application Settings when using Flexbox.");
    }
    if (engine.sceneManager()) {
        Scene* scene = engine.sceneManager().findSceneContainingEntity(this);
        // Hidden Flexbox entities are counted too. The message does not stop the layout; this
        // entity carries on as usual.
        if (scene != nullptr && collect_flexbox_entities(scene->getRootEntity()).size() >= 2 && messages) {
            messages.addError(self, "There should only exist one Flexbox entity in each scene.");
        }
    }
    lockTransform(true);
    lockEyeVisibility(true);
    // The placements are computed without regard to this entity's own transform, so it is put back
    // to neutral on each update.
    resetTransform();

    const Vec2i viewport = layout_viewport(engine);
    std::vector<FlexboxItem> items;
    Collector collector{engine, items};
    collector.collect(this, 255);
    if (collector.droppedGroups > 0 && messages) {
        messages.addWarning(self, "Only 255 items can hold children: " + std::to_string(collector.droppedGroups) +
                                      " flexbox group(s) beyond them are left out with their children.");
    }
    const Config::FlexboxSettings& fs = s->typeData.flexbox();
    std::vector<reflection::FieldChange> changes;
    if (!(fs == m.laidOutSettings)) Config::FlexboxSettings::diff(fs, m.laidOutSettings, &changes);
    // The comparison needs the old list, so the move into m.items may only happen inside this
    // branch.
    if (flexbox_items_changed(m.items, items) || !changes.empty() || viewport != m.laidOutViewport) {
        m.items = std::move(items);
        m.laidOutSettings = fs;
        m.laidOutViewport = viewport;
        // An empty list is stored like any other but needs no layout run, and the counter stays as
        // it is.
        if (!m.items.empty()) {
            bool clamped = false;
            ++m.layouts;
            // The result is not needed here: after a failure the new items keep their zero size,
            // which the loop below reports for each item.
            flexbox_layout_items(viewport, fs.padding, m.items, &clamped);
            if (clamped && messages) messages.addWarning(self, "Flexbox layout values beyond 32 bits were clamped.");
        }
    }

    EntityRegister& entities = engine.entityRegister();
    ImDraw* draw = context != nullptr && context->imDraw != nullptr && *context->imDraw ? context->imDraw : nullptr;
    const Uuid selected = context != nullptr && context->selectedEntity != nullptr ? context->selectedEntity->getUuid() : Uuid();
    // Runs on frames without a new layout as well, because the field of view may have changed and
    // the locks have to be renewed.
    for (const FlexboxItem& item : m.items) {
        Entity* child = entities.findEntity(item.uuid);
        if (child == nullptr) continue;
        child->lockTransform(true);
        child->lockEyeVisibility(true);
        Config::EntitySettings* cs = child->getSettings();
        if (cs == nullptr) continue;
        const std::string name = child->getName();
        if (draw != nullptr && m.highlightLayout) {
            draw_item_highlight(*draw, item, viewport.y, item.flexbox_data.highlight_name ? name : std::string(),
                                m.highlightBounds, item.uuid == selected,
                                {fs.highlight_color, fs.highlight_border_color, fs.highlight_text_color,
                                 fs.highlight_border_thickness});
        }
        if (draw != nullptr && !item.has_signal) {
            // Drawn after the highlight so that its opaque black box covers it, and shown
            // regardless of mouse and selection.
            draw_item_highlight(*draw, item, viewport.y, flexbox_no_signal_label(name), true, false,
                                {Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 1}, color_red(), 1.0f});
        }
        if ((item.width == 0 || item.height == 0) && messages) messages.addError(item.uuid, kFailedLayout);
        // Groups get no placement, as the layout's rectangles are already window positions for
        // nested videos too. A video with an empty or 1 x 1 rectangle keeps the transform it had.
        if (item.kind == 1 && item.width >= 1 && item.height >= 1 && !(item.width == 1 && item.height == 1)) {
            const FlexboxPlacement p = flexbox_place_video(item, viewport, m.fov);
            cs->scale = p.scale;
            cs->position = p.position;
            // The turn goes into pre_rotation alone; clearing the ordinary rotation keeps an
            // earlier value from tilting the picture out of its rectangle.
            cs->rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 0});
            cs->pre_rotation = Rotation::fromEulerDegrees(Vec3{0, 0, p.preRotationZ});
        }
    }
}

void Flexbox::doDraw(DrawContext* context, const Mat4&, const Mat4&) {
    if (context == nullptr) return;
    // Another kind of camera leaves the last reported angle in place, so drawing through one does
    // not disturb the placement.
    if (auto* camera = dynamic_cast<CameraFps*>(context->camera)) impl_->fov = camera->getFov();
}

std::unique_ptr<Entity> FlexboxGroup::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<FlexboxGroup>(engine, settings);
}

FlexboxGroup::FlexboxGroup(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {}

const char* FlexboxGroup::getTypeName() const { return "Flexbox Group"; }
const char* FlexboxGroup::getIcon() const { return "\xEE\x90\xAB"; }  // U+E42B

Flexbox* FlexboxGroup::findFlexbox() const {
    for (Entity* up = getParent(); up != nullptr; up = up->getParent()) {
        // Groups are passed over, and the first ancestor of another type decides. With Flexbox >
        // other entity > group the result is null even though a Flexbox is further up, in line
        // with Collector, which does not descend through other types.
        if (dynamic_cast<FlexboxGroup*>(up) != nullptr) continue;
        return dynamic_cast<Flexbox*>(up);
    }
    return nullptr;
}

std::string flexbox_group_orphan_text(const std::string& name) {
    return "Flexbox Group " + (name.empty() ? std::string() : name + " ") + "does not have Flexbox Group / Flexbox parent!";
}

void FlexboxGroup::doUpdate(UpdateContext*, Mat4*) {
    Config::EntitySettings* s = getSettings();
    if (findFlexbox() == nullptr && s != nullptr && getEngine() != nullptr && *getEngine()) {
        UuidStringMap& messages = getEngine()->uuidStringMap();
        if (messages) messages.addError(s->uuid, flexbox_group_orphan_text(getName()));
    }
    lockTransform(true);
    lockEyeVisibility(true);
    // Nested videos are placed by the same formula as direct children of the Flexbox, so a group
    // must not add a transform of its own. This applies to a group without a Flexbox too.
    resetTransform();
}

void FlexboxGroup::doDraw(DrawContext*, const Mat4&, const Mat4&) {}

}  // namespace Mirn
