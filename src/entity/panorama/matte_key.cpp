/*
 * Supplies the picture that masks a video's alpha, taken from another capture or from an image
 * file, and draws the editor for that choice. update starts image loads and must run before an
 * image can be shown, because picture only reads the slot that update filled; a capture is instead
 * looked up at each call. texture puts the black placeholder behind picture, and
 * set_matte_uniforms passes the result to the shader. drawGui changes only the settings, so a
 * newly picked image takes effect at the next update.
 */
#include "entity/panorama/matte_key.h"

#include <imgui.h>

#include <vector>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/texture_factory.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"

namespace Mirn {

struct MatteKey::Impl {
    Engine* engine = nullptr;
    GuiOpenFile dialog;
    // The path as the settings spell it, before resolving, so that update can compare it directly
    // with the next settings.
    std::string loadedPath;
    // The image's handle; the factory swaps the loaded pixels into it during its update on this
    // same thread, so holders see the picture without a lock.
    std::shared_ptr<Texture> slot;
    int32_t loads = 0;
};

MatteKey::MatteKey() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
MatteKey::~MatteKey() = default;

std::unique_ptr<MatteKey> MatteKey::create(Engine* engine) {
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<MatteKey> key(new MatteKey());
    key->impl_->engine = engine;
    return key;
}

const std::string& MatteKey::loadedPath() const { return impl_->loadedPath; }
int32_t MatteKey::loads() const { return impl_->loads; }

void MatteKey::update(const Config::MatteKeySettings& settings) {
    Impl& m = *impl_;
    // Leaving the image type keeps the slot and the path, so switching back to the same image
    // shows it without another load.
    if (settings.matte_type != Config::MatteKeyType::image || settings.matte_image_path.empty()) return;
    if (settings.matte_image_path == m.loadedPath) return;
    // Recorded before the load starts, so a path that fails is not tried again every frame. It
    // also means that the same path is not reloaded when the file behind it changes.
    m.loadedPath = settings.matte_image_path;
    ++m.loads;
    if (m.engine == nullptr) {
        m.slot.reset();
        return;
    }
    const std::string path = path_resolve(m.loadedPath, m.engine->projectDirectory());
    m.slot = std::make_shared<Texture>(m.engine->textureFactory().instanceFromPath(
        path, TextureFilter::Mipmap, TextureWrap::ClampToEdge, TextureWrap::ClampToEdge, true));
}

// Looks at the settings alone, so it is already true while an image is loading or when the chosen
// capture has no picture; texture covers that time with the placeholder.
bool MatteKey::isActive(const Config::MatteKeySettings& settings) {
    switch (settings.matte_type) {
        case Config::MatteKeyType::none: return false;
        case Config::MatteKeyType::video: return !settings.matte_video_uuid.isNil();
        case Config::MatteKeyType::image: return !settings.matte_image_path.empty();
    }
    dump_core_and_abort("Invalid enum value");
}

Texture MatteKey::picture(const Config::MatteKeySettings& settings) const {
    const Impl& m = *impl_;
    switch (settings.matte_type) {
        case Config::MatteKeyType::none: return Texture();
        case Config::MatteKeyType::video: {
            if (settings.matte_video_uuid.isNil() || m.engine == nullptr) return Texture();
            return m.engine->entityRegister().getVideoCaptureShared(settings.matte_video_uuid);
        }
        case Config::MatteKeyType::image:
            // A handle whose type is Invalid counts as no picture, which makes texture fall back
            // to the black placeholder.
            return m.slot != nullptr && m.slot->valid() && m.slot->type() != TextureType::Invalid ? *m.slot : Texture();
    }
    dump_core_and_abort("Invalid enum value");
}

Texture MatteKey::texture(const Config::MatteKeySettings& settings) const {
    Texture found = picture(settings);
    // A matte whose picture has not arrived keys out everything, the same for every frame: the
    // engine's black placeholder, never whatever an earlier draw left on the texture unit.
    if (!found.valid() && settings.matte_type != Config::MatteKeyType::none && impl_->engine != nullptr) {
        return impl_->engine->defaultTexture();
    }
    return found;
}

namespace {

// Dear ImGui takes the widget's id only from the part after "###", so the header stays open when
// its title changes with the type.
const char* type_header(Config::MatteKeyType type) {
    switch (type) {
        case Config::MatteKeyType::video: return "Matte Key (Video)###_matte_header";
        case Config::MatteKeyType::image: return "Matte Key (Image)###_matte_header";
        default: return "Matte Key###_matte_header";
    }
}

const char* item_of(void* items, int index) {
    return (*static_cast<const std::vector<std::string>*>(items))[static_cast<size_t>(index)].c_str();
}

// The combo index is used directly as the enum value, so the item count 3 in drawGui relies on the
// types being numbered 0 to 2.
const char* type_item(void*, int index) {
    return matte_key_type_display_name(static_cast<Config::MatteKeyType>(index));
}

}  // namespace

void MatteKey::drawGui(Config::MatteKeySettings& settings) {
    Impl& m = *impl_;
    if (!ImGui::CollapsingHeader(type_header(settings.matte_type))) return;
    int type = static_cast<int>(settings.matte_type);
    if (MirnCombo("Type##_matte", &type, type_item, nullptr, 3)) settings.matte_type = static_cast<Config::MatteKeyType>(type);

    if (settings.matte_type == Config::MatteKeyType::video && m.engine != nullptr) {
        const EntityRegister& reg = m.engine->entityRegister();
        // names and ids grow in step, so a combo index selects the same capture in both. Entry 0
        // is a blank name with a default Uuid, which lets the user clear the source.
        std::vector<std::string> names{""};
        std::vector<Uuid> ids{Uuid()};
        for (VideoCaptureBase* capture : reg.getVideoCaptures()) {
            if (capture == nullptr) continue;
            names.push_back(reg.getCaptureDisplayName(capture->captureId()));
            ids.push_back(capture->captureId());
        }
        // A stored uuid that matches no listed capture shows as the blank entry, but the setting
        // keeps it until the user picks something.
        int current = 0;
        for (size_t i = 1; i < ids.size(); ++i) {
            if (ids[i] == settings.matte_video_uuid) current = static_cast<int>(i);
        }
        if (MirnCombo("Source##_matte", &current, item_of, &names, static_cast<int>(names.size()))) {
            settings.matte_video_uuid = ids[static_cast<size_t>(current)];
        }
    } else if (settings.matte_type == Config::MatteKeyType::image) {
        ImGui::Text("Image: %s", settings.matte_image_path.c_str());
        tooltip_if_last_item_hovered("%s", settings.matte_image_path.c_str());
        PickedPath picked;
        if (m.engine != nullptr &&
            MirnSelectFile(m.engine->widgetServices(), "Open##_matte", "png,jpg,jpeg", m.dialog, picked)) {
            settings.matte_image_path = picked.path;
        }
    }
}

void set_matte_uniforms(Shader& shader, const Config::MatteKeySettings& settings, bool programHasMatte,
                        const MatteKey* matte) {
    if (!programHasMatte || matte == nullptr) return;
    set_matte_texture_uniforms(shader, settings, programHasMatte, matte->texture(settings));
}

void set_matte_texture_uniforms(Shader& shader, const Config::MatteKeySettings& settings, bool programHasMatte,
                                const Texture& picture) {
    // An empty picture leaves both uniforms as they were, which happens for type none or without
    // an engine.
    if (!programHasMatte || !picture.valid()) return;
    shader.setTexture("matte_tex", picture);
    shader.setInt("matte_flip", settings.matte_type == Config::MatteKeyType::image ? 1 : 0);
}

}  // namespace Mirn
