#include "plugins/webview/webkit_engine/webkit_engine.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/environment.h"
#include "plugins/webview/child_process/page_events.h"
#include "plugins/webview/child_process/page_request_tally.h"
#include "plugins/webview/child_process/pop_up_gate.h"
#include "plugins/webview/ipc_message/page_request_line.h"
#include "plugins/webview/webkit_engine/certificate_fetch.h"
#include "plugins/webview/webkit_engine/key_values.h"
#include "plugins/webview/webkit_engine/option_menu.h"
#include "plugins/webview/webkit_engine/page_console.h"
#include "plugins/webview/webkit_engine/page_process.h"
#include "plugins/webview/webkit_engine/page_shims.h"
#include "plugins/webview/webkit_extension/console_message.h"
#include "utils/window_utils.h"

namespace Mirn::Webview {
namespace {

// Engine steps per loop pass at most: enough to drain a burst of damage and network events,
// few enough that the loop keeps taking input.
constexpr int kIterationsPerStep = 64;

bool starts_with_no_case(const char* text, const char* prefix) {
    return text != nullptr && g_ascii_strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool is_web_address(const char* address) {
    return starts_with_no_case(address, "http://") || starts_with_no_case(address, "https://");
}

bool is_localhost(const char* host) {
    return host != nullptr && (std::strcmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0 ||
                               std::strcmp(host, "[::1]") == 0 || std::strcmp(host, "::1") == 0);
}

// A server of this machine: its host, and the host with its port, which tells two servers of one
// host apart (each has a certificate of its own, and the certificate fetch asks the port).
struct LocalServer {
    std::string host;
    std::string hostAndPort;
    bool empty() const { return host.empty(); }
};

// The server of `uri` when it is this machine (and, with `httpsOnly`, the scheme https); else empty.
LocalServer local_server_of(const char* uri, bool httpsOnly) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return {};
    LocalServer server;
    const char* scheme = g_uri_get_scheme(parsed);
    const bool https = g_ascii_strcasecmp(scheme, "https") == 0;
    if (is_localhost(g_uri_get_host(parsed)) && (!httpsOnly || https)) {
        server.host = g_uri_get_host(parsed);
        const int port = g_uri_get_port(parsed);
        server.hostAndPort = server.host + ":" + std::to_string(port > 0 ? port : https ? 443 : 80);
    }
    g_uri_unref(parsed);
    return server;
}

uint32_t gdk_state_of(uint32_t flags) {
    uint32_t state = 0;
    if (flags & EventFlags::ShiftDown) state |= GDK_SHIFT_MASK;
    if (flags & EventFlags::ControlDown) state |= GDK_CONTROL_MASK;
    if (flags & EventFlags::AltDown) state |= GDK_MOD1_MASK;
    if (flags & EventFlags::CommandDown) state |= GDK_SUPER_MASK | GDK_MOD4_MASK;
    if (flags & EventFlags::CapsLockOn) state |= GDK_LOCK_MASK;
    if (flags & EventFlags::NumLockOn) state |= GDK_MOD2_MASK;
    if (flags & EventFlags::LeftMouseButton) state |= GDK_BUTTON1_MASK;
    if (flags & EventFlags::MiddleMouseButton) state |= GDK_BUTTON2_MASK;
    if (flags & EventFlags::RightMouseButton) state |= GDK_BUTTON3_MASK;
    return state;
}

guint32 event_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

void disable_feature(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), identifier) != 0) continue;
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
        found = true;
    }
    webkit_feature_list_unref(features);
    if (!found) std::fprintf(stderr, "The browser engine has no feature %s to switch off\n", identifier);
}

// How often one navigation is loaded again after the advance connection cut it off.
constexpr int32_t kCutOffLoadRetries = 2;

// The page shown in place of one that is not loaded, its reason in a paragraph after this.
constexpr const char* kFailedPageHead =
    "<html><head><meta charset=\"utf-8\"><title>Not loaded</title></head>"
    "<body style=\"margin: 0; padding: 24px; background: rgb(40, 40, 48); color: rgb(230, 230, 230); "
    "font: 18px sans-serif\"><p>";

}  // namespace

