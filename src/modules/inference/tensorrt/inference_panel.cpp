// The sidebar section "Inference": the editor of the project's networks. Edits go straight into
// the project settings; the service takes them at its next runNetworks. Render thread, inside
// the GUI frame.

#include <imgui.h>

#include <optional>

#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "modules/inference/tensorrt/tensorrt.h"
#include "modules/video_capture/stream_selector.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/window_utils.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr const char* kInstallPage = "interface.md#inference";

// Joins the first dimCount dimensions with "x": {1, 3, 224, 224} gives "1x3x224x224". Entries past
// dimCount are ignored, and a count of zero gives an empty text.
std::string shape_text(const TensorRtTensor& tensor) {
    std::string text;
    for (int32_t i = 0; i < tensor.dimCount; ++i) {
        if (i > 0) text += "x";
        text += std::to_string(tensor.dims[i]);
    }
    return text;
}

// Draws one tensor's details. A stream selector appears above them when the network's settings
// hold an input of the same name, so outputs and unlisted inputs normally show the text lines
// alone.
void draw_tensor(Engine& engine, const TensorRtTensor& tensor, Config::NeuralNetworkSettings& entry) {
    for (Config::NeuralNetworkInput& input : entry.inputs) {
        if (input.input_name != tensor.name) continue;
        // The bound stream by its capture id; every kind of stream may feed a network.
        std::string text = input.video_stream_uuid.toString();
        if (StreamSelector::draw(&StreamSelector::scenesOf(engine.sceneManager()), &text, true, true)) {
            Uuid parsed;
            // Text that does not parse as a UUID resets the binding to a default Uuid instead of
            // keeping the previous stream.
            input.video_stream_uuid = Uuid::parse(text, &parsed) ? parsed : Uuid();
        }
        // The first input with this name is the one edited; a duplicate further on gets no
        // selector.
        break;
    }
    ImGui::Text("Mode: %s", tensor_io_mode_name(static_cast<int32_t>(tensor.mode)));
    ImGui::Text("Shape: %s", shape_text(tensor).c_str());
    ImGui::Text("Data Type: %s", tensor_data_type_name(tensor.dataType));
    ImGui::Text("Format: %s", tensor_format_name(tensor.format));
}

}  // namespace

const char* tensor_io_mode_name(int32_t mode) {
    switch (mode) {
        case 0: return "NONE";
        case 1: return "INPUT";
        case 2: return "OUTPUT";
        // A mode outside 0 to 2 ends the program, so a new mode needs its case here before a
        // tensor carrying it is drawn.
        default: dump_core_and_abort("Invalid enum value");
    }
}

const char* tensor_data_type_name(int32_t type) {
    // The type number is the index, so the order of the names is fixed. The check below has the
    // last index, 6, written out: a name added at the end needs that bound raised too.
    static const char* const kNames[] = {"Float 32", "Float 16", "Int 8", "Int 32", "Bool", "Uint 8", "Float 8"};
    if (type < 0 || type > 6) dump_core_and_abort("Invalid enum value");
    return kNames[type];
}

const char* tensor_format_name(int32_t format) {
    // Indexed by the format number in the same way: thirteen names for 0 to 12, with the bound
    // again written out below.
    static const char* const kNames[] = {"Linear", "Chw2",       "Hwc8",     "Chw4",  "Chw16", "Chw32", "Dhwc8",
                                         "Cdhw32", "Hwc",        "Dla linear", "Dla hwc4", "Hwc16", "Dhwc"};
    if (format < 0 || format > 12) dump_core_and_abort("Invalid enum value");
    return kNames[format];
}

