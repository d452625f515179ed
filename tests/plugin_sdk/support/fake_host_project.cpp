/*
 * Implements the host's project and entity functions on the current FakeHost's fields. Adding an
 * entity also creates its link list, keyed by the id's text, which is how the link functions later
 * find it by selector; removing it drops both.
 */
#include "plugin_sdk/support/fake_host_project.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "plugin_sdk/support/fake_host.h"
#include "plugin_sdk/support/fake_host_links.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::Test {
namespace {

FakeHost& host() { return current_fake_host(); }
std::string str(const char* text) { return text != nullptr ? text : "(null)"; }
void rec(const std::string& call) { host().record(call); }

std::string id_text(const std::array<uint8_t, 16>& id) {
    char text[kUuidTextLength + 1];
    uuid_text_write(id.data(), text);
    return text;
}

// The value of `type : "<value>";` in a settings text, or "".
std::string settings_type(const std::string& text) {
    // The spacing must match exactly. The searched text is 8 characters long, so in `type :
    // "Abc";` the value starts at 8, the closing quote is at 11, and "Abc" is returned. Only the
    // first match counts.
    const size_t key = text.find("type : \"");
    if (key == std::string::npos) return {};
    const size_t start = key + 8;
    const size_t end = text.find('"', start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

bool project_directory(char* buf, int32_t* len) {
    rec(std::string("project_directory ") + (buf == nullptr ? "null" : "buffer"));
    return host().projectDirectory && size_query_text(*host().projectDirectory, buf, len);
}
void save_project() {
    rec("save_project");
    // The hook runs before the flag is cleared, so it still sees the unsaved state.
    if (host().onSave) host().onSave();
    host().unsavedChanges = false;
}
bool project_has_unsaved_changes() {
    rec("project_has_unsaved_changes");
    return host().unsavedChanges;
}
void close_project() {
    rec("close_project");
    ++host().closedProjects;
}
void* add_entity(void* result, const char* text, const char* parent) {
    rec("add_entity " + std::to_string(text != nullptr ? std::strlen(text) : 0) + " " + str(parent));
    if (result == nullptr) return result;
    // The 16-byte result is cleared first, so a null text or a refused entity reports an all-zero
    // id. A refused text is still kept in addedEntityTexts.
    std::memset(result, 0, 16);
    if (text == nullptr) return result;
    host().addedEntityTexts.emplace_back(text);
    if (host().refuseEntities) return result;
    static std::mt19937_64 random{std::random_device{}()};
    FakeEntity entity;
    for (uint8_t& byte : entity.id) byte = static_cast<uint8_t>(random());
    entity.id[6] = static_cast<uint8_t>((entity.id[6] & 0x0F) | 0x40);
    entity.typeName = settings_type(text);
    host().entities.push_back(entity);
    // The bare operator[] creates an empty list. Without it, link calls on the new entity would
    // answer 2, no such entity, instead of 4, no links.
    host().remoteLinks[id_text(entity.id)];
    std::memcpy(result, entity.id.data(), 16);
    return result;
}
void remove_entity(const char* entity) {
    rec("remove_entity " + str(entity));
    if (entity == nullptr) return;
    // Entities are matched by the text of their id, the same key remoteLinks uses. An unknown id
    // removes nothing.
    std::erase_if(host().entities, [&](const FakeEntity& e) { return id_text(e.id) == entity; });
    host().remoteLinks.erase(entity);
}

template <typename T>
MirnPluginHostFn fn(T* f) {
    return reinterpret_cast<MirnPluginHostFn>(f);
}

}  // namespace

void fill_project_functions(MirnPluginUpdateParams& r) {
    r.project_directory = fn(&project_directory);
    r.save_project = fn(&save_project);
    r.project_has_unsaved_changes = fn(&project_has_unsaved_changes);
    r.close_project = fn(&close_project);
    r.add_entity = fn(&add_entity);
    r.remove_entity = fn(&remove_entity);
}

// The GUI record gets only these three; saving and adding entities are filled in for the update
// phase alone.
void fill_gui_project_functions(MirnPluginGuiParams& r) {
    r.project_directory = fn(&project_directory);
    r.close_project = fn(&close_project);
    r.remove_entity = fn(&remove_entity);
}

}  // namespace Mirn::Test
