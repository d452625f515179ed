/*
 * Finds the members of a project's config tree that the settings records have no name for, copies
 * them into a tree of their own, and later merges them into freshly written project text.
 * Collecting works out the known names for each group, because a union's names depend on the
 * group's own tag, and notes which members stood before each unknown one. Restoring parses the new
 * text, finds the owning group again by uuid and uses those noted names as anchors. Entries are
 * kept in file order, which lets one restored setting serve as the anchor for the next.
 */
#include "config/kept_settings.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "config/config_text.h"
#include "config/config_tree.h"
#include "config/reflection.h"
#include "config/settings_document.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"

namespace Mirn::Config {

namespace {

using Names = std::set<std::string, std::less<>>;

// Null covers both a missing member and one that is not a string, so callers handle the two alike.
const char* text_member(const config_setting_t* group, const char* name) {
    const config_setting_t* member = config_setting_get_member(group, name);
    return member != nullptr && config_setting_type(member) == CONFIG_TYPE_STRING ? config_setting_get_string(member)
                                                                                  : nullptr;
}

// The names a group of the record `info` is read by. A union stored flat in the group adds the
// names of the member its tag selects (every member's when the tag names none of them).
void add_names(const reflection::RecordInfo& info, const config_setting_t* group, Names* names) {
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const reflection::FieldInfo& f = info.fields[i];
        if (f.name != nullptr && f.name[0] != 0) names->insert(f.name);
        if ((f.flags & reflection::kFieldUnion) == 0 || f.record == nullptr) continue;
        const reflection::RecordInfo& variants = *f.record;
        // The tag is the record's field at the union's `aux` offset; its text names the member.
        const char* tag = nullptr;
        // A tag that is absent from the group, or not stored as text, leaves `tag` null and
        // therefore no member chosen.
        for (int32_t t = 0; t < *info.field_count && tag == nullptr; ++t) {
            if (info.fields[t].offset == f.aux && info.fields[t].type == reflection::FieldType::Enum) {
                tag = text_member(group, info.fields[t].name);
            }
        }
        // The tag's text is turned into a code, and the code into a member index: if the text
        // equals names[2] and codes[2] is 7, `chosen` becomes the m whose union_codes[m] is 7.
        // While it stays -1 the loop below takes every member, so a name that belongs to any of
        // them counts as known.
        int32_t chosen = -1;
        if (tag != nullptr && variants.union_tag != nullptr && variants.union_codes != nullptr) {
            for (int32_t n = 0; n < variants.union_tag->count && chosen < 0; ++n) {
                if (std::strcmp(variants.union_tag->names[n], tag) != 0) continue;
                for (int32_t m = 0; m < *variants.field_count; ++m) {
                    if (variants.union_codes[m] == variants.union_tag->codes[n]) chosen = m;
                }
            }
        }
        for (int32_t m = 0; m < *variants.field_count; ++m) {
            if (chosen >= 0 && m != chosen) continue;
            // The recursion passes the same group, since a flat union's fields sit beside the
            // record's own and not in a subgroup.
            if (variants.fields[m].record != nullptr) add_names(*variants.fields[m].record, group, names);
        }
    }
}

// The member of `group` added last moved to stand right after `after` (first when null): the
// group's members are an array of pointers in file order, which lookups walk by name.
void place_after(config_setting_t* group, const config_setting_t* after) {
    config_list_t* list = group->value.list;
    // With fewer than two members there is nothing to reorder.
    if (list == nullptr || list->length < 2) return;
    config_setting_t** begin = list->elements;
    config_setting_t** end = begin + list->length;
    // `after` must be a member of this same group. For members a, b, c and the newly added x, with
    // `after` being a, the rotation gives a, x, b, c; when `after` is c, x already stands in the
    // right place and nothing moves.
    config_setting_t** at = after == nullptr ? begin : std::find(begin, end, after) + 1;
    if (at < end) std::rotate(at, end - 1, end);
}

// Walks groups and hands each unknown member to a callback. The callback is a plain function
// pointer with `self` as its context, so a lambda passed here cannot capture and must reach its
// state through `self`.
struct Collector {
    void (*add)(void* self, const config_setting_t* member, const std::string& entity,
                                const std::string& entityName, std::vector<std::string> before);
    void* self;

