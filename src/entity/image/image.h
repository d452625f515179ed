#pragma once
// The two entity kinds that show a picture file in the scene:
//
// Mirn::Image (entity type 5, "2D Image"): the picture on the unit quad at the entity's transform,
// one quad width wide and as high as its aspect asks, with an optional border behind it. Fully
// transparent texels leave holes (no colour, no depth); others blend as premultiplied colour.
//
// Mirn::EquirectangularImage (entity type 7): an equirectangular panorama on the inside of a sphere
// of radius 20 around the entity; the picture's centre lies along -Z, its left and right edges
// along +Z, its top straight up.
//
// Both load PNG or JPEG files through the engine's texture factory (shared between entities,
// loaded asynchronously: a picture appears a few frames after a load); a relative path is taken
// inside the open project's folder. A file that cannot be read leaves the factory's transparent
// placeholder, so the entity shows nothing.
//
// Render thread only. Without graphics services the entities keep their settings and draw nothing.

#include <memory>

#include "entity/entity.h"

namespace Mirn {

class Texture;

class Image final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 5; loads the settings' picture.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    Image(Engine* engine, Config::EntitySettings* settings);
    ~Image() override;

    const char* getTypeName() const override { return "2D Image"; }
    const char* getIcon() const override { return "\xEE\xA1\xBC"; }  // U+E87C
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;
    bool usesPostRotation() const override { return true; }

    // (Re)loads the settings' "texture" path.
    void loadTexture();
    const Texture& texture() const;

private:
    std::unique_ptr<Impl> impl_;
};

class EquirectangularImage final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 7; loads the settings' picture.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    EquirectangularImage(Engine* engine, Config::EntitySettings* settings);
    ~EquirectangularImage() override;

    const char* getTypeName() const override { return "Equirectangular Image"; }
    const char* getIcon() const override { return "\xEE\xA1\xB7"; }  // U+E877
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    void loadTexture();
    const Texture& texture() const;

private:
    std::unique_ptr<Impl> impl_;
};

// The sphere radius of an equirectangular picture, in metres.
inline constexpr float kEquirectangularImageRadius = 20.0f;

}  // namespace Mirn
