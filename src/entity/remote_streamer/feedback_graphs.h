#pragma once
// The streamer statistics as panels floating in the scene at the remote streamer entity (the
// feedback settings' "Show graph"): channel usage with one curve per receiving interface, packet
// loss, bytes in flight, bandwidth and round-trip time, each a 3 x 1 panel in the entity's space.
// Render thread, into the entity's draw list of the frame.

#include <vector>

#include "math/vec.h"

namespace Mirn {

class ImDraw;
class StreamerFeedback;

// The points of a history's curve in a panel at `anchor`: the history halved twice by averaging
// neighbours and smoothed after each halving, then spread over 2.8 x 0.6 inside the panel with
// `scale` at the top (a scale of 0 draws the curve flat).
std::vector<Vec3> feedback_graph_curve(const std::vector<float>& history, Vec3 anchor, float scale);

void draw_feedback_graphs(ImDraw& draw, const StreamerFeedback& feedback, const Mat4& world);

}  // namespace Mirn
