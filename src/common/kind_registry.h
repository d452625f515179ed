#pragma once
// KindRegistry: a table of kind records (entity kinds, capture kinds), one record per built-in
// kind value and any number of plug-in records that share the plug-in kind value and are told
// apart by their type name. Factories look a kind up here instead of switching over the
// enumeration; the assembly registers the built-in kinds once, a plug-in host its own kinds.
//
// A second record for the same built-in kind, or for the same plug-in type name, is refused
// with an error naming it: the first registration stays. Records never move once the table is
// filled, but pointers from find() last only until the next add or remove.
//
// Not thread-safe: filled while the engine is assembled or a plug-in is loaded, read by the
// factories on the render thread.

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Mirn {

// "<table> kind \"<typeName>\" is already registered" (error).
void report_duplicate_kind(const char* table, const std::string& typeName);

// `Info` is a plain record with a `std::string typeName`; `Key` points at its kind member.
template <typename Info, auto Key>
class KindRegistry {
public:
    using Kind = std::remove_cvref_t<decltype(std::declval<const Info&>().*Key)>;

    // `table` names the records in log lines ("Entity", "Capture").
    explicit KindRegistry(const char* table) : table_(table) {}

    // A built-in kind: false (logged) when that kind value has a record already.
    bool add(Info info) {
        if (find(info.*Key) != nullptr) {
            report_duplicate_kind(table_, info.typeName);
            return false;
        }
        entries_.push_back(Entry{std::move(info), false});
        return true;
    }
    // A plug-in kind, found by its type name: false (logged) when the name is taken by another
    // plug-in record.
    bool addPlugin(Info info) {
        if (findPlugin(info.typeName) != nullptr) {
            report_duplicate_kind(table_, info.typeName);
            return false;
        }
        entries_.push_back(Entry{std::move(info), true});
        return true;
    }
    // Drops the plug-in record of that type name (its library is being unloaded); false when
    // there is none.
    bool removePlugin(std::string_view typeName) {
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.plugin && e.info.typeName == typeName; });
        if (it == entries_.end()) return false;
        entries_.erase(it);
        return true;
    }

    // The built-in record of a kind value, or null.
    const Info* find(Kind kind) const {
        for (const Entry& e : entries_) {
            if (!e.plugin && e.info.*Key == kind) return &e.info;
        }
        return nullptr;
    }
    // The plug-in record of a type name, or null.
    const Info* findPlugin(std::string_view typeName) const {
        for (const Entry& e : entries_) {
            if (e.plugin && e.info.typeName == typeName) return &e.info;
        }
        return nullptr;
    }
    // Every record in registration order (built-ins first as the assembly registers them).
    std::vector<const Info*> list() const {
        std::vector<const Info*> out;
        out.reserve(entries_.size());
        for (const Entry& e : entries_) out.push_back(&e.info);
        return out;
    }
    // The plug-in records in registration order.
    std::vector<const Info*> plugins() const {
        std::vector<const Info*> out;
        for (const Entry& e : entries_) {
            if (e.plugin) out.push_back(&e.info);
        }
        return out;
    }
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Info info;
        bool plugin = false;
    };
    const char* table_;
    std::vector<Entry> entries_;
};

}  // namespace Mirn
