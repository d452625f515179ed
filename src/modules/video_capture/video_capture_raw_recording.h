#pragma once
// Mirn::VideoCaptureRawRecording: the source of a stream whose capture kind is raw_recording. It
// plays one stream file (.traw) as if the recorded source were live: a playback thread ("Raw
// Recording Playback") reads the records in time order and hands each over when the shared
// playback clock (PlaybackControls) reaches its record time, raw pictures with their recorded
// time stamp and metadata into a per-format transfer, coded frames into a decoder transfer. All
// playback sources of a project follow the one clock, so the streams of a recording stay in
// step. A record of another size, format or codec asks the render thread to switch the transfer
// (update); records are skipped until it has. While the playback is paused the picture stands
// still on purpose: the thread shows the record at the paused position once (after a seek or a
// step there) and sleeps until the controls change (PlaybackControlsThreadedApi::waitForChange),
// and the transfer's drop detector is held, so it shows the paused picture and not the
// "No Signal" card; a running playback is watched as a live source is.
//
// Until the first picture of a playback its status says "Connecting…", or why it has none
// ("Cannot open rec/cam.traw: no such file (looked in /data/proj/rec/)"); playback is not
// started again by itself.
//
// Nothing in the file is trusted: a record whose payload exceeds the file or is smaller than its
// picture ends playback of that file with "File is corrupt" and the byte offset in the log; a
// file without a (whole) footer plays up to its last complete record.
//
// Threads: construction, destruction, update, imageTransfer and drawStreamGui on the render
// thread; the playback thread reads the file and hands frames over.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modules/video_capture/video_capture.h"
#include "types/frame/frame_metadata.h"

namespace Mirn {

class Engine;
class ImageTransferHwDecThreadedApi;
class PlaybackControlsThreadedApi;
struct PlaybackClock;
namespace Config {
struct PanoramaVideoStream;
}  // namespace Config

// A decoder transfer for the stream's transfer settings (their nvdec_codec already names the
// recording's codec): its render face and its capture face (both null when there is none).
struct DecoderTransfer {
    std::unique_ptr<ImageTransferApi> transfer;
    ImageTransferHwDecThreadedApi* sink = nullptr;
};
using DecoderTransferMaker = std::function<DecoderTransfer(const Config::PanoramaVideoStream& stream)>;

// The playback thread's wait for a record: returns once `clock` has reached `positionNs` (ns on
// the clock) or `running` is cleared. It may return late (a busy machine wakes the thread late);
// the thread then catches up by the clock.
using PlaybackWait =
    std::function<void(const PlaybackClock& clock, int64_t positionNs, const std::atomic<bool>& running)>;
// The engine's wait: sleeps until 2 ms before the position and yields the rest, so that a record
// leaves within a fraction of a millisecond of its time without spinning through long gaps.
void raw_playback_wait(const PlaybackClock& clock, int64_t positionNs, const std::atomic<bool>& running);

class VideoCaptureRawRecording final : public VideoCaptureBase {
public:
    struct Setup {
        PlaybackControlsThreadedApi* controls = nullptr;  // the shared clock (required)
        std::string projectDirectory;                     // base of a relative recording path
        ImageTransferMaker makeTransfer;                  // per-format transfers (required)
        DecoderTransferMaker makeDecoderTransfer;         // empty: coded records show nothing
        // Called on the render thread after the transfer was replaced (the entity attaches its
        // frame caches to the new one); may be empty.
        std::function<void()> transferReplaced;
        EntityRegister* entityRegister = nullptr;
        // Writes what the recording reports about its own stream (its codec): the engine's keeps
        // it through the operator's undo. Empty: written into the record alone.
        std::function<void(Config::PanoramaVideoStream&, const std::function<void(Config::PanoramaVideoStream&)>&)> report;
        PlaybackWait wait;  // empty: raw_playback_wait (tests make the thread late through it)
    };

    // The engine's setup: its playback controls, project folder, per-format transfers and
    // hardware-decoder transfers.
    static std::unique_ptr<VideoCaptureRawRecording> create(Engine& engine, const Config::PanoramaVideoStream& stream,
                                                            std::function<void()> transferReplaced);
    // Starts with a raw transfer of the stream's video.width x video.height and starts playing.
    static std::unique_ptr<VideoCaptureRawRecording> create(const Config::PanoramaVideoStream& stream, Setup setup);

    ~VideoCaptureRawRecording() override;

    // The decoder transfer while it decodes, else the owned per-format transfer.
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Applies a switch of transfer that the playback thread asked for.
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "TRAW"; }

    // Whether the playback thread still runs (false after an unreadable or corrupt file).
    bool playing() const;
    // Why playback ended ("File is corrupt: <path>"); empty while it runs or after a stop.
    std::string endReason() const;
    // Restarts the playback thread with the stream's current path.
    void startPlayback(const Config::PanoramaVideoStream& stream);

    struct State;

private:
    VideoCaptureRawRecording(const Config::PanoramaVideoStream& stream, Setup setup, std::unique_ptr<State> state);
    void stopPlayback();
    void holdDetectorWhilePaused(const Config::PanoramaVideoStream& stream);
    // Switches the transfer as the playback thread asked (render thread).
    void applyTransferChange(Config::PanoramaVideoStream& stream);
    // The source's status until this playback's first picture: "Connecting…" while it opens,
    // why it ended when it ended before one (a missing file names the folder it was looked for in).
    void reportStatus(const Config::PanoramaVideoStream& stream);

    Setup setup_;
    std::unique_ptr<State> state_;
};

}  // namespace Mirn
