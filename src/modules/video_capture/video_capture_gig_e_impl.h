#pragma once
// The state of a GigE capture source, shared by its update (video_capture_gig_e.cpp) and its
// settings panel (video_capture_gig_e_gui.cpp). Render thread, apart from what gig_e_stream.h
// shares with the receive and capture threads.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_open_file.h"
#include "modules/video_capture/gig_e_command_channel.h"
#include "modules/video_capture/gig_e_stream.h"
#include "modules/video_capture/video_capture_gig_e.h"
#include "network/threaded_udp_interface.h"
#include "services/sources/gig_e_discover.h"

namespace Mirn {

class Engine;

constexpr int32_t kGigEDefaultPacketSize = 1400;

// A camera that discovery has not found within this many seconds of being looked for is shown
// as one that cannot be opened (discovery asks every 100 ms; a camera on the network answers
// within one round).
inline constexpr double kGigEFindSeconds = 2.0;

struct VideoCaptureGigE::Impl {
    Engine* engine = nullptr;
    GuiOpenFile saveXmlDialog;  // "Save XML" of the camera's description
    std::function<void()> attachFrameCacheManagers;
    ImageTransferMaker makeTransfer;
    GigECameraRegistration registration;
    GigECommandChannel channel = GigECommandChannel::New::create();
    std::string channelSerial;  // the camera `channel` was made for: its description is that camera's
    bool streamEnabled = true;
    int32_t streamPortNumber = -1;
    GigEStreamShared shared;
    GigEStreamReceiveState receive{&shared};
    GigECaptureThreadData threadData;
    Config::GigECaptureType captureTypeInUse = Config::GigECaptureType::socket;
    UdpPort* streamPort = nullptr;
    bool reconfigure = false;
    bool monitorJoined = false;
    // A channel of ours started acquisition on the registered camera: it may still be acquiring
    // towards an old destination, so the next channel stops it before pointing it at a new port.
    bool cameraMayBeAcquiring = false;
    double streamingSince = -1.0;  // s (time_now_s) when the channel was first seen Streaming; -1: not

    std::atomic<bool> running{false};
    std::thread thread;
    Config::GenicamSettings published;
    int32_t brightnessTarget = 0;
    bool brightnessPending = false;
    VideoCaptureFormat lastPixelFormat = VideoCaptureFormat::raw;
    // What the card and the panel say until the camera's first picture: the time the serial was
    // first looked for (-1: not yet), whether a picture came since it was claimed, and the
    // reason it cannot open (kept until it is found, a picture comes or the serial changes).
    double lookingSince = -1.0;
    bool shown = false;
    std::string failure;

    Impl() {
        threadData.shared = &shared;
        published.stream_packet_size = kGigEDefaultPacketSize;
    }
    void closeStreamPort() {
        udp_close_port(streamPort);  // joins its receive thread
        streamPort = nullptr;
        streamPortNumber = -1;
    }
};


}  // namespace Mirn
