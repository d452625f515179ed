/*
 * Turns the feedback's histories into thinned curves and draws them on five panels stacked along
 * the entity's y axis. draw_feedback_graphs pushes the world matrix, so all positions below it are
 * local to the entity, and gives each history to draw_panel. That function takes its figures from
 * the raw history and its line from feedback_graph_curve. The curves of the single interfaces call
 * feedback_graph_curve directly with the first panel's anchor and scale, which lays them over the
 * total. Depth is written last, in a pass of its own.
 */
#include "entity/remote_streamer/feedback_graphs.h"

#include <cfloat>
#include <cstdio>
#include <string>

#include "graphics/im_draw/im_draw.h"
#include "network/streamer_feedback.h"
#include "utils/ipv4.h"

namespace Mirn {

namespace {

constexpr Vec2 kPanel{3.0f, 1.0f};
constexpr Vec2 kTextBox{2.8f, 0.15f};
constexpr float kCorner = 0.1f;
constexpr Vec3 kUp{0, 1, 0};
constexpr Vec3 kRight{1, 0, 0};
constexpr Vec3 kNormal{0, 0, 1};

// Pairs averaged, then each inner value weighted 1/4, 1/2, 1/4 with its neighbours.
std::vector<float> halve_and_smooth(const std::vector<float>& v) {
    // An odd last value is dropped: 5 values make 2 pairs, and a single value makes none.
    std::vector<float> half(v.size() / 2);
    for (size_t j = 0; j < half.size(); ++j) half[j] = (v[2 * j] + v[2 * j + 1]) * 0.5f;
    // The end formulas below read half[1] and half[m - 2], so they need at least two values.
    if (half.size() < 2) return half;
    std::vector<float> out(half.size());
    const size_t m = half.size();
    // The ends have one neighbour only and take the plain mean with it. {0, 4, 0} becomes {2, 2,
    // 2}.
    out[0] = (half[0] + half[1]) * 0.5f;
    out[m - 1] = (half[m - 1] + half[m - 2]) * 0.5f;
    for (size_t j = 1; j + 1 < m; ++j) out[j] = (half[j - 1] * 0.5f + half[j] + half[j + 1] * 0.5f) * 0.5f;
    return out;
}

// A format with a single placeholder leaves b and c unused, which printf allows.
std::string with_unit(const char* format, const char* unit, double a, double b = 0.0, double c = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    std::string out = text;
    if (unit[0] != '\0') {
        out += ' ';
        out += unit;
    }
    return out;
}

void draw_panel(ImDraw& draw, Vec3 anchor, const char* title, const char* unit, const std::vector<float>& history,
                float fixedScale, Vec4 colour) {
    // The mean divides by the size and the title line reads back(), so an empty history draws no
    // panel at all.
    if (history.empty()) return;
    float low = FLT_MAX, high = 0.0f;
    double sum = 0.0;
    for (float v : history) {
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    const double mean = sum / static_cast<double>(history.size());
    // A fixedScale of 0 means that the history's own peak is the top of the panel. The curve holds
    // averages of the raw values, so it cannot rise above that peak.
    const float scale = fixedScale > 0.0f ? fixedScale : high;
    draw.addRectangleRounded(anchor, kPanel, kCorner, Vec4{0.17f, 0.17f, 0.17f, 0.7f});
    const Vec3 top{anchor.x, anchor.y + 0.375f, anchor.z};
    draw.addTextAligned(title, top, kTextBox, 0.1f, kUp, kRight, ImDrawTextAlign::Left, colour);
    draw.addTextAligned(with_unit("%.2f", unit, history.back()).c_str(), top, kTextBox, 0.1f, kUp, kRight,
                        ImDrawTextAlign::Right, colour);
    const Vec4 faint{colour.x, colour.y, colour.z, colour.w * 0.5f};
    draw.addTextAligned(with_unit("Min/Average/Max: %.2f / %.2f / %.2f", unit, low, mean, high).c_str(),
                        Vec3{anchor.x, anchor.y - 0.4f, anchor.z}, kTextBox, 0.1f, kUp, kRight, ImDrawTextAlign::Left,
                        faint);
    const std::vector<Vec3> curve = feedback_graph_curve(history, anchor, scale);
    draw.addPolyline({curve.data(), static_cast<int32_t>(curve.size())}, kNormal, 0.01f, colour);
}

}  // namespace

std::vector<Vec3> feedback_graph_curve(const std::vector<float>& history, Vec3 anchor, float scale) {
    // Two halvings keep a quarter of the values: 64 become 32, then 16. Fewer than 4 values give
    // no points.
    const std::vector<float> v = halve_and_smooth(halve_and_smooth(history));
    std::vector<Vec3> points;
    points.reserve(v.size());
    const float m = static_cast<float>(v.size());
    for (size_t j = 0; j < v.size(); ++j) {
        const float value = scale != 0.0f ? v[j] / scale : 0.0f;
        // x starts 0.1 inside the left edge and advances by 2.8 / m, so with 16 points the last
        // one lies at 1.225, one step short of the right margin. y runs from -0.3 for 0 to 0.3 for
        // a value equal to the scale; larger values are not clamped.
        points.push_back(Vec3{anchor.x - 1.5f + 0.1f + 2.8f * static_cast<float>(j) / m,
                              anchor.y - 0.5f + 0.2f + 0.6f * value, anchor.z});
    }
    return points;
}

void draw_feedback_graphs(ImDraw& draw, const StreamerFeedback& feedback, const Mat4& world) {
    const std::array<std::vector<float>, 5> graphs = feedback.graphs();
    const Vec4 white{1, 1, 1, 1};
    // Panels are 1 high and 1.1 apart, which leaves a gap of 0.1 between them.
    const Vec3 anchors[5] = {{0, 1.1f, 0}, {0, 0, 0}, {0, -1.1f, 0}, {0, -2.2f, 0}, {0, -3.3f, 0}};
    draw.pushMatrix(world);
    // Fill, texts and curves lie in the same plane, so depth written by one could keep the next
    // from showing.
    draw.setWriteZBuffer(false);
    draw_panel(draw, anchors[0], "Channel Usage", "", graphs[0], 1.0f, white);
    const std::vector<InterfaceFeedback>& faces = feedback.interfaces();
    for (size_t i = 0; i < faces.size(); ++i) {
        // Interfaces get darker in list order, 0.8, then 0.6, then 0.4, and the label below uses
        // the same grey as its curve.
        const float g = 1.0f - 0.2f * static_cast<float>(i + 1);
        const Vec4 grey{g, g, g, 1.0f};
        const std::vector<Vec3> curve = feedback_graph_curve(faces[i].channelUsageHistory, anchors[0], 1.0f);
        draw.addPolyline({curve.data(), static_cast<int32_t>(curve.size())}, kNormal, 0.01f, grey);
        char label[64];
        std::snprintf(label, sizeof label, "%s:%d", ipv4_to_string(faces[i].key.address).c_str(),
                      static_cast<int>(faces[i].key.port));
        // The first panel spans y from 0.6 to 1.6, so the labels start in its lower part and climb
        // by their text height.
        draw.addTextAligned(label, Vec3{0, 0.8f + 0.05f * static_cast<float>(i), 0}, kTextBox, 0.05f, kUp, kRight,
                            ImDrawTextAlign::Right, grey);
    }
    draw_panel(draw, anchors[1], "Packet Loss", "", graphs[1], 0.0f, white);
    draw_panel(draw, anchors[2], "Bytes In Flight", "kB", graphs[2], 0.0f, white);
    draw_panel(draw, anchors[3], "Bandwidth", "Mbit/s", graphs[3], 0.0f, white);
    draw_panel(draw, anchors[4], "Round Trip Time", "ms", graphs[4], 0.0f, white);
    // Invisible panels that write depth, so that the panels hide what lies behind them.
    draw.setWriteZBuffer(true);
    for (const Vec3& anchor : anchors) draw.addRectangleRounded(anchor, kPanel, kCorner, Vec4{0, 0, 0, 0});
    draw.popMatrix();
}

}  // namespace Mirn
