// The force-feedback wheel over evdev: FF_CONSTANT uploaded once and re-uploaded with a new
// level every frame (EVIOCSFF with the effect's id updates it in place).

#include "services/force_feedback.h"

#include <dirent.h>
#include <fcntl.h>
#include <imgui.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Full force in the units of force_feedback_magnitude(); constant_effect() rescales it to the
// kernel's 16-bit level.
constexpr int32_t kMaxMagnitude = 10000;
// Linux effect directions: 0x4000 is the force pushing to the left.
constexpr uint16_t kDirectionLeft = 0x4000;

constexpr size_t kBitsPerLong = sizeof(unsigned long) * 8;
// The kernel fills its capability masks as arrays of unsigned long. With 64-bit longs, FF_CONSTANT
// (0x52, 82) is bit 18 of word 1.
bool test_bit(const unsigned long* bits, unsigned bit) { return (bits[bit / kBitsPerLong] >> (bit % kBitsPerLong)) & 1; }

// FNV-1a: a stable hash of the device's physical path, so two identical wheels differ.
uint64_t fnv1a(const char* text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char* p = text; *p != '\0'; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
    return h;
}

// Name and id of an open event node with a constant-force effect and an X axis; false otherwise.
bool describe_device(int fd, ForceFeedbackDevice* out) {
    // The division rounds down, so the extra word makes room for the highest bit of each mask.
    unsigned long evBits[EV_MAX / kBitsPerLong + 1] = {};
    unsigned long ffBits[FF_MAX / kBitsPerLong + 1] = {};
    unsigned long absBits[ABS_MAX / kBitsPerLong + 1] = {};
    if (ioctl(fd, EVIOCGBIT(0, sizeof(evBits)), evBits) < 0) return false;
    // The event types are checked first, because the two masks read next belong to the types EV_FF
    // and EV_ABS.
    if (!test_bit(evBits, EV_FF) || !test_bit(evBits, EV_ABS)) return false;
    if (ioctl(fd, EVIOCGBIT(EV_FF, sizeof(ffBits)), ffBits) < 0 || !test_bit(ffBits, FF_CONSTANT)) return false;
    if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(absBits)), absBits) < 0 || !test_bit(absBits, ABS_X)) return false;
    // The buffer starts zeroed and the ioctl gets one byte less than its size, so the text stays
    // terminated even when a long name is cut.
    char name[256] = {};
    if (ioctl(fd, EVIOCGNAME(sizeof(name) - 1), name) < 0) name[0] = '\0';
    char phys[256] = {};
    if (ioctl(fd, EVIOCGPHYS(sizeof(phys) - 1), phys) < 0) phys[0] = '\0';
    input_id id{};
    ioctl(fd, EVIOCGID, &id);
    out->name = name;
    // Packs four 16-bit fields from the lowest bits up: bus 0x0003, vendor 0x1234, product 0x5678
    // and version 0x0111 give 0x0111567812340003. The settings store the resulting id, so a change
    // of this layout or of the hash would stop saved devices from matching.
    const uint64_t low = uint64_t{id.bustype} | uint64_t{id.vendor} << 16 | uint64_t{id.product} << 32 |
                         uint64_t{id.version} << 48;
    out->id = Uuid::fromHalves(low, fnv1a(phys));
    return true;
}

bool write_event(int fd, uint16_t type, uint16_t code, int32_t value) {
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return write(fd, &ev, sizeof(ev)) == static_cast<ssize_t>(sizeof(ev));
}

// An id of -1 asks the kernel for a new effect; an existing id updates that one. The level is
// scaled in integers and truncated: 10000 becomes 32767 and 5000 becomes 16383. Magnitudes must
// stay within -10000 to 10000 to fit 16 bits.
ff_effect constant_effect(int id, int32_t magnitude) {
    ff_effect effect{};
    effect.type = FF_CONSTANT;
    effect.id = static_cast<int16_t>(id);
    effect.direction = kDirectionLeft;
    effect.replay.length = 0;  // no end
    effect.u.constant.level = static_cast<int16_t>(magnitude * 32767 / kMaxMagnitude);
    return effect;
}

}  // namespace

