// Every widget of the set in one window, with values of its own.

#include "gui/widget_showcase.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_console.h"
#include "gui/imgui_user.h"

namespace Mirn {

namespace {

const char* const kModes[] = {"Mono", "Top-bottom", "Side-by-side"};

// Does not check the index: the combo in draw passes a count of 3, the size of kModes, and the two
// must change together.
const char* mode_item(void*, int index) { return kModes[index]; }

// Fills a ring to exactly its capacity, so no sample is overwritten. The offset 1.5 keeps the
// values between 0.5 and 2.5, and a step of 0.1 radian makes one period about 63 samples, so 256
// samples show roughly four waves. The caller owns the ring's storage and must call free() on it.
PodRingbuf<float> wave(int32_t samples, float phase) {
    PodRingbuf<float> ring(samples);
    for (int32_t i = 0; i < samples; ++i) ring.push_back(1.5f + std::sin(static_cast<float>(i) * 0.1f + phase));
    return ring;
}

}  // namespace

// Holds the values that the widgets edit, because Dear ImGui widgets keep none themselves: what a
// user changes in one frame has to be there in the next. It is defined here so that the header
// needs none of the widget or settings headers.
struct WidgetShowcase::State {
    explicit State(const WidgetServices& s) : services(s) {
        console.addMessage("[INFO] Showcase opened", "2024-01-01T12:00:00");
        console.addWarning("[WARN] A warning", "2024-01-01T12:00:01");
        console.addError("[ERROR] An error", "2024-01-01T12:00:02");
        console.setLastCount(3);
        streams.streams.resize(2);
        // The id 4 equals the initial streamId, so the stream selector starts on an entry that
        // exists. The second entry has a negative id and is given no name.
        streams.streams[0].id = 4;
        streams.streams[0].name = "Main";
        streams.streams[1].id = -2;
        shortcut.key = Key::key_f5;
        shortcut.ctrl_down = true;
    }
    // The rings do not release their storage on their own. A ring added to this struct has to be
    // added to this list as well.
    ~State() {
        for (PodRingbuf<float>* ring : {&history, &second, &third}) ring->free();
    }

