/*
 * Builds the script text that the browser engine is given for its pages. The process entry first
 * stores the port and the version; the first call of page_script then fills the template with them
 * and keeps the result for the rest of the process. The filling itself is free of state: it puts
 * in the port as it is and the version after escaping it as string content. The order matters,
 * since inputs stored after that first call no longer reach the text.
 */
#include "plugins/webview/child_process/page_script.h"

#include "codec/json_writer.h"
#include "utils/str.h"

namespace Mirn::Webview {
namespace {

// Messages sent while the socket is not open wait in two queues; each takes 17 entries at most
// (the test is length <= 16) and drops later ones. A rectangle counts as changed once it differs
// by more than 1 pixel from the last recorded one, not from the last frame: two moves of 0.6 add
// up to 1.2 and are sent. A VideoInfos message replaces a video's entry and so drops its recorded
// rectangle, which makes the next check send the positions again. Until the page sends its own
// mcp_client_user_data, each vehicle feedback is acknowledged here with user_data null.
constexpr std::string_view kTemplate = R"JS(window.mirn_version = "%MIRN_VERSION%";
window.MirnLayoutClient = class MirnLayoutClient {
  constructor() {
    this.instanceId = Math.random().toString(36).substring(2, 11);
    this.messageQueue = [];
    this.positionQueue = [];
    this.callbacks = [];
    this.userMessageCallback = {};
    this.videos = {};
    this.videoElements = {};
    this.vehicleAckTimes = {};
    this.gotUserData = false;
    this.running = true;
    console.log(`[MirnLayoutClient-${this.instanceId}] Created at ${window.location.href}`);
    this.ws = new WebSocket('ws://localhost:%LS_PORT%', 'mirn_layout');
    this.ws.onopen = () => {
      const named = this.messageQueue;
      this.messageQueue = [];
      for (const [name, data] of named) this.sendNamedUserMessage(name, data);
      const other = this.positionQueue;
      this.positionQueue = [];
      for (const data of other) this.sendMessage(data);
      this.checkAndSendPositionUpdates();
    };
    this.ws.onclose = (event) => console.log(`[MirnLayoutClient-${this.instanceId}] WebSocket closed: ${event.code}`);
    this.ws.onerror = (event) => console.log(`[MirnLayoutClient-${this.instanceId}] WebSocket error: ${event.type}`);
    this.ws.onmessage = (event) => this.receive(event.data);
    this.observer = new MutationObserver(() => this.checkAndSendPositionUpdates());
    const observe = () => {
      if (!this.running) return;
      if (document.body) {
        this.observer.observe(document.body, { attributes: true, childList: true, subtree: true });
      } else {
        requestAnimationFrame(observe);
      }
    };
    observe();
    const loop = () => {
      if (!this.running) return;
      this.checkAndSendPositionUpdates();
      this.frameRequest = requestAnimationFrame(loop);
    };
    this.frameRequest = requestAnimationFrame(loop);
  }

  isOpen() { return this.ws && this.ws.readyState === WebSocket.OPEN; }

  receive(text) {
    const message = JSON.parse(text);
    if (!message || message.type === undefined || message.data === undefined) return;
    const data = message.data;
    if (message.type === 'UserMessage') {
      if (!data || data.name === undefined || data.payload === undefined) return;
      const payload = data.payload;
      if (data.name === 'mcp_vehicle_user_data' && payload && payload.vehicle_feedback) {
        for (const [vehicle, feedback] of Object.entries(payload.vehicle_feedback)) {
          const ack = { ack_time: feedback.ack_time, ack_time_mac: feedback.ack_time_mac };
          this.vehicleAckTimes[vehicle] = ack;
          if (!this.gotUserData && this.isOpen()) {
            const entry = {};
            entry[vehicle] = { ack_time_returned: ack.ack_time, ack_time_mac_returned: ack.ack_time_mac, user_data: null };
            this.ws.send(JSON.stringify({ type: 'UserMessage',
                                          data: { name: 'mcp_client_user_data', payload: { client_user_data: entry } } }));
          }
        }
      }
      for (const callback of (this.userMessageCallback[data.name] || []).slice()) callback(payload);
    } else if (message.type === 'VideoInfos') {
      if (!data || !Array.isArray(data.videos)) return;
      for (const video of data.videos) this.videos[video.name] = { width: video.width, height: video.height };
      for (const callback of this.callbacks.slice()) callback(this.videos);
    }
  }

  attributesOf(element) {
    const number = (name, fallback) => {
      const value = element.getAttribute(name);
      return parseFloat(value === null || value === '' ? fallback : value);
    };
    const z = element.getAttribute('z');
    return {
      scaleX: number('scale-x', '1.0'), scaleY: number('scale-y', '1.0'), rotation: number('rotation', '0.0'),
      cropLeft: number('crop-left', '0.0'), cropRight: number('crop-right', '0.0'),
      cropTop: number('crop-top', '0.0'), cropBottom: number('crop-bottom', '0.0'),
      z: parseInt(z === null || z === '' ? '-1' : z, 10),
    };
  }

  registerVideo(name, element) {
    this.videoElements[name] = element;
    const state = this.videos[name] || {};
    state.lastAttributes = this.attributesOf(element);
    this.videos[name] = state;
    this.sendPositionUpdate();
  }
  unregisterVideo(name) { delete this.videoElements[name]; }

  registerUserMessageCallback(name, callback) {
    (this.userMessageCallback[name] = this.userMessageCallback[name] || []).push(callback);
  }
  unregisterUserMessageCallback(name, callback) {
    const list = this.userMessageCallback[name];
    if (list) this.userMessageCallback[name] = list.filter((c) => c !== callback);
  }
  registerCallback(callback) { this.callbacks.push(callback); }
  unregisterCallback(callback) { this.callbacks = this.callbacks.filter((c) => c !== callback); }

  sendNamedUserMessage(name, data) {
    if (this.isOpen()) {
      if (name === 'mcp_client_user_data' && data && data.client_user_data) {
        this.gotUserData = true;
        for (const [vehicle, entry] of Object.entries(data.client_user_data)) {
          const ack = this.vehicleAckTimes[vehicle];
          if (ack && entry) {
            entry.ack_time_returned = ack.ack_time;
            entry.ack_time_mac_returned = ack.ack_time_mac;
          }
        }
      }
      this.ws.send(JSON.stringify({ type: 'UserMessage', data: { name: name, payload: data } }));
    } else if (this.messageQueue.length <= 16) {
      this.messageQueue.push([name, data]);
    }
  }
  sendMessage(data) {
    if (this.isOpen()) {
      this.ws.send(JSON.stringify(data));
    } else if (this.positionQueue.length <= 16) {
      this.positionQueue.push(data);
    }
  }
  sendBoxData(data) { this.sendMessage(data); }

  checkAndSendPositionUpdates() {
    let changed = false;
    for (const [name, element] of Object.entries(this.videoElements)) {
      const state = this.videos[name] || (this.videos[name] = {});
      const r = element.getBoundingClientRect();
      const last = state.lastRect;
      if (!last || Math.abs(r.top - last.top) > 1 || Math.abs(r.left - last.left) > 1 ||
          Math.abs(r.width - last.width) > 1 || Math.abs(r.height - last.height) > 1) {
        state.lastRect = { top: r.top, left: r.left, width: r.width, height: r.height };
        changed = true;
      }
      const a = this.attributesOf(element);
      const la = state.lastAttributes;
      if (!la || Object.keys(a).some((k) => a[k] !== la[k])) {
        state.lastAttributes = a;
        changed = true;
      }
    }
    if (changed) this.sendPositionUpdate();
  }

  sendPositionUpdate() {
    const videos = [];
    for (const [name, element] of Object.entries(this.videoElements)) {
      const r = element.getBoundingClientRect();
      const a = this.attributesOf(element);
      videos.push({
        name: name,
        position: { x: Math.round(r.left), y: Math.round(r.top) },
        size: { width: Math.round(r.width), height: Math.round(r.height) },
        scale: { x: a.scaleX, y: a.scaleY },
        rotation: a.rotation,
        crop: { left: a.cropLeft, right: a.cropRight, top: a.cropTop, bottom: a.cropBottom },
        z: a.z,
      });
    }
    if (videos.length > 0) this.sendMessage({ videos: videos });
  }

  close() {
    console.log(`[MirnLayoutClient-${this.instanceId}] Closing...`);
    this.running = false;
    if (this.frameRequest) cancelAnimationFrame(this.frameRequest);
    this.ws.close();
    this.observer.disconnect();
  }
};
//# sourceURL=mirn_layout_client
)JS";

}  // namespace

