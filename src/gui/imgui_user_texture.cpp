// The "Save Texture" button: a texture read back and written as a PNG file.

#include <imgui.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "utils/log.h"
#include "utils/str.h"

namespace {

void save_png(Mirn::Texture& texture, std::string path) {
    if (!Mirn::ends_with(path.c_str(), ".png")) path += ".png";
    if (!texture.valid()) {
        MIRN_LOG_ERROR("No texture to save to %s", path.c_str());
        return;
    }
    int channels = 0;
    switch (texture.format()) {
        case Mirn::TextureFormat::RGB: channels = 3; break;
        case Mirn::TextureFormat::RGBA: channels = 4; break;
        default: MIRN_LOG_ERROR("Can't save image with format: %s", Mirn::texture_format_name(texture.format())); return;
    }
    const Mirn::Vec2i size = texture.size();
    std::vector<uint8_t> pixels(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * static_cast<size_t>(channels));
    texture.download(pixels);
    if (!stbi_write_png(path.c_str(), size.x, size.y, channels, pixels.data(), size.x * channels)) {
        MIRN_LOG_ERROR("Failed to write %s", path.c_str());
    }
}

}  // namespace

void MirnSaveTextureButton(const Mirn::WidgetServices& services, Mirn::GuiOpenFile* slot, Mirn::Texture& texture) {
    if (!slot) return;
    const int32_t status = *slot ? slot->draw() : Mirn::kFileDialogClosed;
    bool opened = false;
    if (status == Mirn::kFileDialogOpen) {
        MirnInactiveButton("Save Texture##_save_texture_inactive");
    } else if (ImGui::Button("Save Texture##_save_texture")) {
        *slot = Mirn::GuiOpenFile::createSave(services, "png", "Save Texture", "");
        opened = true;
    }
    // A dialog opened just now replaced the one whose status was read.
    if (status == Mirn::kFileDialogChosen && !opened) save_png(texture, slot->getResult().path);
}
