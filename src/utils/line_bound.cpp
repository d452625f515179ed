/*
 * Sorts repeated lines into logged and merely counted ones, per key. admit finds or makes the
 * key's entry, decides about the line, then sweeps the entries for counts that are due; end drops
 * the entry. Counts leave through take_count, which resets them, so none is told twice. No timer
 * runs: time moves only with the `now` that callers pass.
 */
#include "utils/line_bound.h"

#include <algorithm>

namespace Mirn {

// Zero keys counts as one, here and in admit, so the search for the oldest entry never meets an
// empty list.
LineBound::LineBound(const Config& config) : config_(config) { entries_.reserve(std::max<size_t>(config.keys, 1)); }

LineBound::Count LineBound::take_count(Entry& entry, double now) {
    Count count{entry.key, entry.leftOut, now - entry.countSince, std::move(entry.last)};
    entry.leftOut = 0;
    entry.last.clear();
    return count;
}

bool LineBound::admit(const void* key, double now, std::string_view text, std::vector<Count>& due) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    Entry* entry = found == entries_.end() ? nullptr : &*found;
    // Judged before lastSeen is renewed below; afterwards the gap would be 0.
    if (entry != nullptr && now - entry->lastSeen >= config_.countSeconds) {
        // Quiet for a while: what is said from here on is a new run.
        if (entry->leftOut > 0) due.push_back(take_count(*entry, now));
        entry->logged = 0;
    }
    if (entry == nullptr) {
        if (entries_.size() < std::max<size_t>(config_.keys, 1)) {
            entry = &entries_.emplace_back();
        } else {
            entry = &*std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.lastSeen < b.lastSeen; });
            if (entry->leftOut > 0) due.push_back(take_count(*entry, now));
        }
        *entry = Entry{key, now, now, 0, 0, {}};
    }
    entry->lastSeen = now;
    bool logged = false;
    if (entry->logged < config_.firstLines) {
        ++entry->logged;
        logged = true;
    } else {
        // With the defaults, an eleventh line at second 5 opens the period, so its count is due
        // from second 65.
        if (entry->leftOut == 0) entry->countSince = now;
        ++entry->leftOut;
        entry->last.assign(text);
    }
    for (Entry& e : entries_) {
        if (e.leftOut > 0 && now - e.countSince >= config_.countSeconds) due.push_back(take_count(e, now));
    }
    return logged;
}

std::optional<LineBound::Count> LineBound::end(const void* key, double now) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (found == entries_.end()) return std::nullopt;
    std::optional<Count> count;
    if (found->leftOut > 0) count = take_count(*found, now);
    // Comes after take_count, since erasing invalidates `found`.
    entries_.erase(found);
    return count;
}

}  // namespace Mirn
