/*
 * Reads a double-sphere camera from JSON text and projects a grid of directions through it. A
 * streaming handler follows the nesting with a stack of roles and notes the wanted members in a
 * Found record, which is judged only after the whole text has parsed. The sampler then walks
 * outwards from the optical axis and keeps the directions that land inside the picture, paired
 * with their pixels.
 */
#include "processing/calibration/double_sphere_model.h"

#include <rapidjson/reader.h>

#include <cmath>
#include <string>
#include <numbers>

#include "utils/log.h"

namespace Mirn {

namespace {

// What the reader keeps of a description, from a single pass over the text. The first of
// repeated members counts.
struct Found {
    bool intrinsics = false, intrinsicsObject = false;
    bool model = false, modelObject = false;
    // Set at a member's first appearance whatever its type, while typed needs the right type too.
    // {"f": "a", "f": 2} therefore leaves typed[0] false and the description is refused.
    bool seen[7] = {};
    bool typed[7] = {};   // a number (f .. alpha) or a 32-bit integer (width, height)
    double numbers[5] = {};
    int32_t integers[2] = {};
};

// The order is relied on: indices 0-4 go to numbers, 5 and 6 to integers[index - 5], and
// parse_double_sphere copies them out by position.
constexpr const char* kMembers[7] = {"f", "cx", "cy", "xi", "alpha", "width", "height"};

// SAX handler over the text parsed in place: the reader then never uses its own stack, and the
// nesting it follows is bounded here (the reader's recursion is what bounds the call depth).
class DescriptionReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DescriptionReader> {
public:
    // Opening a 65th nested object or array returns false, which ends the parse with an error.
    static constexpr size_t kMaxDepth = 64;
    enum class Role { Root, Intrinsics, Model, Other };

    explicit DescriptionReader(Found* found) : found_(found) {}

