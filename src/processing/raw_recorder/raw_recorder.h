#pragma once
// Mirn::RawRecorder: the raw recorder of one recordable entity (panorama video, plug-in entity,
// remote streamer, remote stitched video, or a global plug-in instance). While it records, the
// entity's producers hand it raw frames, coded frames and other timed records from their own
// threads (RawRecorderThreadedApi); each item is copied once into a bounded queue, and one
// record thread ("Raw recording") appends the items to the entity's stream files (.traw, see
// raw_file_format.h), keeps the size, time and ring-buffer limits and writes the footers when a
// file set ends. A stop takes no more items, and the record thread writes out everything that
// was queued before it, finishes the set and ends on its own: the render thread does not wait
// for the disk, and a recording started right after gets its own queue, thread and files.
// Nothing is lost silently: an item that has to be dropped (a full queue, a write that failed,
// items left when the recording ends by itself) is counted in droppedFrames() and logged, and a
// failed write (a full disk) ends the recording with every file cut back to its last complete
// record and closed with a footer where the disk still takes one.
//
// Threads: the handle on the render thread (create, start, stop, update, panel, destroy); the
// producer face (RawRecorderThreadedApi, modules/video_capture/raw_recorder_api.h) from any
// producer thread. The recorder records rgb, bgr, yuv, yuyv, uyvy, raw, mono16, raw16, mono8
// and uyyvyy pictures; a picture in another format is not written: the first one of a recording
// warns (naming the entity, the stream and the format), the recording's end says how many were
// left out, and the panels show such a stream as not recordable, recording or not. Frameskip
// applies to pictures, counted over all streams; a time-stamped record of another recording is
// ignored; a codec outside 0 ... 2 is a programming error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/raw_recorder/raw_recorder_api.h"
#include "utils/chrono.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
namespace Config {
struct EntitySettings;
struct ProjectSettings;
struct RawRecorderSettings;
}  // namespace Config

// Which files a recorder writes: kind 1 the files of an entity (named by its kind and streams),
// kind 0 one file named by `uuid` (a global plug-in instance).
struct RawRecorderTarget {
    int32_t kind = 1;
    Uuid uuid;
};

// Ring-buffer limits that replace the entity's own for one recording (the recording manager
// passes the project's; a remote start request brings them).
struct RawRecorderRingOverride {
    int32_t size_limit_mb = -1;
    int32_t time_limit_sec = -1;
    bool use_ring_buffer = false;
    bool time_based_ring_buffer = false;
    bool size_based_ring_buffer = true;
};

// How one recording starts. All recorders that the recording manager starts together get the
// same startSeconds and wallStart, which puts their record times on one axis.
struct RawRecordingStart {
    double startSeconds = 0.0;  // monotonic (time_now_s) start of the recording
    TimeSpec wallStart;         // the same instant on the wall clock: the files' anchor
    int32_t frameskip = 0;      // one pushed frame of frameskip + 1 is recorded
    std::string folder;         // destination; created with its parents when missing
    std::string name;           // the recording's name part of the file names ("solo", "s0_e1")
    bool relativePaths = false;  // playback settings name the files relative to the folder
    std::optional<RawRecorderRingOverride> ring;
    // The folder of the recorded project's file (Config::project_file_folder; empty: none): the
    // relative paths of a file set's project name their files from the recording's folder.
    std::string projectFolder;
};

// A stream whose pictures come in a format the recorder does not write: they are not recorded.
struct UnrecordableStream {
    int32_t streamId = 0;
    VideoCaptureFormat format = VideoCaptureFormat::invalid;
};
// "not recordable: stream 1 delivers BGRA[, stream 2 delivers ...]"; empty for none. The
// panels show it beside the entity.
std::string raw_unrecordable_text(const std::vector<UnrecordableStream>& streams);

class RawRecorder {
public:
    struct Impl;

    // An idle recorder. `engine` may be null (no panel, no project folder fallback).
    static RawRecorder create(Engine* engine, const RawRecorderTarget& target);

