#pragma once
// Mirn::UuidStringMap: error and warning texts that entities attach to themselves or to other
// entities during one frame, by entity id, so that the entity tree of the GUI can colour a label
// and list the texts. Entities add while they update, the tree reads while the GUI draws, the
// engine clears everything at the start of the next engine update.
// Render thread only; not guarded.

#include <functional>
#include <memory>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class Engine;

class UuidStringMap {
public:
    // The children of an entity in display order; the entity register answers it.
    using ChildLookup = std::function<void(const Uuid& parent, std::vector<Uuid>* children)>;

    struct New {
        static UuidStringMap create();
    };
    UuidStringMap();
    ~UuidStringMap();
    UuidStringMap(UuidStringMap&&) noexcept;
    UuidStringMap& operator=(UuidStringMap&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void setEngine(Engine* engine);
    // Where the recursive collection finds children; without one it collects the id only.
    void setChildLookup(ChildLookup lookup);

    void addError(const Uuid& id, std::string text);
    void addWarning(const Uuid& id, std::string text);
    // Appends each error text of `id` that the list does not hold yet (compared as C strings);
    // true when the id has an error. Recursive: the children's too, or-ing the results. The
    // pointers stay valid until the next clear().
    bool collectErrors(const Uuid& id, std::vector<const char*>* list, bool recursive) const;
    bool collectWarnings(const Uuid& id, std::vector<const char*>* list, bool recursive) const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
