#pragma once
// Figures of the link that the operator's panels keep showing once their source fell silent
// (the last ping echo, the last feedback, the last published record): past a bound they are shown
// as stale, greyed and with their age ("15 ms, 3 s ago"), not as live readings. Pure; any thread.

#include <cstdint>
#include <string>

namespace Mirn::mcp {

// Older than this (ms) a figure is stale: the time after which the operator raises
// "No Feedback Data".
inline constexpr uint64_t kStaleAfterMs = 1000;
// The grey of a stale figure (RGBA).
inline constexpr float kStaleGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};

constexpr bool is_stale(uint64_t ageMs) { return ageMs > kStaleAfterMs; }
// `value` as shown at age `ageMs`: unchanged while fresh, else followed by ", <whole s> s ago".
inline std::string with_age(const std::string& value, uint64_t ageMs) {
    return is_stale(ageMs) ? value + ", " + std::to_string(ageMs / 1000) + " s ago" : value;
}

}  // namespace Mirn::mcp