std::string_view layout_client_template() { return kTemplate; }

// Lets the JSON writer do the escaping and then takes off the quotes it put around the text,
// because the template already has its own. The result fits only between double quotes: JSON
// leaves a single quote unescaped.
std::string js_string_content(std::string_view text) {
    // A JSON string is a JavaScript string literal with the same value.
    std::string literal;
    json::TextWriter(literal).string(text);
    // Drops the first and the last character, the two quotes. Text of a"b is written as "a\"b" and
    // returned as a\"b; empty text is written as two quotes, so the length is 2 and the result is
    // empty.
    return literal.substr(1, literal.size() - 2);
}

std::string fill_page_script(std::string_view text, std::string_view port, std::string_view version) {
    const std::string withPort = replace_all(std::string(text), "%LS_PORT%", std::string(port));
    // The version comes second on purpose: a version that happened to contain %LS_PORT% would
    // otherwise have that part replaced by the port. The port's digits cannot contain a
    // placeholder, so this order has no such effect the other way round.
    return replace_all(withPort, "%MIRN_VERSION%", js_string_content(version));
}

}  // namespace Mirn::Webview

namespace Mirn::child_process {
namespace {

// Both stay empty until the entry sets them. The port is kept as text because it is only ever
// inserted into the script.
struct PageScriptInputs {
    std::string port;
    std::string version;
};
// A local static is built at its first use, so it does not depend on the order in which globals of
// other source files are initialised. Building it is thread-safe, but reading and writing its
// members takes no lock: the inputs have to be set before another thread may ask for the script.
PageScriptInputs& inputs() {
    static PageScriptInputs i;
    return i;
}

}  // namespace

// Has to run before the first call of page_script, as main does it by calling this before it fills
// the engine's options. A later call changes the stored inputs but not a script already filled.
void set_page_script_inputs(uint16_t port, const std::string& version) {
    inputs().port = std::to_string(port);
    inputs().version = version;
}

const std::string& page_script() {
    // Filled once, at the first call; concurrent first callers wait for that one initialisation.
    // With no inputs set by then, the empty port and version would stay in the text until the
    // process ends. The returned reference is valid for the life of the static, so callers need no
    // copy.
    static const std::string filled =
        Webview::fill_page_script(Webview::layout_client_template(), inputs().port, inputs().version);
    return filled;
}

}  // namespace Mirn::child_process
