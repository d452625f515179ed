/*
 * Stores error and warning texts per entity id and hands them out as C-string pointers into its
 * own strings. The add functions create an entity's entry on first use; one shared walker serves
 * both kinds through a pointer to member and follows the child lookup downwards when asked. The
 * pointers hold until clear() drops all entries, so a reader must finish with them before that.
 */
#include "services/uuid_string_map.h"

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

namespace Mirn {

namespace uuid_string_map_detail {
struct UuidTexts {
    // Deques: handed-out pointers must survive later additions to the same entry.
    std::deque<std::string> errors;
    std::deque<std::string> warnings;
};
}  // namespace uuid_string_map_detail
using uuid_string_map_detail::UuidTexts;
namespace {

// Compares contents, not addresses, so the same text from two entities is listed once.
bool holds(const std::vector<const char*>& list, const char* text) {
    for (const char* t : list) {
        if (std::strcmp(t, text) == 0) return true;
    }
    return false;
}
}  // namespace

struct UuidStringMap::Impl {
    Engine* engine = nullptr;
    ChildLookup children;
    // A rehash of this node-based map does not move its entries, so adding another id leaves
    // collected pointers valid.
    std::unordered_map<Uuid, UuidTexts> entries;

    // The result tells whether texts exist, not whether any were appended: if the list already
    // holds an entity's only text, nothing is added and the answer is still true.
    bool collect(const Uuid& id, std::vector<const char*>* list, bool recursive,
                 std::deque<std::string> UuidTexts::*texts) const {
        bool any = false;
        auto it = entries.find(id);
        if (it != entries.end()) {
            const std::deque<std::string>& own = it->second.*texts;
            any = !own.empty();
            for (const std::string& text : own) {
                if (!holds(*list, text.c_str())) list->push_back(text.c_str());
            }
        }
        if (recursive && children) {
            std::vector<Uuid> kids;
            children(id, &kids);
            // The recursive call stands left of ||, because the other way round the first hit
            // would skip the siblings' texts.
            for (const Uuid& child : kids) any = collect(child, list, true, texts) || any;
        }
        return any;
    }
};

// Only a map made here has an Impl; the methods use it without a check.
UuidStringMap UuidStringMap::New::create() {
    UuidStringMap map;
    map.impl_ = std::make_unique<Impl>();
    return map;
}

UuidStringMap::UuidStringMap() = default;
UuidStringMap::~UuidStringMap() = default;
UuidStringMap::UuidStringMap(UuidStringMap&&) noexcept = default;
UuidStringMap& UuidStringMap::operator=(UuidStringMap&&) noexcept = default;

void UuidStringMap::setEngine(Engine* engine) { impl_->engine = engine; }
void UuidStringMap::setChildLookup(ChildLookup lookup) { impl_->children = std::move(lookup); }

void UuidStringMap::addError(const Uuid& id, std::string text) { impl_->entries[id].errors.push_back(std::move(text)); }

void UuidStringMap::addWarning(const Uuid& id, std::string text) {
    impl_->entries[id].warnings.push_back(std::move(text));
}

bool UuidStringMap::collectErrors(const Uuid& id, std::vector<const char*>* list, bool recursive) const {
    return impl_->collect(id, list, recursive, &UuidTexts::errors);
}

bool UuidStringMap::collectWarnings(const Uuid& id, std::vector<const char*>* list, bool recursive) const {
    return impl_->collect(id, list, recursive, &UuidTexts::warnings);
}

void UuidStringMap::clear() { impl_->entries.clear(); }

}  // namespace Mirn
