// libwebview.so: the station's web-view plug-in, the entity type "Web View". Each entity starts
// its own webview_child (from this library's folder), gives it a frame set of the view area's
// size (a new one when the view is resized), the address of its "url" setting, a heartbeat each
// second and the station's pointer and keys while they are over or focused on the page, and
// draws the newest frame over the scene so that the page covers the view area. Console lines
// of the page go to the station's log (written out, at most 10 a second per view after a burst
// of 50); the page's cursor is shown over it; Ctrl+=, Ctrl+- and Ctrl+0 zoom the focused page
// (its scale is logged). Each view's child keeps its cache and cookies in a data folder of its
// own and holds its page's web process to the view's "memory_limit_mb" (2048 MiB by default).
// A page whose process ended or stopped answering, and a child that ended (it is started
// again), are logged and shown in a band over the view and in the panel until they are back.
// What a page asked for that the child answered itself (printing, its dialogs, the colour
// chooser) is logged once per kind and page, with the count of repeats once the page
// is left. Pages of the "trusted_origins" setting get
// the layout client, whose named user messages reach the plug-ins subscribed to their names
// (and what plug-ins send to the web view reaches every page). When the entity goes the child
// is told to quit and reaped.
//
// Every callback runs on the host's render thread inside the SDK's guard.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugin_sdk/webview_user_message.h"
#include "plugins/webview/ipc_message/child_environment.h"
#include "plugins/webview/ipc_message/page_request_line.h"
#include "plugins/webview/ipc_message/view_data_folder.h"
#include "plugins/webview/plugin/child_link.h"
#include "plugins/webview/plugin/console_log.h"
#include "plugins/webview/plugin/host_frame_set.h"
#include "plugins/webview/plugin/input_forwarding.h"
#include "plugins/webview/plugin/page_notice.h"
#include "plugins/webview/plugin/page_user_messages.h"
#include "utils/str.h"

