// Textures in the interface: the "Save Texture" button (read back, written as a PNG file), an
// image drawn into a quad with free texture coordinates, an image button and the thumbnail row of
// a source's picture.

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "utils/log.h"
#include "utils/str.h"

namespace {

// Saves textures as PNG files and draws them as quads, buttons and thumbnails. Saving spans
// several frames: the save button puts a file dialog into a slot the caller keeps, later calls
// draw that dialog and read its status, and once a path is chosen the pixels are read back and
// written here. Failures are only logged, so the interface carries on without a result. The
// drawing functions work on the current ImGui window and must be called between its Begin and End.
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
    // Rows are packed without padding, matching the stride of size.x * channels given to the PNG
    // writer: 256 x 128 RGBA takes 131072 bytes. The casts make the multiplication run in size_t
    // instead of int.
    std::vector<uint8_t> pixels(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * static_cast<size_t>(channels));
    texture.download(pixels);
    if (!stbi_write_png(path.c_str(), size.x, size.y, channels, pixels.data(), size.x * channels)) {
        MIRN_LOG_ERROR("Failed to write %s", path.c_str());
    }
}

}  // namespace

// Call this every frame while a dialog may be open, since the dialog is drawn from here. A null
// slot draws nothing, not even the button.
void MirnSaveTextureButton(const Mirn::WidgetServices& services, Mirn::GuiOpenFile* slot, Mirn::Texture& texture) {
    if (!slot) return;
    const int32_t status = *slot ? slot->draw() : Mirn::kFileDialogClosed;
    bool opened = false;
    // While the dialog is open the button is inert, so a second click can't replace the dialog in
    // the slot.
    if (status == Mirn::kFileDialogOpen) {
        MirnInactiveButton("Save Texture##_save_texture_inactive");
    } else if (ImGui::Button("Save Texture##_save_texture")) {
        *slot = Mirn::GuiOpenFile::createSave(services, "png", "Save Texture", "");
        opened = true;
    }
    // A dialog opened just now replaced the one whose status was read.
    if (status == Mirn::kFileDialogChosen && !opened) save_png(texture, slot->getResult().path);
}

void MirnImageQuad(ImTextureID texture, const ImVec2& size, const ImVec2& uvTopLeft, const ImVec2& uvTopRight,
                   const ImVec2& uvBottomRight, const ImVec2& uvBottomLeft) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 at = window->DC.CursorPos;
    const ImRect box(at.x, at.y, at.x + size.x, at.y + size.y);
    ImGui::ItemSize(box);
    // Id 0 makes this a plain picture: it takes up layout space and is clipped but can't become
    // active.
    if (!ImGui::ItemAdd(box, 0)) return;
    // Corners and texture coordinates both run clockwise from the top left. Keeping the two in
    // step is what lets a caller flip or rotate the picture through the coordinates alone.
    window->DrawList->AddImageQuad(texture, box.Min, ImVec2(box.Max.x, box.Min.y), box.Max, ImVec2(box.Min.x, box.Max.y),
                                   uvTopLeft, uvTopRight, uvBottomRight, uvBottomLeft, IM_COL32_WHITE);
}

bool MirnImageButton(ImTextureID texture, const ImVec2& size, const ImVec2& uv0, const ImVec2& uv1, int framePadding,
                     const ImVec4& background, const ImVec4& tint) {
    if (ImGui::GetCurrentWindow()->SkipItems) return false;
    // A negative framePadding keeps the style's own padding, while 0 removes it. The pop further
    // down repeats this test so that the style stack stays balanced.
    if (framePadding >= 0) {
        const float padding = static_cast<float>(framePadding);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding, padding));
    }
    // The id comes from the texture handle, so two buttons showing the same texture in one id
    // scope need a PushID by the caller.
    ImGui::PushID(texture);
    const ImGuiID id = ImGui::GetID("#image");
    ImGui::PopID();
    const bool pressed = ImGui::ImageButtonEx(id, texture, size, uv0, uv1, ImGui::GetStyle().FramePadding, background, tint);
    if (framePadding >= 0) ImGui::PopStyleVar();
    return pressed;
}

void MirnTextureThumbnail(const Mirn::Texture& texture) {
    const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id()));
    const float aspect = static_cast<float>(texture.width()) / static_cast<float>(texture.height());
    MirnWidgetLabel("Texture", Mirn::im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::gui_scaled(140));
    const float height = Mirn::gui_scaled(40);
    ImGui::Image(id, ImVec2(height * aspect, height));
    if (!ImGui::IsItemHovered()) return;
    const ImVec2 cursor = ImGui::GetMousePos();
    const ImVec2 windowPos = ImGui::GetWindowPos();
    const ImVec2 windowSize = ImGui::GetWindowSize();
    // The enlarged picture is no wider than the texture itself or the space between the cursor and
    // the window's right edge, less a margin.
    float width = std::min({static_cast<float>(texture.width()), Mirn::gui_scaled(4096),
                            windowSize.x - (cursor.x - windowPos.x) - Mirn::gui_scaled(48)});
    // Near the right edge that space can drop to zero or below, so at least one pixel is kept.
    width = std::max(width, 1.0f);
    float shown = width / aspect;
    // Equals the larger of the spaces above and below the cursor: in a window 800 high with the
    // cursor at 200, 800 - 200 leaves 600.
    const float room = windowSize.y - std::min(cursor.y - windowPos.y, windowPos.y + windowSize.y - cursor.y);
    // Too tall a picture is fitted by height and its width follows. With aspect 2, 900 x 450 in a
    // room of 300 becomes 600 x 300.
    if (shown > room && room > 0) {
        shown = room;
        width = shown * aspect;
    }
    ImGui::BeginTooltip();
    ImGui::Image(id, ImVec2(width, shown));
    ImGui::EndTooltip();
}