    bool Null() { return value(Kind::Other, 0, 0); }
    bool Bool(bool) { return value(Kind::Other, 0, 0); }
    bool Int(int i) { return value(Kind::Integer, i, i); }
    // The reader reports non-negative integers here. 2147483647 still counts as an integer, but
    // 2147483648 only as a number: fine for f, wrong type for width. A width of 1920.0 arrives as
    // a Double and is refused likewise.
    bool Uint(unsigned u) {
        return u <= 2147483647u ? value(Kind::Integer, u, static_cast<int32_t>(u)) : value(Kind::Number, u, 0);
    }
    bool Int64(int64_t i) { return value(Kind::Number, static_cast<double>(i), 0); }
    bool Uint64(uint64_t u) { return value(Kind::Number, static_cast<double>(u), 0); }
    bool Double(double d) { return value(Kind::Number, d, 0); }
    bool String(const char*, rapidjson::SizeType, bool) { return value(Kind::Other, 0, 0); }
    bool StartObject() { return open(true); }
    // Kept until the next key, because the member's value arrives as a later event. It is copied
    // since the text belongs to the reader's buffer.
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        key_.assign(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    enum class Kind { Number, Integer, Other, Object, Array };

    // The role a value takes from where it stands: the root object, "intrinsics" in it,
    // "double_sphere" in that.
    Role placeValue(Kind kind) {
        if (roles_.empty()) return kind == Kind::Object ? Role::Root : Role::Other;
        // Array elements have no key of their own, and key_ still holds an older one, so they must
        // not be matched by name.
        if (!inObject_.back()) return Role::Other;
        const Role parent = roles_.back();
        if (parent == Role::Root && key_ == "intrinsics" && !found_->intrinsics) {
            found_->intrinsics = true;
            found_->intrinsicsObject = kind == Kind::Object;
            return kind == Kind::Object ? Role::Intrinsics : Role::Other;
        }
        if (parent == Role::Intrinsics && key_ == "double_sphere" && !found_->model) {
            found_->model = true;
            found_->modelObject = kind == Kind::Object;
            return kind == Kind::Object ? Role::Model : Role::Other;
        }
        return Role::Other;
    }

    bool value(Kind kind, double number, int32_t integer) {
        // Only direct members of the model object are matched; the same names elsewhere in the
        // text have no effect.
        if (!roles_.empty() && inObject_.back() && roles_.back() == Role::Model) {
            for (int m = 0; m < 7; ++m) {
                if (key_ != kMembers[m] || found_->seen[m]) continue;
                found_->seen[m] = true;
                if (m < 5 && (kind == Kind::Number || kind == Kind::Integer)) {
                    found_->typed[m] = true;
                    found_->numbers[m] = number;
                } else if (m >= 5 && kind == Kind::Integer) {
                    found_->typed[m] = true;
                    found_->integers[m - 5] = integer;
                }
            }
        }
        // Needed for scalars too: "intrinsics": 5 has to mark the member as found but not an
        // object, so that a later "intrinsics" cannot replace it.
        placeValue(kind);
        return true;
    }

    bool open(bool object) {
        if (roles_.size() >= kMaxDepth) return false;
        Role role = Role::Other;
        if (!roles_.empty() && inObject_.back() && roles_.back() == Role::Model) {
            // An object or array given for a member, such as "f": {}, uses up that member's first
            // appearance without a valid type. Its role stays Other, so nothing inside it is taken
            // for a model member.
            value(object ? Kind::Object : Kind::Array, 0, 0);
        } else {
            role = placeValue(object ? Kind::Object : Kind::Array);
        }
        roles_.push_back(role);
        inObject_.push_back(object);
        return true;
    }

    bool close() {
        roles_.pop_back();
        inObject_.pop_back();
        return true;
    }

    Found* found_;
    std::string key_;
    // Grows and shrinks together with inObject_, one entry for each open object or array, the
    // innermost last.
    std::vector<Role> roles_;
    std::vector<bool> inObject_;
};

}  // namespace

// The camera is left untouched until all seven members are present with the right type. A size
// below 1 is refused after the fields have been filled, so use them only when the result is true.
bool parse_double_sphere(const char* json, DoubleSphereCamera* camera) {
    if (!json || !*json) {
        MIRN_LOG_ERROR("Double sphere conversion invalid JSON input - null or empty string");
        return false;
    }
    // One strict JSON document (nothing but white space after it), parsed in a copy of the text.
    std::string text(json);
    // In-place parsing writes decoded strings back into the buffer, so the text must be writable
    // and outlive the parse.
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::Reader reader;
    Found found;
    DescriptionReader handler(&found);
    if (reader.Parse<rapidjson::kParseInsituFlag>(stream, handler).IsError()) {
        MIRN_LOG_ERROR("Double sphere conversion failed to parse JSON input");
        return false;
    }
    if (!found.intrinsics || !found.intrinsicsObject || !found.model) {
        MIRN_LOG_ERROR("Double sphere conversion invalid camera JSON format - missing double_sphere intrinsics");
        return false;
    }
    // A "double_sphere" that is not an object gets past the check above and is refused here.
    bool complete = found.modelObject;
    for (bool typed : found.typed) complete = complete && typed;
    if (!complete) {
        MIRN_LOG_ERROR("Double sphere conversion invalid camera JSON format - double_sphere needs the numbers f, cx, "
                       "cy, xi, alpha and the integers width, height");
        return false;
    }
    camera->f = found.numbers[0];
    camera->cx = found.numbers[1];
    camera->cy = found.numbers[2];
    camera->xi = found.numbers[3];
    camera->alpha = found.numbers[4];
    camera->width = found.integers[0];
    camera->height = found.integers[1];
    if (camera->width < 1 || camera->height < 1) {
        MIRN_LOG_ERROR("Double sphere conversion invalid image dimensions: width=%d, height=%d", camera->width,
                       camera->height);
        return false;
    }
    return true;
}

// Shifts z by xi times the ray's length, measures the length again and blends the two with alpha
// into the divisor. With xi = 0 and alpha = 0 this is a pinhole: f = 500, cx = 320 and (0.6, 0,
// 0.8) give u = 500 * 0.6 / 0.8 + 320 = 695. The direction need not have unit length, as its scale
// cancels out. u and v are written only on success.
bool project_double_sphere(const DoubleSphereCamera& c, double x, double y, double z, double* u, double* v) {
    const double d1 = std::sqrt(x * x + y * y + z * z);
    if (d1 < 1e-12) {
        MIRN_LOG_ERROR("Invalid direction vector in projectDoubleSphere");
        return false;
    }
    const double zXi = c.xi * d1 + z;
    const double d2 = std::sqrt(x * x + y * y + zXi * zXi);
    if (d2 < 1e-12) {
        MIRN_LOG_ERROR("Invalid z_xi calculation in projectDoubleSphere");
        return false;
    }
    const double den = c.alpha * d2 + (1.0 - c.alpha) * zXi;
    if (std::fabs(den) < 1e-12) {
        MIRN_LOG_ERROR("Invalid denominator in projectDoubleSphere");
        return false;
    }
    *u = c.f * x / den + c.cx;
    *v = c.f * y / den + c.cy;
    return true;
}

std::vector<DoubleSphereSample> sample_double_sphere(const DoubleSphereCamera& camera) {
    std::vector<DoubleSphereSample> samples;
    samples.reserve(4096);
    for (double phi = 0.0; phi < 2.0 * std::numbers::pi; phi += std::numbers::pi / 16.0) {
        // Starts just off the axis, where each phi would give the same ray. There are 63 angles
        // for each of 32 phi values, at most 2016 samples.
        for (double theta = 0.01; theta < std::numbers::pi; theta += 0.05) {
            const float x = static_cast<float>(std::cos(phi) * std::sin(theta));
            const float y = static_cast<float>(std::sin(phi) * std::sin(theta));
            const float z = static_cast<float>(std::cos(theta));
            double u = 0, v = 0;
            // Leaves only the inner loop: larger angles at this phi are skipped, and the next phi
            // starts again near the axis. The result is empty if no first step lands in the
            // picture.
            if (!project_double_sphere(camera, x, y, z, &u, &v)) break;
            // NaN (from an infinite focal length times zero) fails these tests too.
            if (!(u >= 0.0 && u < camera.width && v >= 0.0 && v < camera.height)) break;
            // The projection looks along +z, the lens fit along -z, so y and z change sign while
            // the pixel stays as computed.
            samples.push_back({{x, -y, -z}, {static_cast<float>(u), static_cast<float>(v)}});
        }
    }
    return samples;
}

}  // namespace Mirn