namespace Mirn::Webview {
namespace {

constexpr const char* kUuid = "adca7440-d759-4470-a771-86c3088d34a0";
constexpr const char* kName = "Web View";
constexpr const char* kTarget = "webview";
constexpr const char* kUrlSetting = "url";
// Origins ("https://host[:port]", separated by blanks or commas) whose pages get the layout client
// and may use camera and microphone; the child takes them when it starts.
constexpr const char* kTrustedOriginsSetting = "trusted_origins";
// The page's web process limit in MiB (the engine ends a page that grows past it; it is reloaded).
constexpr const char* kMemoryLimitSetting = "memory_limit_mb";
// The notice band over the top of the view while the page or its process has failed.
constexpr float kNoticeHeight = 36, kNoticeTextHeight = 16;
constexpr float kNoticeColour[4] = {140.0f / 255, 20.0f / 255, 20.0f / 255, 1};
constexpr float kNoticeTextColour[4] = {1, 1, 1, 1};
constexpr uint32_t kFrameImage = 1;
constexpr size_t kUrlBytes = 4096;
// How long a frame that sent the page input waits for its new picture.
constexpr std::chrono::microseconds kInputAnswerWait{25000};

struct WebViewEntity {
    std::string url;
    std::unique_ptr<ChildLink> link;
    std::unique_ptr<HostFrameSet> frames;
    bool framesFailed = false;  // reported once
    InputForwarder input;
    int32_t imageWidth = 0, imageHeight = 0;  // of the uploaded frame; 0 before the first
    int32_t pageCursor = 0;
    double scale = 1.0;  // the page's zoom factor
    bool pointerInside = false;
    std::vector<char> urlField = std::vector<char>(kUrlBytes, '\0');
    std::string trustedOrigins;
    std::vector<char> originsField = std::vector<char>(kUrlBytes, '\0');
    int32_t dataSuffix = -1;  // of the view's data folder (view_data_folder.h)
    uint32_t memoryLimitMb = kDefaultMemoryLimitMb;
    ConsoleLog console;
    std::string pageNotice;  // what failed of the page, until it is shown again
    std::string childNotice;  // the child's end, until the next child shows its page
};

// What the web views alive share (render thread): made with the first, released with the last,
// so that nothing of it waits for the image's unloading to be destroyed (its inbox's end of the
// shared channel would then be released by code that is going away).
struct LiveViews {
    std::vector<WebViewEntity*> entities;
    Sdk::WebviewInbox inbox;  // what plug-ins send to the web view: to the pages of all of them
};
LiveViews* g_live = nullptr;

WebViewEntity* entity_of(void* instance) { return static_cast<WebViewEntity*>(instance); }

// The page's cursor (the browser engine's numbering) as the window's cursor shape.
int32_t window_cursor(int32_t pageCursor) {
    switch (pageCursor) {
    case 2: return 2;   // hand: pointing hand
    case 3: return 1;   // I-beam: text beam
    case 14: return 3;  // north-south resize
    case 15: return 4;  // east-west resize
    case 16: return 5;  // north-east / south-west resize
    case 17: return 6;  // north-west / south-east resize
    default: return 0;  // arrow
    }
}

void log_line(const ConsoleLine& line) { MIRN_SDK_LOG(line.level, kTarget, "%s", line.text.c_str()); }

// The limit the "memory_limit_mb" setting gives (the default for none or nonsense).
uint32_t memory_limit_of(const std::optional<std::string>& text) {
    int32_t limit = 0;
    if (!text || !parse_i32(*text, &limit) || limit <= 0) return kDefaultMemoryLimitMb;
    return std::max(static_cast<uint32_t>(limit), kLeastMemoryLimitMb);
}

// The smallest data-folder suffix no live view of this station has and no other process holds.
int32_t free_data_suffix() {
    std::vector<int32_t> taken;
    if (g_live != nullptr) {
        for (const WebViewEntity* view : g_live->entities) taken.push_back(view->dataSuffix);
    }
    return free_view_suffix(cache_home(), taken);
}

// webview_child beside this library, else beside the program (a hot-reloaded plug-in runs from a
// copy in a folder of its own).
std::string child_program() {
    const std::string besideLibrary = image_folder_of(reinterpret_cast<const void*>(&child_program)) + "webview_child";
    if (access(besideLibrary.c_str(), X_OK) == 0) return besideLibrary;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return besideLibrary;
    std::string program(exe, static_cast<size_t>(n));
    const std::string besideProgram = program.substr(0, program.rfind('/') + 1) + "webview_child";
    return access(besideProgram.c_str(), X_OK) == 0 ? besideProgram : besideLibrary;
}

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams p(record);
    Sdk::guarded(kName, "Init", p, [&] {
        auto entity = std::make_unique<WebViewEntity>();
        entity->url = p.get_setting_string(kUrlSetting).value_or("");
        std::strncpy(entity->urlField.data(), entity->url.c_str(), kUrlBytes - 1);
        ChildLink::Options options;
        options.childPath = child_program();
        const char* version = nullptr;
        if (auto fn = p.host().get_mirn_version()) version = fn();
        options.version = version != nullptr ? version : "";
        options.logTarget = kTarget;
        entity->trustedOrigins = p.get_setting_string(kTrustedOriginsSetting).value_or("");
        std::strncpy(entity->originsField.data(), entity->trustedOrigins.c_str(), kUrlBytes - 1);
        options.environment.push_back(std::string(kTrustedOriginsVariable) + "=" + entity->trustedOrigins);
        // A data folder of its own (cache and cookies): two views never share a cookie store.
        entity->dataSuffix = free_data_suffix();
        options.environment.push_back(std::string(kDataFolderSuffixVariable) + "=" +
                                      (entity->dataSuffix >= 0 ? std::to_string(entity->dataSuffix) : "none/"));
        entity->memoryLimitMb = memory_limit_of(p.get_setting_string(kMemoryLimitSetting));
        options.environment.push_back(std::string(kMemoryLimitVariable) + "=" + std::to_string(entity->memoryLimitMb));
        options.trustedOrigins = entity->trustedOrigins;
        std::string error;
        entity->link = ChildLink::New::start(options, &error);
        if (!entity->link) {
            MIRN_SDK_ERROR(kTarget, "Failed to start the web view: %s", error.c_str());
        } else {
            MIRN_SDK_INFO(kTarget, "Web view process %d started on link port %u", static_cast<int>(entity->link->childPid()),
                          static_cast<unsigned>(entity->link->linkPort()));
            if (!entity->url.empty()) entity->link->send(Navigate{entity->url});
        }
        if (g_live == nullptr) {
            g_live = new LiveViews;
            g_live->inbox = Sdk::WebviewInbox::New::create(Sdk::HostNamedData::of(*p.record()));
        }
        g_live->entities.push_back(entity.get());
        p.setInstance(entity.release());
    });
}

// Whether presses, wheel steps or keys went to the page.
bool forward_input(const Sdk::UpdateParams& p, WebViewEntity& entity, int32_t width, int32_t height) {
    const MirnPluginVec2 pointer = p.mouse_pos_px_with_offset();
    std::vector<WindowEvent> events;
    if (auto fn = p.host().window_events()) {
        int32_t count = 0;
        if (fn(nullptr, &count) && count > 0) {
            events.resize(static_cast<size_t>(count));
            if (!fn(events.data(), &count)) count = 0;
            events.resize(static_cast<size_t>(std::max<int32_t>(0, std::min<int32_t>(count, static_cast<int32_t>(events.size())))));
        }
    }
    ForwardedInput input = entity.input.frame(width, height, pointer.x, pointer.y, events);
    if (input.focus) entity.link->send(Focused{*input.focus});
    if (input.pointer) entity.link->send(*input.pointer);
    const bool sent = !input.events.empty() || !input.zoom.empty();
    if (!input.events.empty()) entity.link->send(Events{std::move(input.events)});
    for (WebviewCommand& zoom : input.zoom) entity.link->send(std::move(zoom));
    entity.pointerInside = pointer.x >= 0 && pointer.y >= 0 && pointer.x < width && pointer.y < height;
    return sent;
}

void take_replies(const Sdk::UpdateParams& p, WebViewEntity& entity) {
    const auto now = std::chrono::steady_clock::now();
    for (const WebviewReply& reply : entity.link->takeReplies()) {
        if (const auto* line = std::get_if<Log>(&reply)) {
            if (std::optional<ConsoleLine> out = entity.console.line(*line, now)) log_line(*out);
        }
        if (const auto* state = std::get_if<PageState>(&reply)) {
            const PageReport report = page_report_of(*state, entity.memoryLimitMb);
            MIRN_SDK_LOG(report.level, kTarget, "%s", report.logLine.c_str());
            entity.pageNotice = report.notice;
        }
        if (const auto* request = std::get_if<PageRequest>(&reply)) {
            // The page chooses how often it changes origin: under its console's allowance.
            if (std::optional<ConsoleLine> out = entity.console.pageLine({Sdk::LogLevel::Info, page_request_line(*request)}, now)) {
                log_line(*out);
            }
        }
        if (const auto* cursor = std::get_if<SetMouseCursor>(&reply)) entity.pageCursor = cursor->value;
        if (const auto* scale = std::get_if<CurrentScale>(&reply)) {
            if (scale->value != entity.scale) MIRN_SDK_INFO(kTarget, "Web view scale %g", scale->value);
            entity.scale = scale->value;
        }
    }
    if (std::optional<ConsoleLine> dropped = entity.console.summary(now)) log_line(*dropped);
    if (entity.pointerInside) {
        if (auto fn = p.host().set_mouse_cursor()) fn(window_cursor(entity.pageCursor));
    }
}

// What failed, for the band over the view and the panel: the child's end until the next child
// has painted its page, else the page's last failure; empty when all is well.
std::string notice_of(WebViewEntity& entity) {
    const ChildLink::Status status = entity.link->status();
    if (status.restarting) {
        entity.childNotice = child_ended_notice(status.lastEnd);
        entity.pageNotice.clear();  // that page is gone with its child
    }
    return !entity.childNotice.empty() ? entity.childNotice : entity.pageNotice;
}

// A band over the top of the view with the notice in it (view pixels, y up from the bottom).
void draw_notice(const Sdk::UpdateParams& p, const std::string& notice, int32_t width, int32_t height) {
    const auto host = p.host();
    host.im_draw_push_screen_space()();
    host.im_draw_set_depth_test()(0);
    const MirnPluginVec3 centre{static_cast<float>(width) / 2, static_cast<float>(height) - kNoticeHeight / 2, 0};
    host.im_draw_add_rectangle()(&centre, MirnPluginVec2{static_cast<float>(width), kNoticeHeight}, kNoticeColour);
    const MirnPluginVec3 at{12, static_cast<float>(height) - kNoticeHeight + (kNoticeHeight - kNoticeTextHeight) / 2, 0};
    const MirnPluginVec3 up{0, kNoticeTextHeight, 0}, right{1, 0, 0};
    host.im_draw_add_text_3d()(notice.c_str(), &at, &up, &right, kNoticeTextColour, 0);
    host.im_draw_set_depth_test()(1);
    host.im_draw_pop_screen_space()();
}

// Named user messages between the pages' layout clients and the other plug-ins: a page's
// message goes to every instance subscribed to its name; what plug-ins send to the web view
// goes to every page.
void bridge_user_messages(const Sdk::UpdateParams& p, WebViewEntity& entity) {
    const Sdk::HostNamedData host = Sdk::HostNamedData::of(*p.record());
    for (const std::string& text : entity.link->pageScript().takeMessages()) {
        // Position updates and box data are for the layout, not for plug-ins.
        if (std::optional<Sdk::WebviewUserMessage> message = user_message_of_page_text(text)) {
            Sdk::deliver_webview_user_message_to_subscribers(host, *message);
        }
    }
    if (g_live == nullptr) return;
    while (std::optional<Sdk::WebviewMessageRecord> message = g_live->inbox.receive()) {
        const std::string text = page_text_of_user_message(*message);
        for (WebViewEntity* view : g_live->entities) {
            if (view->link) view->link->pageScript().broadcast(text);
        }
    }
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams p(record);
    Sdk::guarded(kName, "Update", p, [&] {
        WebViewEntity* entity = entity_of(p.instance());
        if (entity == nullptr || !entity->link) return;
        const Sdk::ViewportInfo view = p.viewport_info();
        if (view.width <= 0 || view.height <= 0) return;

        // A frame set of the view area's size; the child takes the new one with the next Setup.
        if (!entity->frames || entity->frames->width() != view.width || entity->frames->height() != view.height) {
            std::string error;
            std::unique_ptr<HostFrameSet> frames = HostFrameSet::New::create(view.width, view.height, &error);
            if (frames) {
                entity->frames = std::move(frames);
                entity->link->send(entity->frames->setup());
                entity->framesFailed = false;
            } else if (!entity->framesFailed) {
                entity->framesFailed = true;
                MIRN_SDK_ERROR(kTarget, "Failed to make the web view's frames: %s", error.c_str());
            }
        }

        const bool answerAwaited = forward_input(p, *entity, view.width, view.height);
        take_replies(p, *entity);
        bridge_user_messages(p, *entity);

        // Straight from the shared image (rows bottom-up: in the pixel space it is drawn in, y
        // up, that is upright), drawn pixel for pixel: no copy of ours, no smaller levels. The
        // child's view keeps WebKit's opaque white background (it never sets another, and a
        // page's own transparent background shows that white), so every pixel is opaque: the
        // host draws the page unblended, and a page that fills the view hides the sky behind
        // it instead of being drawn over it.
        if (auto upload = p.host().plugin_upload_image_ex(); upload && entity->frames) {
            HostFrameSet& frames = *entity->frames;
            // A press or a key usually changes the page within a few milliseconds of the child's
            // time; waiting that long for its picture shows it in this frame instead of a whole
            // station frame later. A page that does not change costs the bound once per input.
            if (answerAwaited) frames.waitForNew(kInputAnswerWait);
            const bool painted = frames.readNewest([&](const uint8_t* rgba, size_t bytes) {
                const MirnPluginImage image{frames.width(), frames.height(), rgba, static_cast<int32_t>(bytes), 0};
                MirnPluginImageOptions options{};
                options.single_level = 1;
                options.opaque = 1;
                upload(kFrameImage, &image, &options);
                entity->imageWidth = image.width;
                entity->imageHeight = image.height;
            });
            // The next child's page is there: the band of its predecessor's end goes.
            if (painted && !entity->childNotice.empty()) {
                const ChildLink::Status status = entity->link->status();
                if (status.connected && !status.restarting) entity->childNotice.clear();
            }
        }
        if (entity->imageWidth > 0) {
            // Pixel space of the view: (0, 0) is its bottom-left corner; the page covers the view.
            const auto host = p.host();
            host.im_draw_push_screen_space()();
            host.im_draw_set_depth_test()(0);
            const MirnPluginVec3 centre{static_cast<float>(entity->imageWidth) / 2.0f,
                                        static_cast<float>(view.height) - static_cast<float>(entity->imageHeight) / 2.0f, 0};
            host.im_draw_add_image()(&centre,
                                     MirnPluginVec2{static_cast<float>(entity->imageWidth),
                                                    static_cast<float>(entity->imageHeight)},
                                     kFrameImage);
            host.im_draw_set_depth_test()(1);
            host.im_draw_pop_screen_space()();
        }
        const std::string notice = notice_of(*entity);
        if (!notice.empty()) draw_notice(p, notice, view.width, view.height);
    });
}

void gui(MirnPluginGuiParams* record) {
    const Sdk::GuiParams p(record);
    Sdk::guarded(kName, "Gui", p, [&] {
        WebViewEntity* entity = entity_of(p.instance());
        if (entity == nullptr) return;
        if (!entity->link) {
            p.label("The web view's process could not be started (see the log).");
            return;
        }
        if (record->gui.input_text != nullptr) {
            record->gui.input_text("URL", entity->urlField.data(), static_cast<int32_t>(kUrlBytes));
        }
        if (p.button("Load")) {
            entity->url = entity->urlField.data();
            p.set_setting_string(kUrlSetting, entity->url);
            entity->link->send(Navigate{entity->url});
        }
        if (p.button("Reload")) entity->link->send(Refresh{});
        p.label(entity->link->connected() ? "Connected" : "Connecting...");
        const std::string notice = notice_of(*entity);
        if (!notice.empty()) p.label(notice.c_str());
        if (record->gui.input_text != nullptr) {
            record->gui.input_text("Trusted origins", entity->originsField.data(), static_cast<int32_t>(kUrlBytes));
        }
        if (p.button("Save origins")) {
            entity->trustedOrigins = entity->originsField.data();
            p.set_setting_string(kTrustedOriginsSetting, entity->trustedOrigins);
        }
        p.label("Trusted origins apply when the web view starts again (project reload).");
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams p(record);
    Sdk::guarded(kName, "Shutdown", p, [&] {
        WebViewEntity* entity = entity_of(p.instance());
        if (entity == nullptr) return;
        if (g_live != nullptr) {
            std::erase(g_live->entities, entity);
            if (g_live->entities.empty()) {
                delete g_live;
                g_live = nullptr;
            }
        }
        if (entity->link) entity->link->stop();  // Quit, and the child reaped
        delete entity;
        p.setInstance(nullptr);
    });
}

}  // namespace
}  // namespace Mirn::Webview

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    Mirn::Sdk::PluginCallbacks callbacks;
    callbacks.init = &Mirn::Webview::init;
    callbacks.shutdown = &Mirn::Webview::shutdown;
    callbacks.update = &Mirn::Webview::update;
    callbacks.gui = &Mirn::Webview::gui;
    Mirn::Sdk::register_one_entity(api, globals, Mirn::Webview::kTarget, Mirn::Webview::kUuid, Mirn::Webview::kName,
                                   callbacks, false);
}

}  // extern "C"