    const WidgetServices& services;
    bool headerWindow = false, toggle = true, check = true, uniform = true;
    int combo = 1, sliderInt = 3, ints[5] = {1, 2, 3, 4, 5}, stringIndex = 0, rotationOrder = 0;
    float sliderFloat = 0.5f, floats[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, percent = 0.25f;
    Vec2 vec2{1, 2};
    Vec3 vec3{1, 2, 3}, scale{1, 2, 3};
    double number = 2.5, dvec[4] = {1, 2, 3, 4};
    Rotation euler = Rotation::fromEulerDegrees(Vec3{10, 20, 30});
    Quat quaternion{1, 0, 0, 0};
    // One dialog object serves all five path widgets in draw, and `picked` takes the choice of the
    // three picker buttons; the two path inputs write to strings of their own.
    GuiOpenFile dialog;
    PickedPath picked;
    std::string filePath = "media/clip.mp4", folderPath = "recordings/", text = "Text", multiline = "Two\nlines";
    char buffer[64] = "Buffer";
    char multilineBuffer[128] = "Buffer\nlines";
    // Starts from the first three components of kSwatch, so the swatch drawn matches the public
    // constant until someone edits the colour.
    float rgb[3] = {kSwatch[0], kSwatch[1], kSwatch[2]}, rgba[4] = {0.2f, 0.4f, 0.9f, 0.5f};
    float namedColour[4] = {0.9f, 0.5f, 0.1f, 1.0f};
    std::string colourName = "Marker", stringValue = "two", address = "192.168.0.1";
    std::vector<std::string> strings{"one", "two", "three"};
    Option<float> option = Option<float>::some(1.5f);
    // The phases 0, 1 and 2 shift the waves against each other, so the three curves can be told
    // apart in one plot.
    PodRingbuf<float> history = wave(256, 0), second = wave(256, 1), third = wave(256, 2);
    Vec2 curve[4] = {{0, 0}, {0.3f, 0.1f}, {0.7f, 0.9f}, {1, 1}};
    Config::PanoramaVideoSettings streams;
    int32_t streamId = 4;
    Config::KeyboardShortcut shortcut;
    GuiConsole console = GuiConsole::New::create();
};

WidgetShowcase::WidgetShowcase(const WidgetServices& services) : state_(std::make_unique<State>(services)) {}
// Defaulted here rather than in the header, because unique_ptr can delete a State only where the
// type is complete.
WidgetShowcase::~WidgetShowcase() = default;

// Draws the sections from top to bottom, each reading and writing State directly. swatchRect is
// refreshed only when the window is not collapsed and the "Values" section is open; otherwise it
// keeps the rectangle of an earlier frame, or zeros if there was none.
void WidgetShowcase::draw(bool* open) {
    State& s = *state_;
    // FirstUseEver applies the position and size only when Dear ImGui has none stored for this
    // window, so a user's own placement is kept.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(gui_sidebar_width() + gui_scaled(60), 2400), ImGuiCond_FirstUseEver);
    // Dear ImGui requires End after every Begin, even when Begin returns false for a collapsed
    // window.
    if (!ImGui::Begin("Widget Showcase", open)) {
        ImGui::End();
        return;
    }
    const char* const cStrings[] = {"alpha", "beta"};
    // The font atlas serves as the sample picture for the image widgets, so no image file has to
    // be loaded.
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;

    label("Labels and layout##showcase");
    MirnTextWithTooltip("A text that shows itself as tooltip");
    tooltip_if_last_item_hovered("A tooltip");
    MirnHelpMarker(s.services, "interface.md", "Help with a documentation link");
    MirnDocumentationButton(s.services, "interface.md");
    MirnWrappedText("Wrapped text continues on the next lines when it does not fit the given width.",
                    gui_scaled(300), true);

    // Opens the section the first time only; afterwards the user's own open or closed state holds.
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (MirnCollapsingHeader("Values", &s.headerWindow, nullptr, nullptr)) {
        // The colour edit comes first, so its swatch sits at the same place in every frame.
        MirnColorEdit3("Colour", s.rgb, ImGuiColorEditFlags_NoInputs);
        // The rectangle calls describe the last item, so they must come before the next widget.
        // The swatch is taken as a square of frame height at the item's right edge: an item ending
        // at x = 300 with a frame height of 20 gives 280 to 300.
        const ImVec2 max = ImGui::GetItemRectMax(), min = ImGui::GetItemRectMin();
        swatchRect[0] = max.x - ImGui::GetFrameHeight();
        swatchRect[1] = min.y;
        swatchRect[2] = max.x;
        swatchRect[3] = max.y;
        MirnColorEdit4("Colour 4", s.rgba);
        MirnStatusDot(ImVec4(0.2f, 0.9f, 0.2f, 1));
        MirnCombo("Mode", &s.combo, mode_item, nullptr, 3);
        MirnSliderInt("Slider int", &s.sliderInt, 0, 10);
        MirnSliderFloat("Slider float", &s.sliderFloat, 0, 1);
        // The float sliders and drags of this section share one array, so moving one changes the
        // leading components of the others. No widget here edits more than the array's 5 elements.
        MirnSliderFloat3("Slider float 3", s.floats, 0, 1);
        MirnSliderFloat4("Slider float 4", s.floats, 0, 1);
        // The five integer drags share one array in the same way, each using as many leading
        // elements as its name says.
        MirnDragInt("Drag int", s.ints);
        MirnDragInt2("Drag int 2", s.ints);
        MirnDragInt3("Drag int 3", s.ints);
        MirnDragInt4("Drag int 4", s.ints);
        MirnDragInt5("Drag int 5", s.ints);
        MirnDragFloat("Drag float", s.floats, 0.01f);
        MirnDragFloat2("Drag float 2", s.floats, 0.01f);
        MirnDragFloat3("Drag float 3", s.floats, 0.01f);
        MirnDragFloat4("Drag float 4", s.floats, 0.01f);
        MirnDragFloat5("Drag float 5", s.floats, 0.01f);
        MirnDragVec2("Vector 2", &s.vec2);
        MirnDragVec3("Vector 3", &s.vec3);
        MirnDragDouble("Double", &s.number, 0.1f, 0, 10);
        MirnDragDVec3("Double 3", s.dvec);
        MirnDragDVec4("Double 4", s.dvec);
        MirnDragPercent("Percent", &s.percent, 0, 100);
        MirnDragFloat3Uniform("Scale", &s.scale, &s.uniform, 0.01f);
        checkbox("Checkbox", &s.check);
        MirnDragFloatOption("Option", s.option, 1.0f, 0.1f);
        MirnInactiveDragInt("Inactive int", 7);
        MirnInactiveDragFloat("Inactive float", 0.5f);
        // Belongs inside the branch: the closing call is made only for a header that returned
        // true. The toggle header below has no such call.
        MirnEndCollapsingHeader();
    }
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (MirnToggleHeader("Rotations and text", &s.toggle)) {
        MirnEulerRotationEdit("Euler", s.euler, &s.rotationOrder);
        MirnRotationEdit("Quaternion", s.quaternion);
        MirnInputText("Text", s.text);
        // sizeof gives the full 64 bytes because `buffer` is an array member; with a pointer it
        // would give the pointer's size.
        MirnInputTextBuffer("Buffer", s.buffer, sizeof s.buffer);
        MirnInputTextMultiline("Multiline", s.multiline);
        MirnInputTextMultilineBuffer("Multiline buffer", s.multilineBuffer, sizeof s.multilineBuffer);
        MirnTextAndColorEdit("Named colour", s.colourName, s.namedColour);
        MirnInputIpAddress("Address", s.address);
        MirnComboStrings("Strings", &s.stringIndex, s.strings);
        MirnComboCStrings("C strings", &s.stringIndex, cStrings, 2);
        // Keeps the chosen text itself instead of an index; the initial "two" is one of the
        // entries.
        MirnComboStringValue("String value", s.stringValue, s.strings);
        MirnListSelector("Stream", &s.streamId, s.streams);
        MirnKeyboardShortcutEdit("Shortcut", s.shortcut);
    }
    if (ImGui::CollapsingHeader("Paths", ImGuiTreeNodeFlags_DefaultOpen)) {
        MirnSelectFile(s.services, "Open File", "png,jpg", s.dialog, s.picked);
        ImGui::SameLine();
        MirnSelectSaveFile(s.services, "Save File", "png", s.dialog, s.picked);
        ImGui::SameLine();
        MirnSelectFolder(s.services, "Folder", s.dialog, s.picked);
        MirnFilePathInput(s.services, "File path", "mp4", s.dialog, s.filePath);
        MirnFolderPathInput(s.services, "Folder path", s.dialog, s.folderPath);
    }
    if (ImGui::CollapsingHeader("Graphs", ImGuiTreeNodeFlags_DefaultOpen)) {
        MirnGraph("Graph", s.history);
        MirnStatGraph("Frame", "ms", s.history);
        MirnPlot("Plot", {"Decode", "Draw"}, {&s.history, &s.second, &s.third});
        MirnCurveEdit("Curve", s.curve);
        MirnVuMeter(0.5f, 0.7f, 1.0f, 1.2f, true);
    }
    if (ImGui::CollapsingHeader("Inactive and images", ImGuiTreeNodeFlags_DefaultOpen)) {
        MirnInactiveButton("Inactive button");
        MirnInactiveCombo("Inactive combo", "value");
        MirnInactiveCheckbox("Inactive checkbox", true);
        MirnInactiveTreeNode("Inactive tree node");
        MirnInactiveHeader("Inactive header");
        MirnInactiveMenuItem("Inactive menu item", "Ctrl+I");
        MirnSquareButton("A");
        ImGui::SameLine();
        MirnInactiveSquareButton("B");
        // The four texture corners run clockwise from the top left and cover the whole atlas.
        MirnImageQuad(atlas, ImVec2(gui_scaled(64), gui_scaled(32)), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1),
                      ImVec2(0, 1));
        ImGui::SameLine();
        MirnImageButton(atlas, ImVec2(gui_scaled(32), gui_scaled(32)));
    }
    if (ImGui::CollapsingHeader("Log console", ImGuiTreeNodeFlags_DefaultOpen)) {
        s.console.drawLastMessage();
        // Width 0 takes the width that is left. EndChild is called whatever BeginChild returns, as
        // Dear ImGui requires for child windows.
        ImGui::BeginChild("console", ImVec2(0, gui_scaled(120)), true);
        s.console.draw(true);
        ImGui::EndChild();
    }
    ImGui::End();
}

}  // namespace Mirn
