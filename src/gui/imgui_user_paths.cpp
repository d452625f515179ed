// File and folder pickers over the program's file dialog, and the labelled path fields.

#include <imgui.h>

#include <string>

#include "gui/detail/widget_row.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include <imgui_stdlib.h>

namespace {

using Mirn::GuiOpenFile;
using Mirn::gui_scaled;

enum class PickerKind { Open, Save, Folder };

bool picker(const Mirn::WidgetServices& services, PickerKind kind, const char* label, const char* filter, GuiOpenFile& slot,
            Mirn::PickedPath& out, const char* title) {
    const int32_t status = slot ? slot.draw() : Mirn::kFileDialogClosed;
    const bool waiting = status == Mirn::kFileDialogOpen;
    if (waiting) {  // the button looks inactive while its dialog is open
        const ImVec4 button = ImGui::GetStyle().Colors[ImGuiCol_Button];
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, button);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, button);
        ImGui::PushStyleColor(ImGuiCol_Text, Mirn::im_color(Mirn::color_grey()));
    }
    const bool opened = ImGui::Button(label) && !waiting;
    if (opened) {
        const std::string name = title ? title : label;
        switch (kind) {
            case PickerKind::Open: slot = GuiOpenFile::createOpen(services, filter ? filter : "", name, ""); break;
            case PickerKind::Save: slot = GuiOpenFile::createSave(services, filter ? filter : "", name, ""); break;
            case PickerKind::Folder: slot = GuiOpenFile::createPickFolder(services, name, ""); break;
        }
        slot.setTag(label);
    }
    if (waiting) ImGui::PopStyleColor(3);

    // A result whose tag names another button stays for that button; a dialog opened just now
    // replaced the one whose status was read.
    if (opened || status != Mirn::kFileDialogChosen || slot.tag() != label) return false;
    const Mirn::GuiOpenFileResult result = slot.getResult();
    out.path = result.path;
    out.relativePath = result.relativePath;
    if (kind == PickerKind::Folder) {  // folders end with one '/'
        for (std::string* folder : {&out.path, &out.relativePath}) {
            if (folder->empty() || folder->back() != '/') *folder += '/';
        }
    }
    return true;
}

bool path_input(const Mirn::WidgetServices& services, PickerKind kind, const char* label, const char* filter, GuiOpenFile& slot,
                std::string& path) {
    MirnWidgetLabel(label, Mirn::im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    ImGui::BeginGroup();
    ImGui::PushID(label);
    ImGui::PushItemWidth(Mirn::detail::value_width() - gui_scaled(28));
    bool changed = ImGui::InputText("", &path);
    ImGui::PopItemWidth();
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    // Shows "..." and takes its ID (and the dialog's tag) from the label.
    const std::string button = std::string("...###") + label;
    Mirn::PickedPath picked;
    const char* title = kind == PickerKind::Folder ? "Select Folder..." : "Select File...";
    if (picker(services, kind, button.c_str(), filter, slot, picked, title)) {
        path = picked.relativePath;
        changed = true;
    }
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

}  // namespace

bool MirnSelectFile(const Mirn::WidgetServices& services, const char* label, const char* filter,
                    GuiOpenFile& slot, Mirn::PickedPath& out, const char* title) {
    return picker(services, PickerKind::Open, label, filter, slot, out, title);
}

bool MirnSelectSaveFile(const Mirn::WidgetServices& services, const char* label, const char* filter,
                        GuiOpenFile& slot, Mirn::PickedPath& out, const char* title) {
    return picker(services, PickerKind::Save, label, filter, slot, out, title);
}

bool MirnSelectFolder(const Mirn::WidgetServices& services, const char* label, GuiOpenFile& slot,
                      Mirn::PickedPath& out, const char* title) {
    return picker(services, PickerKind::Folder, label, nullptr, slot, out, title);
}

bool MirnFilePathInput(const Mirn::WidgetServices& services, const char* label, const char* filter,
                       GuiOpenFile& slot, std::string& path) {
    return path_input(services, PickerKind::Open, label, filter, slot, path);
}

bool MirnFolderPathInput(const Mirn::WidgetServices& services, const char* label, GuiOpenFile& slot,
                         std::string& path) {
    return path_input(services, PickerKind::Folder, label, nullptr, slot, path);
}