    RawRecorder();
    ~RawRecorder();
    RawRecorder(RawRecorder&& other) noexcept;
    RawRecorder& operator=(RawRecorder&& other) noexcept;
    RawRecorder(const RawRecorder&) = delete;
    RawRecorder& operator=(const RawRecorder&) = delete;
    explicit operator bool() const { return impl_ != nullptr; }
    void destroy();  // stops a recording first

    // Valid while the recorder lives; entities hand it to their captures and frame caches.
    RawRecorderThreadedApi* threadedApi();

    // Starts recording the entity and returns its settings rewritten to play back file set 0.
    // With start.ring the entity's recorder settings take those limits first. The project
    // settings go into each file set's project file. Failures (no folder, a folder that cannot
    // be created) are logged; the recorder then does not record and openFailed() is set.
    Config::EntitySettings startRecording(const Config::ProjectSettings& project, Config::EntitySettings& entity,
                                          const RawRecordingStart& start);
    // Stops: no more items are taken; the record thread writes every item queued before, then
    // finishes the current set with its footers and ends. Returns at once (finishing() tells when
    // the files are complete); destroying the recorder waits for the thread.
    void stopRecording();
    // Once per frame from the entity: the data rate, and joins record threads that have ended.
    void update();
    // The entity's "Raw Recording (solo)" panel section (inside an open property panel).
    void drawGui(Engine& engine, Config::EntitySettings& entity);

    bool state() const;            // recording (false from the stop on)
    double recordedRate() const;   // MB/s (10^6 bytes), smoothed
    double dataRate() const { return recordedRate(); }
    int32_t droppedFrames() const;
    bool openFailed() const;       // a folder, file or write failed since the last start
    std::string lastError() const;  // why the last recording ended early; empty when it did not
    // The counters of the latest recording; they include what its record thread writes after
    // the stop.
    int64_t recordedBytes() const;  // bytes written since the last start
    // Items of the latest recording waiting for the record thread.
    int32_t queuedItems() const;
    // The entity's streams whose pictures of the last two seconds came in a format the recorder
    // does not write, by stream id; known whether or not a recording runs.
    std::vector<UnrecordableStream> unrecordableStreams() const;
    // A stopped recording's record thread still writes what was queued before the stop and has
    // not closed its files yet.
    bool finishing() const;
    // Waits until the stopped recordings' record threads have ended (a running recording goes
    // on): for whoever must not touch the files before they are complete.
    void waitUntilWritten();

    // -- Settings helpers (no recorder needed) --------------------------------------------
    // The recorder settings of a recordable entity kind; any other kind is a programming error.
    static Config::RawRecorderSettings& recorderSettingsOf(Config::EntitySettings& entity);
    static const Config::RawRecorderSettings& recorderSettingsOf(const Config::EntitySettings& entity);
    // A copy of the entity set up to play back file set `set` of a recording in `folder`.
    static Config::EntitySettings rewriteForPlayback(const Config::EntitySettings& entity, const std::string& folder,
                                                     const std::string& name, int32_t set, bool relativePaths);
    // Whether a recording of the entity holds any of its data: false for a panorama video whose
    // streams are all made anew when the recording plays (the encoder test pattern, still images).
    static bool recordsAnything(const Config::EntitySettings& entity);
    // The entity's rec_path, else the project's default_recording_path, else the project's
    // folder, else the user's video folder.
    static std::string destinationFolder(Engine& engine, const Config::EntitySettings& entity);

private:
    std::unique_ptr<Impl> impl_;
};

// File names of a recording (the folder, then "/raw_recording_" and the name's parts).
std::string raw_camera_file(const std::string& folder, const std::string& name, int32_t streamId, int32_t set);
std::string raw_camera_project_file(const std::string& folder, const std::string& name, int32_t set);
std::string raw_plugin_file(const std::string& folder, const std::string& name, int32_t set);
std::string raw_plugin_project_file(const std::string& folder, const std::string& name, int32_t set);
// which: 0 video and statistics, 1 audio, 2 extended statistics.
std::string raw_remote_streamer_file(const std::string& folder, const std::string& name, int32_t which, int32_t set);
std::string raw_remote_streamer_project_file(const std::string& folder, const std::string& name, int32_t set);
std::string raw_uuid_file(const std::string& folder, const Uuid& uuid);

}  // namespace Mirn
