#pragma once
// Mirn::StatusCard: a card that stands in a source's place while it has no picture of its own,
// with a title and a detail line, red on opaque black ("Connecting…", "Cannot open
// clips/missing.mp4: No such file or directory"). The drop detector paints its "No Signal" card
// with the same painter (paint_card), into the transfer's own texture; a status card has a
// texture of its own, since a source that never opened has no transfer texture to paint into.
//
// Render thread only (GL objects). The texts are built on an ImDraw context that must outlive
// the card; without one (no window) the card is plain black.

#include <memory>
#include <string>

#include "graphics/gl/fbo.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/texture/texture.h"

namespace Mirn {

class ImDrawContext;

// The title of the card of something that cannot be opened (a source, a picture, a model).
inline constexpr const char* kCannotOpenTitle = "Cannot Open";

// The texts of a card in the texture's -1..1 square: the title large in the middle, the detail
// line small above and below it (`detailTwice`, as the "No Signal" card has it) or once below.
// `overlay` is rebuilt on `context`; nothing is built without a context.
void build_card_texts(ImDraw& overlay, ImDrawContext* context, const std::string& title, const std::string& detail,
                      bool detailTwice);
// Clears `texture` to opaque black and draws the overlay (when valid) into it, mipmaps included.
void paint_card(const Texture& texture, ImDraw& overlay, ImDrawContext* context, Fbo& fbo);

class StatusCard {
public:
    StatusCard() = default;
    ~StatusCard();
    StatusCard(StatusCard&&) noexcept = default;
    StatusCard& operator=(StatusCard&&) noexcept = default;

    // The card's texture showing these texts: painted again only when a text or the context
    // changed.
    const Texture& show(ImDrawContext* context, const std::string& title, const std::string& detail);
    // How many times the card was painted.
    uint64_t paints() const { return paints_; }

private:
    Texture texture_;
    ImDraw overlay_;
    std::unique_ptr<Fbo> fbo_;  // made at the first paint: a card that is only moved makes no GL object
    ImDrawContext* context_ = nullptr;
    std::string title_, detail_;
    bool painted_ = false;
    uint64_t paints_ = 0;
};

}  // namespace Mirn
