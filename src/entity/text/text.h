#pragma once
// Mirn::Text: the entity kind that shows a piece of text, optionally with a soft glow, as a flat
// textured quad centred on the entity's origin (entity type 6). The text, font, colours and sizes
// come from its settings; the picture is rebuilt only when the property editor changed something
// (the `dirty` flag): the whole text is rasterised on the CPU (text_font.h) and turned into an RGBA
// texture by one GPU pass, plus two passes per glow iteration. Every frame draws one quad.
//
// Fonts are the TrueType files of the system's font folders, scanned once per entity; a font
// that cannot be used falls back to "Helvetica", "Arial", then the built-in DejaVu Sans, which
// settings name "Droid Sans (default)".
//
// Render thread only. Without graphics services (an engine without GL) the entity keeps its
// settings and fonts but makes no textures and draws nothing.

#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/text/text_font.h"

namespace Mirn {

class Texture;
namespace Config {
struct TextSettings;
}

// What settings store for the built-in font.
inline constexpr const char* kBuiltInFontName = "Droid Sans (default)";

// Half the width in metres of the quad that shows a picture `width` pixels wide: one texel
// measures fontSize / resolution metres.
float text_quad_half_width(float fontSize, float resolution, int32_t width);

class Text final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 6. `fontFolders` replaces the system's font
    // folders (tests).
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);
    static std::unique_ptr<Text> createWithFontFolders(Engine* engine, Config::EntitySettings* settings,
                                                       const std::vector<std::string>& fontFolders);

    Text(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~Text() override;

    // "Text" with a name, without settings or state; otherwise "Text: " and the first line.
    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;
    bool usesPostRotation() const override { return true; }

    // Loads the font of that display name (the last list entry of the name) and collection index;
    // false when the list has no such name. A file stb_truetype refuses gives the built-in font
    // with a warning. With `store`, the settings' font name and variant follow.
    bool loadFont(const std::string& name, int32_t variant, bool store);

    // ---- State for the editor's tests and tools.
    const std::vector<FontEntry>& fonts() const;
    int32_t fontCount() const;
    int32_t fontIndex() const;
    bool isDirty() const;
    void markDirty();
    int32_t margin() const;
    float quadScale() const;
    const Texture& outputTexture() const;
    // The last rebuild's refusal ("" when it was drawn).
    const std::string& rebuildError() const;

private:
    Config::TextSettings* textSettings() const;
    // The built-in font, its name stored in `s` when given.
    void useBuiltInFont(Config::TextSettings* s);
    void rebuild();

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