struct WebKitEngine::Impl {
    Bridge& bridge;
    WebKitOptions options;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    PaintTarget* target = nullptr;
    int32_t width = 0, height = 0;  // of the window
    bool dirty = true;
    int zoomSteps = 0;
    std::string requestedAddress;  // the last address the plug-in asked for
    std::vector<std::pair<GdkCursor*, int32_t>> cursors;
    GdkCursor* lastCursor = nullptr;
    int32_t lastCursorNumber = -1;
    OptionMenuPopup popup;
    WebKitOptionMenu* menu = nullptr;
    std::vector<uint8_t> pixels;
    cairo_surface_t* canvas = nullptr;  // what the view draws into, of the window's size
    std::unique_ptr<PageProcess> pageProcess;
    PopUpGate popUps;
    std::string refusingPage;  // the page whose pop-ups were refused last
    PageRequestTally pageRequests;
    // The station asked to leave the page (its navigation, reload, history step or the view's
    // close) and the next load has not started yet: the page's question before leaving is
    // answered Leave, not Stay, or any page could hold the view on itself.
    bool stationLeaving = false;
    // Loads of the current navigation that the engine's advance connection cut off (onLoadFailed).
    int32_t cutOffLoads = 0;
    CertificateFetch certificateFetch;  // before a page of this machine is loaded again
    // The servers of this machine (host and port) whose certificate was accepted for the current
    // navigation: a server that presents another one after that gets no second acceptance (one
    // that makes a new certificate for each connection would have the view accept and load again
    // forever). Two servers of one host, a redirect from one to the other, are two acceptances.
    std::set<std::string> acceptedServers;
    // Keys: a text key's press waits for its character; the key values pressed and not released.
    struct PendingKey {
        int32_t virtualKey;
        uint32_t state;
    };
    std::optional<PendingKey> pendingKey;
    std::vector<std::pair<int32_t, uint32_t>> heldKeys;  // virtual key, key value

    Impl(Bridge& b, const WebKitOptions& o) : bridge(b), options(o) {}
    ~Impl();

    GdkWindow* viewWindow() const { return view != nullptr ? gtk_widget_get_window(GTK_WIDGET(view)) : nullptr; }
    void fitToTarget();
    void paintView();
    void readCursor();
    void dispatch(GdkEvent* event) {
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    GdkEvent* pointerEvent(GdkEventType type, const BrowserMouseEvent& at);
    void sendKeyValue(GdkEventType type, uint32_t keyValue, uint32_t state, const char* text);
    void pressKey(int32_t virtualKey, uint32_t keyValue, uint32_t state, const char* text);
    void releaseKey(int32_t virtualKey, uint32_t keyValue, uint32_t state);
    void pressPendingKey();
    void closeMenu();
    void leaveForStation() {
        stationLeaving = true;
        certificateFetch.cancel();  // a load again that the station's own navigation replaces
        acceptedServers.clear();
    }
    void acceptCertificate(GTlsCertificate* certificate, const LocalServer& server) {
        std::fprintf(stderr, "Accepted the certificate of %s on this machine\n", server.hostAndPort.c_str());
        // The engine keeps each host's accepted certificates as a set: one per server of it.
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, server.host.c_str());
        acceptedServers.insert(server.hostAndPort);
    }
    // Loads `uri` again once the certificate of `host` (this machine) is accepted: fetched over a
    // connection of our own straight to the server, never the one the engine's connection met,
    // which a proxy may have taken anywhere. Without a certificate (none came, or an authority
    // vouches for it) the page is loaded again all the same, unless one is `needed`: then it fails.
    void loadAgainWithCertificateOf(const std::string& uri, const LocalServer& server, bool needed);
    // The view shows `reason` in place of `uri`, which is not loaded; the reason goes to
    // standard error too.
    void failPage(const std::string& uri, const std::string& reason);
    void showMenu(WebKitOptionMenu* menu, const GdkRectangle& rect);
    // A new window the page asked for: its web address to the desktop's browser, if the gate
    // lets it through.
    void openPopUp(const char* uri);
    // A request the view answered itself, told as the tally says (standard error, the station).
    void pageAsked(const PageRequestKind& kind);
    void tell(const std::vector<PageRequest>& requests);

    // Signals.
    static gboolean onDamage(GtkWidget*, GdkEvent*, Impl* self) {
        self->dirty = true;
        return FALSE;
    }
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Impl* self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, Impl* self);
    static gboolean onPermission(WebKitWebView* view, WebKitPermissionRequest* request, Impl* self);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, Impl*) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    // The engine's own answers to these are windows of this process's over the station (the
    // print dialog, the colour chooser) or a dialog nobody at the station sees while the page's
    // script waits for it: each is answered here, at once.
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, Impl* self);
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, Impl* self) {
        self->pageAsked(PrintDialog{});
        return TRUE;
    }
    static gboolean onColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, Impl* self) {
        webkit_color_chooser_request_cancel(request);
        self->pageAsked(ColorChooser{});
        return TRUE;
    }
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self);
    // The engine's menu for a right click is a pop-up window of its own on the station's screen,
    // away from the view.
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, Impl*) {
        return TRUE;
    }
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, const gchar* uri, GError* error, Impl* self);
    static gboolean onTlsErrors(WebKitWebView* view, const gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags, Impl* self);
    static void onDownload(WebKitWebContext*, WebKitDownload* download, Impl*) {
        std::fprintf(stderr, "A download from the page was refused\n");
        webkit_download_cancel(download);
    }
    static gboolean onShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* rect, Impl* self) {
        self->showMenu(menu, *rect);
        return TRUE;
    }
    static void onMenuClose(WebKitOptionMenu*, Impl* self) { self->closeMenu(); }
};

