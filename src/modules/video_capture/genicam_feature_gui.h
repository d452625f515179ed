#pragma once
// The editor of a GigE camera's GenICam features: the configured features first, then the whole
// feature tree ("All Settings", with a filter and a "Control Active" switch per feature), then
// the diagnostic view ("Advanced": request lists and the description inspector). It edits only
// the settings records; applying them to the camera is GenicamXml::applySettings' job. The one
// exception is a configured command's button, which queues the command's register write.
//
// Threads: render thread only, with the control channel's mutex held (the request lists and the
// register cache belong to that lock).
// The trap: every name, display name, unit and entry text comes from the camera. They reach
// ImGui only as "%s" arguments or as the visible text of a label whose "##" is broken up, never
// as a format string, and widget identities come from indices, so no text of a description can
// change what is drawn or which widget reacts. A category that contains itself is not walked
// again inside itself.

#include <cstdint>
#include <string>

#include "config/option.h"
#include "modules/genicam/genicam_model.h"

namespace Mirn {
class GenicamXml;
class GuiOpenFile;
struct WidgetServices;
namespace Config {
struct GenicamSettings;
enum class GenicamSyncMethod : int32_t;
}  // namespace Config
}  // namespace Mirn

namespace Mirn::genicam {

// Where "Save XML" opens its dialog; without one the button is not offered.
struct XmlSaveSlot {
    const WidgetServices& services;
    GuiOpenFile& dialog;
};

// Draws nothing without a description.
void draw_genicam_gui(GenicamXml* description, Config::GenicamSettings& settings, const XmlSaveSlot* save = nullptr);

// "None", "Poll from device", "Get from master".
const char* sync_method_name(Config::GenicamSyncMethod method);
// "%02X-%02X-%02X-%02X-%02X-%02X" of the low 48 bits, most significant byte first.
std::string mac_address_text(int64_t value);
// Dotted address of the low 32 bits, most significant byte first.
std::string ipv4_address_text(int64_t value);
// A camera text as the visible part of an ImGui label: every "##" is broken into "# #" so the
// whole text shows; what follows stays text.
std::string label_text(const std::string& text);
// A camera unit inside a printf format: '%' doubled.
std::string format_text(const std::string& text);

// The float editor's decision for one frame: the tolerance from the bounds (or the value), and
// whether the configured value takes the camera's value (else the editor shows waiting dots).
struct FloatSnap {
    float tolerance = 0.001f;
    bool snaps = false;
};
FloatSnap float_snap(float configured, float device, float minimum, float maximum);

// The integer editor's stepping: v - (v mod increment), remainder with the sign of v; an
// increment of 0 leaves v as it is.
int64_t step_integer(int64_t v, int64_t increment);

}  // namespace Mirn::genicam
