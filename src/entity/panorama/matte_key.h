#pragma once
// The matte of a panorama video: another registered capture's live picture or a still image
// whose brightness (length of rgb) scales the video's alpha. Each video renderer owns one, asks
// it every frame whether a matte is active and for its texture, and draws its editor.
// Render thread only; the image's pixels arrive from the texture factory's loader.

#include <memory>
#include <string>

#include "graphics/texture/texture.h"

namespace Mirn {

class Engine;
class Shader;
namespace Config {
struct MatteKeySettings;
}

class MatteKey {
public:
    // The engine may be null (no captures, no images: only `none` and `video` with no picture).
    static std::unique_ptr<MatteKey> create(Engine* engine);
    ~MatteKey();

    // Starts loading a changed image path (relative paths from the project folder).
    void update(const Config::MatteKeySettings& settings);
    // `video` with a capture chosen, or `image` with a path.
    static bool isActive(const Config::MatteKeySettings& settings);
    // The matte picture. An image still loading shows the factory's transparent placeholder, and
    // an active matte without its picture the engine's black one: both key out everything until
    // the picture arrives. Empty for type none, or without an engine.
    Texture texture(const Config::MatteKeySettings& settings) const;
    // The editor: type, source capture or image file. Changes the settings in place.
    void drawGui(Config::MatteKeySettings& settings);

    // The path whose load was last started (empty before the first).
    const std::string& loadedPath() const;
    // Image loads started since creation.
    int32_t loads() const;

private:
    MatteKey();
    Texture picture(const Config::MatteKeySettings& settings) const;  // empty when missing
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The matte stage's uniforms `matte_tex` and `matte_flip` (1 for images, whose rows the
// factory stored top row last) when the program has the stage and a picture is there.
void set_matte_uniforms(Shader& shader, const Config::MatteKeySettings& settings, bool programHasMatte,
                        const MatteKey* matte);
// The same for a matte picture already taken from the key (empty: nothing set).
void set_matte_texture_uniforms(Shader& shader, const Config::MatteKeySettings& settings, bool programHasMatte,
                                const Texture& picture);

}  // namespace Mirn