WebKitEngine::Impl::~Impl() {
    certificateFetch.cancel();  // its completion comes in the loop passes below
    closeMenu();
    pageProcess.reset();  // its signals go before the view
    if (canvas != nullptr) cairo_surface_destroy(canvas);
    if (window != nullptr) gtk_widget_destroy(window);  // the view with it
    if (content != nullptr) g_object_unref(content);
    if (context != nullptr) g_object_unref(context);
    // Let the engine's processes see their connections close.
    for (int i = 0; i < kIterationsPerStep && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

gboolean WebKitEngine::Impl::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, Impl* self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            // What the view cannot show would become a download: refused.
            std::fprintf(stderr, "A download from the page was refused\n");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        self->openPopUp(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (starts_with_no_case(uri, "file:")) {
        const char* current = webkit_web_view_get_uri(view);
        const bool fromFilePage = starts_with_no_case(current, "file:");
        if (!fromFilePage && self->requestedAddress != uri) {
            std::fprintf(stderr, "The page's navigation to %s was refused\n", uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* WebKitEngine::Impl::onCreate(WebKitWebView*, WebKitNavigationAction* action, Impl* self) {
    self->openPopUp(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;  // no pop-up view
}

void WebKitEngine::Impl::openPopUp(const char* uri) {
    if (!is_web_address(uri)) return;  // nothing else is ever opened
    // The engine lets a page that handles one click ask for any number of windows: each would
    // be a program started and a window over the operator's screen.
    if (popUps.admit(child_process::now_nanos())) {
        shell_open(uri);
        return;
    }
    const char* page = webkit_web_view_get_uri(view);
    refusingPage = page != nullptr ? page : "";
}

gboolean WebKitEngine::Impl::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, Impl* self) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: self->pageAsked(AlertDialog{}); break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        self->pageAsked(ConfirmDialog{});
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: self->pageAsked(PromptDialog{}); break;  // no text set: the page gets null
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // Confirmed leaves the page.
        webkit_script_dialog_confirm_set_confirmed(dialog, self->stationLeaving ? TRUE : FALSE);
        if (!self->stationLeaving) self->pageAsked(BeforeUnloadDialog{});
        break;
    }
    return TRUE;  // answered when this returns
}

void WebKitEngine::Impl::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Impl* self) {
    // A load starts once the page before has been asked whether it may be left.
    if (event == WEBKIT_LOAD_STARTED) self->stationLeaving = false;
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->cutOffLoads = 0;
        self->acceptedServers.clear();
        const char* uri = webkit_web_view_get_uri(view);
        self->tell(self->pageRequests.shown(uri != nullptr ? uri : ""));
    }
}

void WebKitEngine::Impl::pageAsked(const PageRequestKind& kind) {
    const char* uri = webkit_web_view_get_uri(view);
    tell(pageRequests.asked(kind, uri != nullptr ? uri : ""));
}

void WebKitEngine::Impl::tell(const std::vector<PageRequest>& requests) {
    for (const PageRequest& request : requests) {
        std::fprintf(stderr, "%s\n", page_request_line(request).c_str());
        bridge.sendPageRequest(request);
    }
    if (!requests.empty()) std::fflush(stderr);
}

gboolean WebKitEngine::Impl::onPermission(WebKitWebView* view, WebKitPermissionRequest* request, Impl* self) {
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && uri != nullptr &&
        child_process::is_trusted_address(uri, self->options.trustedOrigins)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// Before a page's load the engine opens a connection to its host in advance, and libsoup hands
// that connection to the page's request while it is still being opened. When the advance
// connection gives up on its own (after 10 s, or at a certificate it was not told to accept yet,
// which a busy machine brings within reach) it cancels the request with it: the page fails with
// the system's "Operation was cancelled" without its server having been asked anything, and no
// certificate question comes. Loaded again, the request opens a connection of its own. Only that
// error is taken so, and a few times a navigation: the engine's own cancellations are another
// error, and a host that always stalls ends as a failed load.
//
// A page of this machine is loaded again only once its certificate is accepted: the load again
// opens an advance connection too, and one that stopped at the certificate would cut it off the
// same way (on a busy machine two loads again in a row were).
gboolean WebKitEngine::Impl::onLoadFailed(WebKitWebView* view, WebKitLoadEvent, const gchar* uri, GError* error, Impl* self) {
    if (uri == nullptr || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        self->cutOffLoads >= kCutOffLoadRetries) {
        return FALSE;
    }
    ++self->cutOffLoads;
    std::fprintf(stderr, "The load of %s was cut off by the engine's advance connection; it is loaded again\n", uri);
    std::fflush(stderr);
    self->stationLeaving = true;  // the page before was asked once already
    const LocalServer server = local_server_of(uri, true);
    if (server.empty() || self->acceptedServers.count(server.hostAndPort) != 0) {
        webkit_web_view_load_uri(view, uri);
        return TRUE;
    }
    self->loadAgainWithCertificateOf(uri, server, false);
    return TRUE;
}

// The certificate the engine's connection met is not taken: that connection may have gone
// through a proxy of the environment (the engine is told to reach this machine directly, but a
// desktop's proxy settings may still say otherwise), and then the certificate is whatever the
// proxy's far end presented. The one accepted comes from a connection of our own that went
// straight to a loopback address. A second question for the same host in the same navigation
// means the engine's connections meet another certificate than that one: the load fails.
gboolean WebKitEngine::Impl::onTlsErrors(WebKitWebView*, const gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                        Impl* self) {
    const LocalServer server = local_server_of(uri, false);
    if (server.empty()) return FALSE;
    if (self->acceptedServers.count(server.hostAndPort) != 0) {
        self->failPage(uri, "The server at " + server.hostAndPort +
                                " presented another certificate than the one accepted for it a moment ago, so the "
                                "page is not loaded");
        return TRUE;
    }
    self->loadAgainWithCertificateOf(uri, server, true);
    return TRUE;
}

void WebKitEngine::Impl::loadAgainWithCertificateOf(const std::string& uri, const LocalServer& server, bool needed) {
    certificateFetch.start(uri, [this, uri, server, needed](GTlsCertificate* certificate) {
        if (certificate != nullptr) {
            acceptCertificate(certificate, server);
        } else if (needed) {
            failPage(uri, "The certificate of " + server.hostAndPort +
                              " could not be fetched over a connection straight to this machine, so the page is not "
                              "loaded");
            return;
        }
        stationLeaving = true;  // the page before was asked once already
        webkit_web_view_load_uri(view, uri.c_str());
    });
}

void WebKitEngine::Impl::failPage(const std::string& uri, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", reason.c_str(), uri.c_str());
    std::fflush(stderr);
    gchar* text = g_markup_escape_text(reason.c_str(), -1);
    const std::string html = std::string(kFailedPageHead) + text + "</p></body></html>";
    g_free(text);
    webkit_web_view_load_alternate_html(view, html.c_str(), uri.c_str(), nullptr);
}

void WebKitEngine::Impl::fitToTarget() {
    if (target == nullptr) return;
    const ViewRect rect = target->viewRect();
    const int32_t w = std::max(rect.width, 1), h = std::max(rect.height, 1);
    if (w == width && h == height) return;
    width = w;
    height = h;
    gtk_widget_set_size_request(GTK_WIDGET(view), w, h);
    gtk_window_resize(GTK_WINDOW(window), w, h);
    dirty = true;
}

void WebKitEngine::Impl::paintView() {
    // The view draws itself into memory of ours: the off-screen window's own surface lives on
    // the X server, and reading it back would cost a round trip of the whole frame.
    if (canvas == nullptr || cairo_image_surface_get_width(canvas) != width || cairo_image_surface_get_height(canvas) != height) {
        if (canvas != nullptr) cairo_surface_destroy(canvas);
        canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) return;
    cairo_t* cr = cairo_create(canvas);
    gtk_widget_draw(GTK_WIDGET(view), cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    dirty = false;
    const int32_t stride = cairo_image_surface_get_stride(canvas);
    const uint8_t* data = cairo_image_surface_get_data(canvas);
    if (stride == width * 4) {
        target->paint(PaintElement::View, data, width, height);
        return;
    }
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width * 4, data + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(width) * 4);
    }
    target->paint(PaintElement::View, pixels.data(), width, height);
}

void WebKitEngine::Impl::readCursor() {
    GdkWindow* w = viewWindow();
    if (w == nullptr) return;
    GdkCursor* cursor = gdk_window_get_cursor(w);
    if (cursor == lastCursor && lastCursorNumber >= 0) return;
    lastCursor = cursor;
    int32_t number = 0;
    for (const auto& [known, n] : cursors) {
        if (known == cursor) {
            number = n;
            break;
        }
    }
    if (number != lastCursorNumber) {
        lastCursorNumber = number;
        bridge.setMouseCursor(number);
    }
}

namespace {

// The fields that pointer events of every kind share.
template <class PointerEvent>
void place_pointer_event(PointerEvent& e, GdkWindow* window, const BrowserMouseEvent& at) {
    e.window = GDK_WINDOW(g_object_ref(window));
    e.send_event = TRUE;
    e.time = event_time();
    e.x = e.x_root = at.x;
    e.y = e.y_root = at.y;
    e.state = gdk_state_of(at.modifiers);
}

}  // namespace

GdkEvent* WebKitEngine::Impl::pointerEvent(GdkEventType type, const BrowserMouseEvent& at) {
    GdkEvent* event = gdk_event_new(type);
    GdkWindow* w = viewWindow();
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(w));
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    switch (type) {
    case GDK_MOTION_NOTIFY: place_pointer_event(event->motion, w, at); break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: place_pointer_event(event->button, w, at); break;
    case GDK_SCROLL: place_pointer_event(event->scroll, w, at); break;
    default: break;
    }
    return event;
}

void WebKitEngine::Impl::sendKeyValue(GdkEventType type, uint32_t keyValue, uint32_t state, const char* text) {
    GdkWindow* w = viewWindow();
    if (w == nullptr) return;
    GdkDisplay* display = gdk_window_get_display(w);
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(w));
    event->key.send_event = TRUE;
    event->key.time = event_time();
    event->key.state = state;
    event->key.keyval = keyValue;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyValue, &keys, &n) && n > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    const std::string typed = text != nullptr ? text : "";
    event->key.string = g_strdup(typed.c_str());
    event->key.length = static_cast<gint>(typed.size());
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    dispatch(event);
}