    void unknownMembers(const config_setting_t* group, const Names& known, const std::string& entity,
                        const std::string& entityName) const {
        std::vector<std::string> before;
        for (int i = 0, n = config_setting_length(group); i < n; ++i) {
            const config_setting_t* member = config_setting_get_elem(group, static_cast<unsigned int>(i));
            const char* name = member != nullptr ? config_setting_name(member) : nullptr;
            if (name == nullptr) continue;
            // The member's own name is added to `before` only after this call, so an entry never
            // lists itself. Unknown names are added too, which lets two neighbouring unknown
            // settings keep their order on restore.
            if (known.find(std::string_view(name)) == known.end()) add(self, member, entity, entityName, before);
            // Inserting at the front keeps the nearest name first: for members a, b, x the entry
            // of x gets {b, a}.
            before.insert(before.begin(), name);
        }
    }

    void entity(const config_setting_t* group) const {
        if (group == nullptr || !config_setting_is_group(group)) return;
        Names known;
        add_names(EntitySettings::kInfo, group, &known);
        const char* uuid = text_member(group, "uuid");
        const char* id = text_member(group, "id");
        // An entity without a uuid could not be found again, and an empty uuid in an entry means
        // the project's own group, so its unknown members are not collected. Its children are
        // still visited below.
        if (uuid != nullptr && uuid[0] != 0) unknownMembers(group, known, uuid, id != nullptr ? id : "");
        const config_setting_t* children = config_setting_get_member(group, "children");
        if (children == nullptr || !config_setting_is_list(children)) return;
        for (int i = 0, n = config_setting_length(children); i < n; ++i) {
            entity(config_setting_get_elem(children, static_cast<unsigned int>(i)));
        }
    }
};

// The entity group of `uuid` under `group` (an entity), depth first.
config_setting_t* find_entity(config_setting_t* group, const std::string& uuid) {
    if (group == nullptr || !config_setting_is_group(group)) return nullptr;
    const char* own = text_member(group, "uuid");
    // The first match in depth-first order wins, should a uuid occur twice.
    if (own != nullptr && uuid == own) return group;
    config_setting_t* children = config_setting_get_member(group, "children");
    if (children == nullptr || !config_setting_is_list(children)) return nullptr;
    for (int i = 0, n = config_setting_length(children); i < n; ++i) {
        if (config_setting_t* found = find_entity(config_setting_get_elem(children, static_cast<unsigned int>(i)), uuid)) {
            return found;
        }
    }
    return nullptr;
}

// The scenes' root entities of the project group.
std::vector<config_setting_t*> root_entities(const config_setting_t* project) {
    // The pointers refer into the given tree, so they are usable only as long as that tree lives.
    // A missing manager or a `scenes` member that is not a list gives an empty result.
    std::vector<config_setting_t*> roots;
    const config_setting_t* manager = config_setting_get_member(project, "scene_manager");
    const config_setting_t* scenes = manager != nullptr ? config_setting_get_member(manager, "scenes") : nullptr;
    if (scenes == nullptr || !config_setting_is_list(scenes)) return roots;
    for (int i = 0, n = config_setting_length(scenes); i < n; ++i) {
        const config_setting_t* scene = config_setting_get_elem(scenes, static_cast<unsigned int>(i));
        if (scene == nullptr || !config_setting_is_group(scene)) continue;
        if (config_setting_t* root = config_setting_get_member(scene, "root_entity")) roots.push_back(root);
    }
    return roots;
}

}  // namespace

