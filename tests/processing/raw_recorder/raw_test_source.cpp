#include "processing/raw_recorder/raw_test_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"
#include "types/frame/video_capture_format.h"

namespace Mirn::TestUtil {

PatternPicture::PatternPicture(VideoCaptureFormat format, int32_t width, int32_t height, int64_t number, int32_t padding) {
    const PlaneLayout layout = frame_plane_layout(format, width, height);
    int32_t sizes[3] = {};
    int32_t strides[3] = {};
    int64_t total = 0;
    for (int p = 0; p < 3; ++p) {
        if (layout.rowBytes[p] == 0) continue;
        strides[p] = layout.rowBytes[p] + padding;
        sizes[p] = strides[p] * layout.rows[p];
        total += sizes[p];
    }
    memory.resize(static_cast<size_t>(total));
    uint8_t* planes[3] = {};
    int64_t start = 0;
    int64_t tight = 0;  // offset of the byte in the tight payload
    for (int p = 0; p < 3; ++p) {
        if (layout.rowBytes[p] == 0) continue;
        planes[p] = memory.data() + start;
        for (int32_t row = 0; row < layout.rows[p]; ++row) {
            for (int32_t x = 0; x < strides[p]; ++x) {
                const bool inRow = x < layout.rowBytes[p];
                memory[static_cast<size_t>(start + int64_t{row} * strides[p] + x)] =
                    inRow ? picture_byte(number, tight++) : 0xEE;  // padding must never be recorded
            }
        }
        start += sizes[p];
    }
    frame = frame_new_from_external_data(format, width, height, sizes, strides, planes);
    frame.timestamp = number;
}

std::vector<uint8_t> expected_payload(VideoCaptureFormat format, int32_t width, int32_t height, int64_t number) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frame_byte_size(format, width, height)));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = picture_byte(number, static_cast<int64_t>(i));
    return bytes;
}

std::vector<uint8_t> test_metadata(int64_t number) {
    if (number % 3 == 0) return {};
    return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), 0x5A, static_cast<uint8_t>(number * 3)};
}

bool wait_until_written(const RawRecorder& recorder) {
    for (int i = 0; i < 5000 && recorder.finishing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !recorder.finishing();
}

void stop_and_wait_until_written(RawRecorder& recorder) {
    recorder.stopRecording();
    EXPECT_TRUE(wait_until_written(recorder)) << "the record thread did not finish within 10 s";
}

std::vector<uint8_t> drain_pipe_until(const std::string& fifo, std::future<void>& stopping) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return bytes;
    uint8_t buffer[65536];
    bool stopped = false;
    while (!stopped) {
        stopped = stopping.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
        for (ssize_t n = ::read(fd, buffer, sizeof(buffer)); n > 0; n = ::read(fd, buffer, sizeof(buffer))) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return bytes;
}

bool wait_for_thread_in_syscall(const char* threadName, long syscallNumber, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const pid_t thread : threads_named(threadName)) {
            // The first field is the number of the call the thread is blocked in ("running" while
            // it runs).
            const std::string call = read_text("/proc/self/task/" + std::to_string(thread) + "/syscall");
            if (call.rfind(std::to_string(syscallNumber) + " ", 0) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string recording_dir(const char* name) {
    std::string dir = make_temp_dir(name);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

Config::EntitySettings panorama_entity(const std::vector<int32_t>& streamIds) {
    Config::EntitySettings entity;
    entity.type = Config::EntityType::panorama_video;
    for (int32_t id : streamIds) {
        Config::PanoramaVideoStream stream;
        stream.id = id;
        stream.type = Config::PanoramaVideoStreamType::video;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ffmpeg;
        stream.typeData.video.capture.implData.ffmpeg().file = "/media/camera_" + std::to_string(id) + ".mp4";
        entity.typeData.panorama_video().pv.streams.push_back(stream);
    }
    return entity;
}

std::vector<ReadRecord> read_records(const std::string& path, RawIndex* index) {
    RawFileSource source;
    std::vector<ReadRecord> records;
    if (!source.open(path)) return records;
    RawIndex built = raw_build_index(source);
    for (const RawIndexEntry& entry : built.entries) {
        ReadRecord record;
        if (raw_read_record(source, entry.offset, &record.header, &record.payload, &record.metadata).status !=
            RawReadStatus::ok) {
            break;
        }
        records.push_back(std::move(record));
    }
    if (index) *index = std::move(built);
    return records;
}

}  // namespace Mirn::TestUtil