void WebKitEngine::Impl::showMenu(WebKitOptionMenu* shown, const GdkRectangle& rect) {
    closeMenu();
    menu = WEBKIT_OPTION_MENU(g_object_ref(shown));
    g_signal_connect(menu, "close", G_CALLBACK(onMenuClose), this);
    std::vector<OptionMenuItem> items;
    const guint n = webkit_option_menu_get_n_items(menu);
    for (guint i = 0; i < n; ++i) {
        WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
        const char* label = webkit_option_menu_item_get_label(item);
        items.push_back(OptionMenuItem{label != nullptr ? label : "", webkit_option_menu_item_is_selected(item) != FALSE,
                                       webkit_option_menu_item_is_enabled(item) != FALSE,
                                       webkit_option_menu_item_is_group_label(item) != FALSE});
    }
    popup.draw(items, rect.x, rect.y + rect.height, rect.width);
    if (target == nullptr) return;
    target->popupSize(ViewRect{popup.x(), popup.y(), popup.width(), popup.height()});
    target->popupShow(true);
    target->paint(PaintElement::Popup, popup.pixels(), popup.width(), popup.height());
    dirty = true;
}

void WebKitEngine::Impl::closeMenu() {
    if (menu == nullptr) return;
    WebKitOptionMenu* closing = menu;
    menu = nullptr;
    g_signal_handlers_disconnect_by_data(closing, this);
    webkit_option_menu_close(closing);
    g_object_unref(closing);
    if (target != nullptr) target->popupShow(false);
    dirty = true;
}

