#pragma once
// The editor of the "only render these entities" list and the detached texture window that the
// entities rendering the scene from their own point of view (virtual camera, cubemap,
// persistence map) share, and the display
// names of the flexbox layout enumerations. Render thread (ImGui) for the editor; the names:
// any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class Engine;
class Texture;
namespace Config {
enum class FlexJustification : int32_t;
enum class FlexAlignItems : int32_t;
enum class FlexDirection : int32_t;
enum class FlexPositioning : int32_t;
}  // namespace Config

// The detached "Texture" window that shows a picture at the sidebar's width; its close button
// clears `open`.
void draw_texture_window(const Texture& texture, bool* open);

// The "Only render" tree node: pick an entity, add it, reorder and delete entries. `picked` is
// the entity chosen for adding (nil when none).
void draw_only_render_gui(Engine& engine, Uuid& picked, std::vector<Uuid>& list);

// The pure list edits the editor makes, one per control.
namespace OnlyRenderList {
// Appends the picked entity and clears the pick; nothing for a nil pick.
bool add(Uuid& picked, std::vector<Uuid>& list);
// Swaps element i with i - 1 (up) or i + 1 (down); nothing at the ends.
bool moveUp(std::vector<Uuid>& list, size_t i);
bool moveDown(std::vector<Uuid>& list, size_t i);
}  // namespace OnlyRenderList

// Display names; a value outside the enumeration is fatal ("Invalid enum value").
const char* flex_justification_display_name(Config::FlexJustification value);
const char* flex_align_items_display_name(Config::FlexAlignItems value);
const char* flex_direction_display_name(Config::FlexDirection value);
const char* flex_positioning_display_name(Config::FlexPositioning value);

}  // namespace Mirn