KeptSettings KeptSettings::ofProject(const SettingsDocument& document) {
    KeptSettings kept;
    const config_t* config = document.config();
    const config_setting_t* project =
        config != nullptr ? config_setting_get_member(config_root_setting(config), "config") : nullptr;
    if (project == nullptr || !config_setting_is_group(project)) return kept;
    // The copies go into a separate tree because the result may outlive `document`.
    kept.copies_ = read_settings_text("");
    const Collector collector{
        [](void* self, const config_setting_t* member, const std::string& entity, const std::string& entityName,
           std::vector<std::string> before) {
            KeptSettings& k = *static_cast<KeptSettings*>(self);
            const int index = static_cast<int>(k.entries_.size());
            // Each copy gets a group of its own, since two entities may carry an unknown setting
            // of the same name and a libconfig group cannot hold a name twice.
            config_setting_t* holder =
                config_setting_add(config_root_setting(k.copies_.get()), ("k" + std::to_string(index)).c_str(),
                                   CONFIG_TYPE_GROUP);
            if (holder == nullptr || copy_setting(member, holder) == nullptr) return;
            k.entries_.push_back(
                {entity, entityName, std::move(before), static_cast<int>(config_setting_source_line(member)), index});
        },
        &kept};
    Names known;
    add_names(ProjectSettings::kInfo, project, &known);
    collector.unknownMembers(project, known, "", "");
    for (const config_setting_t* root : root_entities(project)) collector.entity(root);
    // Without entries no tree is held: describe() then never enters its loop, and restoreInto()
    // returns before it touches copies_.
    if (kept.entries_.empty()) kept.copies_.reset();
    std::stable_sort(kept.entries_.begin(), kept.entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });
    return kept;
}

std::string KeptSettings::describe() const {
    std::string text;
    for (const Entry& e : entries_) {
        // The copy is looked up by the stored index and not by the loop position, because sorting
        // has changed the order of the entries.
        const config_setting_t* holder = config_setting_get_elem(config_root_setting(copies_.get()),
                                                                 static_cast<unsigned int>(e.index));
        const config_setting_t* setting = holder != nullptr ? config_setting_get_elem(holder, 0) : nullptr;
        if (setting == nullptr) continue;
        if (!text.empty()) text += ", ";
        text += config_setting_name(setting);
        if (!e.entity.empty()) text += " of entity \"" + (e.entityName.empty() ? e.entity : e.entityName) + "\"";
        text += " (line " + std::to_string(e.line) + ")";
    }
    return text;
}

bool KeptSettings::restoreInto(std::string* text) const {
    if (empty() || text == nullptr) return true;
    const std::shared_ptr<config_t> written = read_settings_text(*text);
    // Both failure returns come before the only write to `text`, so the caller's string is
    // unchanged when the result is false.
    if (written == nullptr) return false;
    config_setting_t* project = config_setting_get_member(config_root_setting(written.get()), "config");
    if (project == nullptr || !config_setting_is_group(project)) return false;
    // These pointers are gathered once and stay good while settings are inserted, as an insertion
    // rearranges a group's array of pointers and not the settings themselves.
    const std::vector<config_setting_t*> roots = root_entities(project);
    for (const Entry& e : entries_) {
        config_setting_t* group = project;
        if (!e.entity.empty()) {
            group = nullptr;
            for (config_setting_t* root : roots) {
                if ((group = find_entity(root, e.entity)) != nullptr) break;
            }
        }
        const config_setting_t* holder = config_setting_get_elem(config_root_setting(copies_.get()),
                                                                 static_cast<unsigned int>(e.index));
        const config_setting_t* setting = holder != nullptr ? config_setting_get_elem(holder, 0) : nullptr;
        // Skipped without failing the whole call: the entity is gone, the copy is missing, or the
        // new text already has a member of that name.
        if (group == nullptr || setting == nullptr || config_setting_get_member(group, config_setting_name(setting))) {
            continue;
        }
        const config_setting_t* after = nullptr;
        // Earlier entries are already back in the tree and can be anchors. If the file held a, x,
        // y, b and the save wrote a, b, then x goes after a, and y, whose list is {x, a}, finds x
        // and lands after it. When no name is found, `after` ends up null and the setting goes
        // first.
        for (const std::string& name : e.before) {
            if ((after = config_setting_get_member(group, name.c_str())) != nullptr) break;
        }
        if (copy_setting(setting, group) != nullptr) place_after(group, after);
    }
    write_config_text(written.get(), text);
    return true;
}

}  // namespace Mirn::Config