WebKitEngine::WebKitEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebKitEngine::~WebKitEngine() = default;

std::unique_ptr<WebKitEngine> WebKitEngine::New::create(Bridge& bridge, const WebKitOptions& options) {
    // The engine's inspector servers open sockets when these are set: this process listens on none.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    // Pages of this machine are reached straight, whatever proxy the environment names: through
    // a proxy, "this machine" would be wherever the proxy connects. The engine's network process
    // inherits the list.
    const char* noProxy = g_getenv("no_proxy") != nullptr ? g_getenv("no_proxy") : g_getenv("NO_PROXY");
    const std::string direct = child_process::no_proxy_with_this_machine(noProxy != nullptr ? noProxy : "");
    g_setenv("no_proxy", direct.c_str(), TRUE);
    g_setenv("NO_PROXY", direct.c_str(), TRUE);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Failed to initialize the browser engine: no display\n");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(bridge, options);
    // The page's web process and the network process are held to the view's limit; the network
    // process takes the settings given before its data manager is made.
    WebKitMemoryPressureSettings* memory = page_memory_settings(options.memoryLimitMb);
    webkit_website_data_manager_set_memory_pressure_settings(memory);
    WebKitWebsiteDataManager* data = nullptr;
    if (!options.dataFolder.empty()) {
        const std::string cache = options.dataFolder + "/cache", kept = options.dataFolder + "/data";
        data = webkit_website_data_manager_new("base-cache-directory", cache.c_str(), "base-data-directory", kept.c_str(),
                                               nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    impl->context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    // The console extension, alone in its folder (the engine loads every module there).
    const std::string extension = options.extensionFolder + "/" + kConsoleExtensionFile;
    if (!options.extensionFolder.empty() && g_file_test(extension.c_str(), G_FILE_TEST_IS_REGULAR)) {
        webkit_web_context_set_web_extensions_directory(impl->context, options.extensionFolder.c_str());
    } else {
        std::fprintf(stderr, "No console extension at %s: the page's console is not reported\n", extension.c_str());
    }
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
    if (!options.dataFolder.empty()) {
        const std::string file = options.dataFolder + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    g_object_unref(data);
    webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    g_signal_connect(impl->context, "download-started", G_CALLBACK(Impl::onDownload), impl.get());

    impl->content = webkit_user_content_manager_new();
    add_page_shims(impl->content, options.trustedOrigins, options.layoutClientScript);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);  // asked for per origin (permission-request)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // No full screen: a page's requestFullscreen() fails in the page. Answering the engine's
    // "enter-fullscreen" with a refusal instead leaves the page believing it is full screen, and
    // the engine ends this process (SIGSEGV) at the operator's next click on it.
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    // A <datalist>'s suggestions would be a pop-up window of the engine's on the station's
    // screen, away from the view: without the element a field with a list is a plain field.
    disable_feature(settings, "DataListElement");

    impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                              "user-content-manager", impl->content, "settings", settings, nullptr));
    g_object_unref(settings);
    Impl* raw = impl.get();
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), raw);
    g_signal_connect(impl->view, "create", G_CALLBACK(Impl::onCreate), raw);
    g_signal_connect(impl->view, "permission-request", G_CALLBACK(Impl::onPermission), raw);
    g_signal_connect(impl->view, "run-file-chooser", G_CALLBACK(Impl::onFileChooser), raw);
    g_signal_connect(impl->view, "script-dialog", G_CALLBACK(Impl::onScriptDialog), raw);
    g_signal_connect(impl->view, "print", G_CALLBACK(Impl::onPrint), raw);
    g_signal_connect(impl->view, "run-color-chooser", G_CALLBACK(Impl::onColorChooser), raw);
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), raw);
    g_signal_connect(impl->view, "context-menu", G_CALLBACK(Impl::onContextMenu), raw);
    g_signal_connect(impl->view, "load-failed", G_CALLBACK(Impl::onLoadFailed), raw);
    g_signal_connect(impl->view, "load-failed-with-tls-errors", G_CALLBACK(Impl::onTlsErrors), raw);
    g_signal_connect(impl->view, "show-option-menu", G_CALLBACK(Impl::onShowOptionMenu), raw);
    forward_console_messages(impl->view, bridge);
    impl->pageProcess = std::make_unique<PageProcess>(bridge, impl->view, options.memoryLimitMb);

    impl->window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    g_signal_connect(impl->window, "damage-event", G_CALLBACK(Impl::onDamage), raw);

    int32_t count = 0;
    const NamedCursor* named = named_cursors(&count);
    GdkDisplay* display = gdk_display_get_default();
    for (int32_t i = 0; i < count; ++i) {
        const std::string name(named[i].name);
        // Named cursors are cached by the display: the view's window holds the same object.
        GdkCursor* cursor = gdk_cursor_new_from_name(display, name.c_str());
        if (cursor != nullptr) impl->cursors.emplace_back(cursor, named[i].number);
    }
    return std::unique_ptr<WebKitEngine>(new WebKitEngine(std::move(impl)));
}