float force_feedback_force(const ForceFeedbackState& state, const Config::ForceFeedbackSettings& settings) {
    // An override skips the whole law, including the tuning's maximum; only
    // force_feedback_magnitude() still limits it.
    if (state.forceOverridden) return state.overrideForce;
    const float position = std::clamp(state.position, -1.0f, 1.0f);
    const float target = std::clamp(state.angle * settings.angle_scale, -1.0f, 1.0f);
    const float e = position - target;
    const float direction = std::signbit(e) ? -1.0f : 1.0f;
    float force = 0;
    // The pull starts from the edge of the dead band, not from the target. With an error of 0.5,
    // dead band 0.1, gain 1, minimum 0.05 and maximum 0.3, it is 0.4 + 0.05 = 0.45, cut to 0.3.
    if (std::fabs(e) > settings.deadband) {
        const float pull = (std::fabs(e) - settings.deadband) * settings.proportional + settings.min;
        force = direction * std::min(std::max(pull, settings.min), settings.max);
    }
    // The centring term is added after the limit, so the sum may exceed the maximum, and it also
    // acts inside the dead band. At position 0.5 with a centring gain of 0.2, the 0.3 above
    // becomes 0.4.
    return force + position * settings.proportional_towards_center;
}

int32_t force_feedback_magnitude(float force) {
    // A NaN would pass through std::clamp, and converting it to an integer is undefined, so it
    // counts as no force.
    if (std::isnan(force)) return 0;
    const float scaled = std::clamp(std::clamp(force, -1.0f, 1.0f) * kMaxMagnitude, -10000.0f, 10000.0f);
    return static_cast<int32_t>(scaled);
}

float wheel_position(int32_t value, int32_t minimum, int32_t maximum) {
    if (maximum <= minimum) return 0;
    // Computed in double because the difference of two int32_t values can overflow. On an axis
    // from 0 to 1000, 750 gives t = 0.75 and position 0.5.
    const double t = (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - minimum);
    return std::clamp(static_cast<float>(2.0 * t - 1.0), -1.0f, 1.0f);
}

std::vector<ForceFeedbackDevice> list_force_feedback_devices() {
    std::vector<ForceFeedbackDevice> devices;
    DIR* dir = opendir("/dev/input");
    if (dir == nullptr) return devices;
    std::vector<std::string> nodes;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) == 0) nodes.push_back(std::string("/dev/input/") + entry->d_name);
    }
    closedir(dir);
    // event2 before event10.
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        // The names differ only in their number, so a shorter one has fewer digits and the smaller
        // number.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& path : nodes) {
        // Reading is enough to describe a device; create() opens the chosen node again for
        // writing. Nodes that cannot be opened are left out.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        ForceFeedbackDevice device;
        if (describe_device(fd, &device)) {
            device.path = path;
            devices.push_back(std::move(device));
        }
        close(fd);
    }
    return devices;
}