// Draws the section and edits `networks` in place. Without a usable service it shows the failure
// and a button to the manual, and leaves the list untouched.
void TensorRt::drawGui(TensorRt& service, Engine& engine, std::vector<Config::NeuralNetworkSettings>& networks) {
    if (!service) {
        if (MirnCollapsingHeader("Inference", nullptr)) {
            ImGui::TextUnformatted("Failed to load TensorRT");
            if (ImGui::Button("Open Manual Page With Installation Instructions")) {
                open_documentation_page(engine.widgetServices(), kInstallPage);
            }
            MirnEndCollapsingHeader();
        }
        return;
    }
    if (!MirnCollapsingHeader("Inference", nullptr, "interface.md#inference",
                              &engine.widgetServices())) {
        // A collapsed header returns without MirnEndCollapsingHeader, which is paired with an open
        // one.
        return;
    }
    if (ImGui::Button("Add Neural Network")) {
        Config::NeuralNetworkSettings entry;
        // The id is given at creation because the service is asked for a network by its uuid, not
        // by its position or path.
        entry.uuid = Uuid::generate();
        networks.push_back(std::move(entry));
    }
    std::vector<GuiOpenFile>& dialogs = service.fileDialogs();
    // Dialogs are matched to networks by index. Resizing after the Add button gives an entry added
    // in this frame its dialog before the loop reads dialogs[i].
    dialogs.resize(networks.size());
    const bool onnx = service.onnxParserLoaded();
    // The loop notes the index to delete and the erase waits until after it: erasing inside would
    // invalidate `entry` and shift the entries still to be drawn.
    std::optional<size_t> remove;
    for (size_t i = 0; i < networks.size(); ++i) {
        Config::NeuralNetworkSettings& entry = networks[i];
        // The rows repeat the same widget labels, so the index keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(i));
        // ImGui takes the id from "###" onwards, so the node stays open when its visible text
        // changes, for instance from "Empty Network" to the name of the file just selected.
        const std::string label = entry.network_path.empty()
                                      ? std::string("Empty Network###Network")
                                      : format_string("%s###Network", source_file_name(entry.network_path.c_str()));
        if (ImGui::TreeNode(label.c_str())) {
            // Only ONNX models are accepted (engines are built and cached here).
            MirnFilePathInput(engine.widgetServices(), "Select Network", "onnx", dialogs[i], entry.network_path);
            if (!onnx) {
                MirnHelpMarker(engine.widgetServices(), kInstallPage, "%s",
                               "ONNX Model import not available, install additional software to enable");
            }
            const NetworkView view = service.network(entry.uuid);
            // An instance takes precedence over the loading state: while one is present its
            // tensors are shown, and the loading text appears only without one. With neither,
            // nothing is drawn here, as after a failed load.
            if (view.instance != nullptr) {
                if (ImGui::TreeNode("IO Tensors")) {
                    int id = 0;
                    for (const TensorRtTensor& tensor : view.instance->tensors()) {
                        // A counter sets the tensors apart, so two with equal names still get
                        // separate tree nodes.
                        ImGui::PushID(id++);
                        if (ImGui::TreeNode(tensor.name.c_str())) {
                            draw_tensor(engine, tensor, entry);
                            ImGui::TreePop();
                        }
                        ImGui::PopID();
                    }
                    ImGui::TreePop();
                }
                if (ImGui::TreeNode("Info")) {
                    const std::string uuid = entry.uuid.toString();
                    if (ImGui::Button(format_string("UUID: %s", uuid.c_str()).c_str())) {
                        // The program's window takes the text when it is valid; otherwise ImGui's
                        // own clipboard function does.
                        if (engine.window().valid()) {
                            engine.window().setClipboardText(uuid.c_str());
                        } else {
                            ImGui::SetClipboardText(uuid.c_str());
                        }
                    }
                    // Refers to the last item drawn, so it has to stay directly after the button.
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Press to copy UUID to clipboard");
                    ImGui::Checkbox("Manually Trigger", &entry.manually_trigger);
                    // The runtime is in seconds: 0.0125 is shown as 12.5 ms.
                    ImGui::Text("Runtime: %.1f ms", view.runtime * 1000.0f);
                    ImGui::TreePop();
                }
            } else if (view.loading) {
                ImGui::Text("Loading%s", loading_dots());
            }
            if (ImGui::Button("Delete")) remove = i;
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    // Runs after the last use of `entry`. The dialogs are cut to the new count at the next frame's
    // resize.
    if (remove) networks.erase(networks.begin() + static_cast<std::ptrdiff_t>(*remove));
    MirnEndCollapsingHeader();
}

}  // namespace Mirn