bool WebKitEngine::createBrowser(const char* address, PaintTarget& target) {
    impl_->target = &target;
    impl_->fitToTarget();
    gtk_widget_show_all(impl_->window);
    if (address != nullptr && address[0] != '\0') loadUrl(address);
    return true;
}

void WebKitEngine::closeBrowser() {
    impl_->closeMenu();
    impl_->tell(impl_->pageRequests.finish());
    impl_->leaveForStation();
    impl_->pageProcess.reset();  // the view's end is no fault of the page
    if (impl_->view != nullptr) webkit_web_view_try_close(impl_->view);
    impl_->target = nullptr;
}

void WebKitEngine::doMessageLoopWork() {
    impl_->fitToTarget();
    for (int i = 0; i < kIterationsPerStep && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (impl_->target == nullptr) return;
    const int64_t now = child_process::now_nanos();
    if (impl_->pageProcess) impl_->pageProcess->step(now);
    if (std::optional<std::string> refused = impl_->popUps.refusalReport(now, impl_->refusingPage)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
    }
    impl_->readCursor();
    if (impl_->dirty) impl_->paintView();
}

void WebKitEngine::reload() {
    impl_->leaveForStation();
    webkit_web_view_reload(impl_->view);
}
void WebKitEngine::reloadIgnoreCache() {
    impl_->leaveForStation();
    webkit_web_view_reload_bypass_cache(impl_->view);
}
void WebKitEngine::goBack() {
    if (!webkit_web_view_can_go_back(impl_->view)) return;  // no load would start
    impl_->leaveForStation();
    webkit_web_view_go_back(impl_->view);
}
void WebKitEngine::goForward() {
    if (!webkit_web_view_can_go_forward(impl_->view)) return;
    impl_->leaveForStation();
    webkit_web_view_go_forward(impl_->view);
}

void WebKitEngine::loadUrl(const char* address) {
    impl_->leaveForStation();
    impl_->cutOffLoads = 0;
    impl_->requestedAddress = address != nullptr ? address : "";
    webkit_web_view_load_uri(impl_->view, impl_->requestedAddress.c_str());
}

void WebKitEngine::zoom(ZoomCommand command) {
    switch (command) {
    case ZoomCommand::In: ++impl_->zoomSteps; break;
    case ZoomCommand::Out: --impl_->zoomSteps; break;
    case ZoomCommand::Reset: impl_->zoomSteps = 0; break;
    }
    webkit_web_view_set_zoom_level(impl_->view, std::pow(1.2, impl_->zoomSteps));
}

double WebKitEngine::zoomLevel() { return std::log(webkit_web_view_get_zoom_level(impl_->view)) / std::log(1.2); }

void WebKitEngine::setFocus(bool focus) {
    GdkWindow* w = impl_->viewWindow();
    if (w == nullptr) return;
    if (focus) gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
    // To the view itself: the off-screen window's own focus handling would reach for X11 windows
    // it does not have.
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(w));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = focus ? TRUE : FALSE;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(w))));
    gtk_widget_send_focus_change(GTK_WIDGET(impl_->view), event);
    gdk_event_free(event);
}