std::unique_ptr<ForceFeedback> ForceFeedback::create(const Config::ForceFeedbackSettings& settings) {
    if (!settings.enabled) return nullptr;
    const std::vector<ForceFeedbackDevice> devices = list_force_feedback_devices();
    auto match = std::find_if(devices.begin(), devices.end(),
                              [&](const ForceFeedbackDevice& d) { return d.id == settings.device_uuid; });
    if (match == devices.end()) return nullptr;

    // From here each failure returns through the destructor, which undoes just the steps recorded
    // so far in fd_, grabbed_ and effectId_. Set each member only after its step has succeeded.
    std::unique_ptr<ForceFeedback> self(new ForceFeedback());
    self->deviceName_ = match->name;
    self->deviceId_ = match->id;
    self->fd_ = open(match->path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (self->fd_ < 0) return nullptr;
    ForceFeedbackDevice again;
    // The node was closed after listing and its name may by now belong to another device, so the
    // id is checked again on the descriptor that will be used.
    if (!describe_device(self->fd_, &again) || again.id != match->id) return nullptr;
    if (ioctl(self->fd_, EVIOCGRAB, 1) != 0) return nullptr;
    self->grabbed_ = true;
    // Uploaded at level 0 so that starting the effect does not move the wheel. EVIOCSFF writes the
    // id it assigned back into the struct.
    ff_effect effect = constant_effect(-1, 0);
    if (ioctl(self->fd_, EVIOCSFF, &effect) < 0) return nullptr;
    self->effectId_ = effect.id;
    if (!write_event(self->fd_, EV_FF, FF_GAIN, 0xFFFF)) {
        // Not every driver has a gain control; the effect plays at the device's own.
    }
    // Starts the effect once. It has no end, so update() only has to change its level.
    if (!write_event(self->fd_, EV_FF, static_cast<uint16_t>(self->effectId_), 1)) return nullptr;
    return self;
}

ForceFeedback::~ForceFeedback() {
    if (fd_ < 0) return;
    if (effectId_ >= 0) {
        // The effect is stopped and removed while the descriptor is still open, since both
        // requests go through it.
        write_event(fd_, EV_FF, static_cast<uint16_t>(effectId_), 0);
        ioctl(fd_, EVIOCRMFF, effectId_);
    }
    if (grabbed_) ioctl(fd_, EVIOCGRAB, 0);
    close(fd_);
}

void ForceFeedback::update(std::unique_ptr<ForceFeedback>& self, const Config::ForceFeedbackSettings& settings) {
    if (!self) return;
    // Drain the node's queue (nobody else reads a grabbed device); an unplugged device fails.
    input_event events[64];
    ssize_t got;
    while ((got = read(self->fd_, events, sizeof(events))) > 0) {
    }
    // An empty queue on this non-blocking descriptor reports EAGAIN, which is the normal end of
    // the loop; other errors skip the frame.
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    input_absinfo x{};
    // Asks for the axis' current value and range, so the events discarded above are not needed.
    if (ioctl(self->fd_, EVIOCGABS(ABS_X), &x) < 0) return;
    self->state_.position = wheel_position(x.value, x.minimum, x.maximum);
    const int32_t magnitude = force_feedback_magnitude(force_feedback_force(self->state_, settings));
    ff_effect effect = constant_effect(self->effectId_, magnitude);
    ioctl(self->fd_, EVIOCSFF, &effect);  // a failed update keeps the last level
    self->lastMagnitude_ = magnitude;
}

void ForceFeedback::setAngle(std::unique_ptr<ForceFeedback>& self, float value) {
    // Takes effect at the next update(), where the law scales and then clamps it.
    if (self) self->state_.angle = value;
}

void ForceFeedback::setForce(std::unique_ptr<ForceFeedback>& self, float value) {
    if (!self) return;
    // The flag stays set for the life of the object, so later angles have no effect on the force.
    self->state_.forceOverridden = true;
    self->state_.overrideForce = value;
}

void ForceFeedback::drawGui(std::unique_ptr<ForceFeedback>& self, Config::ForceFeedbackSettings& settings) {
    ImGui::PushID("Force Feedback");
    if (ImGui::TreeNode("Force Feedback")) {
        if (!self) {
            const std::vector<ForceFeedbackDevice> devices = list_force_feedback_devices();
            std::vector<std::string> items{"-"};
            for (const ForceFeedbackDevice& d : devices) items.push_back(d.name);
            int selected = 0;
            if (MirnComboStrings("Select Device", &selected, items) && selected > 0 &&
                selected <= static_cast<int>(devices.size())) {
                // Entry 0 is the dash for no device, so the list is shifted by one: entry 2 is
                // devices[1].
                settings.device_uuid = devices[selected - 1].id;
                self = create(settings);
            }
        } else {
            const ImVec4 white = im_color(color_white());
            ImGui::TextColored(white, "%s", self->deviceName_.c_str());
            ImGui::TextColored(white, "%s", self->deviceId_.toString().c_str());
            if (self->state_.forceOverridden) {
                if (ImGui::Button("Reset Plugin Force")) self->state_.overrideForce = 0;
                ImGui::TextColored(white, "Force: %f", self->state_.overrideForce);
            } else {
                MirnDragFloat("Angle", &self->state_.angle, 0.001f, -1.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Angle Scale", &settings.angle_scale, 0.001f, 0.0f, 1000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("P", &settings.proportional, 0.01f, 0.0f, 1000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Min", &settings.min, 0.001f, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Max", &settings.max, 0.001f, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Deadband", &settings.deadband, 0.001f, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Proportional Towards Center", &settings.proportional_towards_center, 0.01f, 0.0f,
                              1000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            }
            if (ImGui::Button("Close")) {
                // Clearing the id makes the settings forget the wheel; the reset then runs the
                // destructor, so self must not be used after it in this branch.
                settings.device_uuid = Uuid();
                self.reset();
            }
        }
        ImGui::TreePop();
    }
    ImGui::PopID();
}

}  // namespace Mirn
