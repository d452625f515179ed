#pragma once
// Hands a finished screen analysis to the packed videos it measured: streamer k of the registered
// remote streamers (at most 32) owns records 16 k ... 16 k + 15, one per packed video whose
// capture index is 1 to 16. Render thread.

namespace Mirn {

class EntityRegister;
struct ScreenAnalysis;

void deliver_screen_analysis(const EntityRegister& entities, const ScreenAnalysis& analysis, bool applyCrop);

}  // namespace Mirn