void WebKitEngine::wasResized() { impl_->fitToTarget(); }

void WebKitEngine::invalidate(PaintElement type) {
    if (type == PaintElement::View) {
        impl_->dirty = true;
    } else if (impl_->menu != nullptr && impl_->target != nullptr) {
        impl_->target->paint(PaintElement::Popup, impl_->popup.pixels(), impl_->popup.width(), impl_->popup.height());
        impl_->dirty = true;
    }
}

void WebKitEngine::sendMouseMove(const BrowserMouseEvent& event, bool) {
    if (impl_->viewWindow() == nullptr) return;
    if (impl_->menu != nullptr && impl_->popup.itemAt(event.x, event.y) >= 0) return;  // over our own list
    impl_->dispatch(impl_->pointerEvent(GDK_MOTION_NOTIFY, event));
    impl_->readCursor();
}

void WebKitEngine::sendMouseClick(const BrowserMouseEvent& event, MouseButtonType button, bool mouseUp, int32_t) {
    if (impl_->viewWindow() == nullptr) return;
    if (impl_->menu != nullptr) {
        // A click while the list is open picks an item or closes the list, and goes no further.
        if (!mouseUp) {
            const int32_t item = impl_->popup.itemAt(event.x, event.y);
            if (item >= 0 && button == MouseButtonType::Left) {
                WebKitOptionMenu* menu = impl_->menu;
                g_object_ref(menu);
                webkit_option_menu_activate_item(menu, static_cast<guint>(item));
                impl_->closeMenu();
                g_object_unref(menu);
            } else {
                impl_->closeMenu();
            }
        }
        return;
    }
    GdkEvent* e = impl_->pointerEvent(mouseUp ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS, event);
    e->button.button = button == MouseButtonType::Left ? 1 : button == MouseButtonType::Middle ? 2 : 3;
    if (!mouseUp) impl_->popUps.operatorAction(child_process::now_nanos());
    impl_->dispatch(e);
}

void WebKitEngine::sendMouseWheel(const BrowserMouseEvent& event, int32_t deltaX, int32_t deltaY) {
    if (impl_->viewWindow() == nullptr || impl_->menu != nullptr) return;
    GdkEvent* e = impl_->pointerEvent(GDK_SCROLL, event);
    // The loop's deltas are 100 per wheel step, positive up and left; GDK's smooth deltas are
    // steps, positive down and right.
    e->scroll.direction = GDK_SCROLL_SMOOTH;
    e->scroll.delta_x = -static_cast<double>(deltaX) / 100.0;
    e->scroll.delta_y = -static_cast<double>(deltaY) / 100.0;
    gdk_event_set_source_device(e, gdk_event_get_device(e));
    impl_->dispatch(e);
}

void WebKitEngine::Impl::pressKey(int32_t virtualKey, uint32_t keyValue, uint32_t state, const char* text) {
    const auto held = std::find_if(heldKeys.begin(), heldKeys.end(), [&](const auto& k) { return k.first == virtualKey; });
    // A repeat of a held key is the same action of the operator's.
    if (held == heldKeys.end()) popUps.operatorAction(child_process::now_nanos());
    sendKeyValue(GDK_KEY_PRESS, keyValue, state, text);
    if (held != heldKeys.end()) {
        held->second = keyValue;
        return;
    }
    heldKeys.emplace_back(virtualKey, keyValue);
}

void WebKitEngine::Impl::releaseKey(int32_t virtualKey, uint32_t keyValue, uint32_t state) {
    // Released as the value it was pressed with (Shift+1 goes down and up as "!").
    for (auto it = heldKeys.begin(); it != heldKeys.end(); ++it) {
        if (it->first == virtualKey) {
            keyValue = it->second;
            heldKeys.erase(it);
            break;
        }
    }
    sendKeyValue(GDK_KEY_RELEASE, keyValue, state, nullptr);
}

void WebKitEngine::Impl::pressPendingKey() {
    if (!pendingKey) return;
    const PendingKey key = *pendingKey;
    pendingKey.reset();
    pressKey(key.virtualKey, key_value_of_virtual_key(key.virtualKey), key.state, nullptr);
}

