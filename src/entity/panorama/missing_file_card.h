#pragma once
// Mirn::MissingFileCard: what an entity shows for a file of its project that is not there (a
// picture, a model; the common case is a recording moved away from the files its project
// names): the "Cannot Open" status card in the view, with the path as the project gives it and
// the folder it was looked for in, and the same words in red in the entity's panel.
//
// Render thread only (the card is a texture, drawn with the engine's quad and shader).

#include <string>

#include "graphics/detector/status_card.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"

namespace Mirn {

class Engine;

class MissingFileCard {
public:
    // Whether the file `given` (the settings' text) resolved to `resolved` is there; when it is
    // not, reason() says so from then on. An empty `given` is no file yet, not a missing one.
    bool check(const std::string& given, const std::string& resolved);
    void clear() { reason_.clear(); }
    const std::string& reason() const { return reason_; }
    bool missing() const { return !reason_.empty(); }

    // The card's texture (painted on the scene's overlay context).
    Texture shown(Engine* engine);
    // The card on a quad of the picture's proportions at `mvp`, blended over the scene.
    void draw(Engine* engine, const Mat4& mvp);
    // The panel's line, in red, wrapped to the panel; nothing while the file is there.
    void drawLine() const;

private:
    std::string reason_;
    StatusCard card_;
    Mesh quad_;
    Shader shader_;
};

}  // namespace Mirn
