#pragma once
// The flex item editor: the flexbox properties of one item of a Flexbox layout (a flat panorama
// video or a Flexbox Group). The Flexbox's and the groups' editors show it for their items, and
// a flat video's own editor shows it in place of the screen's placement while a Flexbox or a
// group is its parent, since the layout places the screen. It lives here, beside the panorama
// video, because that editor sits below the flexbox entities and reaches them only through their
// settings. Inside a Dear ImGui frame, render thread.

namespace Mirn {

class Entity;
class EntityRegister;

// The editor of an entity's flexbox data: for a flat panorama video its flat video configuration's
// `flexbox_data`, for a Flexbox Group its own (with the aspect ratio choices); nothing for a
// panorama video of another type or an entity without settings. Any other entity kind is a
// programming fault and ends the process.
void draw_flex_item_gui(EntityRegister& entities, Entity* entity);

// Whether an entity's parent lays it out: a Flexbox or a Flexbox Group.
bool is_flex_item(const Entity& entity);

}  // namespace Mirn