void WebKitEngine::sendKey(const BrowserKeyEvent& event) {
    Impl& d = *impl_;
    const uint32_t state = gdk_state_of(event.modifiers);
    const bool commandHeld = (event.modifiers & (EventFlags::ControlDown | EventFlags::AltDown | EventFlags::CommandDown)) != 0;
    if (event.type == KeyEventType::Char) {
        const auto codePoint = static_cast<uint32_t>(event.windowsKeyCode);
        if (codePoint < 0x20 || codePoint == 0x7F || commandHeld) return;  // keys, not text
        if (d.menu != nullptr) return;
        char utf8[8] = {};
        g_unichar_to_utf8(static_cast<gunichar>(codePoint), utf8);
        const uint32_t keyValue = gdk_unicode_to_keyval(codePoint);
        if (d.pendingKey) {
            // The character of the key just pressed (or repeated): one press of the page's, with
            // the station's modifiers of that key.
            const Impl::PendingKey key = *d.pendingKey;
            d.pendingKey.reset();
            d.pressKey(key.virtualKey, keyValue, key.state, utf8);
            return;
        }
        // Text without a key of its own (an input method's): typed whole.
        d.popUps.operatorAction(child_process::now_nanos());
        d.sendKeyValue(GDK_KEY_PRESS, keyValue, state, utf8);
        d.sendKeyValue(GDK_KEY_RELEASE, keyValue, state, utf8);
        return;
    }
    const uint32_t keyValue = key_value_of_virtual_key(event.windowsKeyCode);
    if (keyValue == 0) return;
    if (d.menu != nullptr) {
        if (keyValue == GDK_KEY_Escape && event.type != KeyEventType::KeyUp) d.closeMenu();
        return;
    }
    if (event.type == KeyEventType::KeyUp) {
        if (d.pendingKey && d.pendingKey->virtualKey == event.windowsKeyCode) d.pressPendingKey();  // no character came
        d.releaseKey(event.windowsKeyCode, keyValue, state);
        return;
    }
    d.pressPendingKey();
    // The engine counts a press of the key it holds as a repeat: a fresh press releases it first.
    const bool repeat = (event.modifiers & EventFlags::IsRepeat) != 0;
    const bool held = std::any_of(d.heldKeys.begin(), d.heldKeys.end(),
                                  [&](const auto& k) { return k.first == event.windowsKeyCode; });
    if (!repeat && held) d.releaseKey(event.windowsKeyCode, keyValue, state);
    // A key that types text is pressed with its character, unless a command modifier makes it a
    // shortcut.
    if (virtual_key_types_text(event.windowsKeyCode) && !commandHeld) {
        d.pendingKey = Impl::PendingKey{event.windowsKeyCode, state};
        return;
    }
    d.pressKey(event.windowsKeyCode, keyValue, state, nullptr);
}

namespace {

// One clean-up in flight: the listing, then one deletion per cookie that goes. Freed by the last
// callback once the waiter has given up on it, else by the waiter. It holds the cookie manager
// and its data manager: an abandoned call's answer may come after the engine has let them go,
// and finishing it on a freed manager ends the process.
struct CookieCleanup {
    explicit CookieCleanup(WebKitWebsiteDataManager* data)
        : data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(data))),
          manager(WEBKIT_COOKIE_MANAGER(g_object_ref(webkit_website_data_manager_get_cookie_manager(data)))) {}
    ~CookieCleanup() {
        g_object_unref(manager);
        g_object_unref(data);
    }
    CookieCleanup(const CookieCleanup&) = delete;
    CookieCleanup& operator=(const CookieCleanup&) = delete;
    WebKitWebsiteDataManager* data;
    WebKitCookieManager* manager;
    int pending = 1;  // the listing
    bool abandoned = false;
    void done() {
        if (--pending == 0 && abandoned) delete this;
    }
};

void cookie_deleted(GObject* source, GAsyncResult* result, gpointer data) {
    webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    static_cast<CookieCleanup*>(data)->done();
}

void cookies_listed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* cleanup = static_cast<CookieCleanup*>(data);
    GError* error = nullptr;
    GList* all = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error != nullptr) {
        std::fprintf(stderr, "Failed to list the cookies: %s\n", error->message);
        g_error_free(error);
    }
    for (GList* l = all; l != nullptr; l = l->next) {
        auto* cookie = static_cast<SoupCookie*>(l->data);
        if (child_process::is_kept_cookie(soup_cookie_get_name(cookie))) continue;
        ++cleanup->pending;
        webkit_cookie_manager_delete_cookie(cleanup->manager, cookie, nullptr, cookie_deleted, cleanup);
    }
    g_list_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    cleanup->done();
}

}  // namespace

bool WebKitEngine::cleanCookies(double seconds) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(impl_->context);
    auto* cleanup = new CookieCleanup(data);
    webkit_cookie_manager_get_all_cookies(cleanup->manager, nullptr, cookies_listed, cleanup);
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (cleanup->pending > 0 && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (cleanup->pending > 0) {
        cleanup->abandoned = true;
        std::fprintf(stderr, "The cookie store did not answer within %.0f s\n", seconds);
        return false;
    }
    delete cleanup;
    return true;
}

}  // namespace Mirn::Webview
