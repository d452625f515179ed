#pragma once
// Mirn::VideoCaptureGigE: the capture source of a GigE Vision camera, without any camera SDK. It
// claims the camera named by serial number among those the device discovery service found, drives
// its GVCP control channel until the camera streams GVSP to a local port, assembles the frames on
// the port's receive thread and hands them to the image transfer on its capture thread. It
// restarts the whole chain when the camera refuses control, the adapter address changes, the
// settings ask for it, frames stop coming or none came after acquisition started; a restart of a
// camera that may still be acquiring has the new channel stop it before pointing it at the new
// port. In monitor mode it joins the multicast stream another receiver set up.
//
// Threads: create, update, renderFrame, setCaptureParameter and destruction on the render
// thread; the stream port's receive thread and the capture thread are those of gig_e_stream.h;
// the control channel has its own receive thread.
// The trap: no transfer may be freed while the capture thread uses it. A pixel-format change
// replaces the transfer while holding the frame lock, which the capture thread keeps for its whole
// hand-over.

#include <functional>
#include <memory>

#include "modules/video_capture/video_capture.h"

namespace Mirn::Config {
struct GenicamSettings;
struct PanoramaVideoStreamCaptureVideoGigE;
}  // namespace Mirn::Config

namespace Mirn {

class EntityRegister;
class GigECommandChannel;
class SceneManager;
struct Uuid;

// The panel's GenICam settings template of this name ("Empty", "IDS Master", "IDS Slave",
// "IDS Free Running"); false for any other name.
bool gig_e_settings_template(const char* name, Config::GenicamSettings* out);

// The panel's "Settings Master" combo: every GigE capture of every scene except `self`, shown as
// "scene@entity:stream (name)"; a pick writes its capture id into master_camera. A master that
// no longer exists selects nothing.
void draw_gig_e_settings_master(SceneManager& scenes, EntityRegister* entityRegister, const Uuid& self,
                                Config::PanoramaVideoStreamCaptureVideoGigE& settings);

class VideoCaptureGigE final : public VideoCaptureBase {
public:
    // The engine's transfers; attachFrameCacheManagers runs after every transfer replacement.
    static std::unique_ptr<VideoCaptureBase> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    std::function<void()> attachFrameCacheManagers);
    static std::unique_ptr<VideoCaptureGigE> create(Engine* engine, const Config::PanoramaVideoStream& stream,
                                                    std::function<void()> attachFrameCacheManagers,
                                                    ImageTransferMaker makeTransfer);
    ~VideoCaptureGigE() override;

    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    // Camera, pixel layout, status with Start/Stop, camera info, access mode, frame completion,
    // fill statistics and packet history, device reset, templates and the channel's panel.
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    RenderFrameResult renderFrame(const Config::PanoramaVideoStream& stream) override;
    // The target of "BrightnessAutoTarget", written into the settings at the next update.
    void setCaptureParameter(int32_t value) override;
    const char* name() const override { return "GigE"; }

    // This camera's GenICam settings as of the last update (what captures naming it as their
    // settings master take values from).
    const Config::GenicamSettings& publishedSettings() const;
    // The control channel's state, for the panel and the tests (Idle while no camera is claimed).
    int32_t channelState() const;
    bool cameraClaimed() const;
    // Start/Stop of the stream: while stopped the channel keeps control but gets no stream port.
    void setStreamEnabled(bool enabled);

    struct Impl;

private:
    VideoCaptureGigE(const Config::PanoramaVideoStream& stream, EntityRegister* entityRegister,
                     std::unique_ptr<ImageTransferApi> transfer, std::unique_ptr<Impl> impl);
    void restart(const Config::PanoramaVideoStream& stream);
    void stopThreads();
    // The source's status until its first picture: "Connecting…" while the camera is looked
    // for and configured, why it cannot open once discovery did not find it or it refused
    // control; the camera is looked for (and control asked for) again all along.
    void reportStatus(const Config::PanoramaVideoStream& stream);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
