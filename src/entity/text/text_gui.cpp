// The Text entity's property editor: every edit that can change the picture marks it dirty.

#include <imgui.h>

#include "entity/text/text.h"
#include "entity/text/text_impl.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_user.h"

namespace Mirn {

namespace {

// What the text editor holds at most; longer texts from files stay until they are edited.
constexpr size_t kMaxEditedTextBytes = 16383;
constexpr ImGuiColorEditFlags kColorFlags = 0x50000;  // float values, picker hue bar
constexpr ImGuiSliderFlags kClampFlags = 16;          // always clamp

// Cuts UTF-8 text to at most `bytes` bytes without splitting a sequence.
void cut_utf8(std::string& text, size_t bytes) {
    if (text.size() <= bytes) return;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

void Text::doDrawGuiProperties(GuiParameters*) {
    Config::TextSettings* s = textSettings();
    if (s == nullptr || !impl_) return;
    Impl& m = *impl_;
    bool dirty = false;
    if (MirnInputTextMultiline("Text", s->text)) {
        cut_utf8(s->text, kMaxEditedTextBytes);
        dirty = true;
    }
    dirty |= MirnColorEdit4("Color##_text", s->color, kColorFlags);
    bool glow = s->glow_size > 0;
    if (checkbox("Glow", &glow)) {
        s->glow_size = glow ? 1 : 0;
        dirty = true;
    }
    if (s->glow_size != 0) {
        dirty |= MirnDragInt("Glow Size", &s->glow_size, 0.1f, 1, 10, "%d", kClampFlags);
        dirty |= MirnColorEdit4("Glow Color", s->glow_color, kColorFlags);
    }
    std::vector<std::string> names;
    names.reserve(m.fonts.size());
    for (const FontEntry& f : m.fonts) names.push_back(f.name);
    int selected = m.font_index;
    if (MirnComboStrings("Font", &selected, names) && selected >= 0 && static_cast<size_t>(selected) < names.size()) {
        if (loadFont(names[static_cast<size_t>(selected)], 0, true)) {
            dirty = true;
            s->font_variant = 0;
        }
    }
    if (m.font_count > 1) {
        if (MirnDragInt("Variant", &s->font_variant, 0.01f, 0, m.font_count - 1, "%d", kClampFlags)) {
            if (s->font_name.empty() && m.font_index >= 0 && static_cast<size_t>(m.font_index) < m.fonts.size()) {
                s->font_name = m.fonts[static_cast<size_t>(m.font_index)].name;
            }
            loadFont(s->font_name, s->font_variant, true);
            dirty = true;
        }
    }
    if (ImGui::TreeNode("Advanced")) {
        dirty |= MirnDragFloat("Font Height", &s->font_size, 0.0005f, 0.0f, 10.0f, "%.4f m", 0x60);
        dirty |= MirnDragFloat("Resolution", &s->resolution, 0.15f, 10.0f, 5000.0f, "%.1f px", kClampFlags);
        const Vec2i size = texture_size(m.output_texture);
        ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.5f, 1.0f), "Texture Size: %dx%d px", size.x, size.y);
        ImGui::TreePop();
    }
    if (dirty) m.dirty = true;
}

}  // namespace Mirn
