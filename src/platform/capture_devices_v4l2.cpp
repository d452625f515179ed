// Video4Linux2 devices behind the capture-device interface: capture nodes from /dev/video*, their
// formats, sizes and frame intervals as capabilities, and memory-mapped streaming on a thread of
// the device's own.

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>

#include "platform/capture_devices.h"
#include "platform/platform.h"

namespace Mirn::Platform {

// Only the first part carries the code, so two of these GUIDs are equal exactly when their codes
// are.
Guid fourcc_guid(uint32_t fourcc) { return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}; }

Guid rgb24_subtype_guid() { return Guid{0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}; }

namespace {

// The media subtype of a V4L2 pixel code, one to one: the codes that differ from the subtype's
// FOURCC are YUYV (YUY2) and BGR3 (the RGB24 bitmap subtype); every other code is its own FOURCC.
Guid subtype_of(uint32_t pixelformat) {
    // The same bytes under two names: the codes differ only in their last character, so passing
    // YUYV through unchanged would give a subtype that does not compare equal to YUY2.
    if (pixelformat == V4L2_PIX_FMT_YUYV) return fourcc_guid(make_fourcc('Y', 'U', 'Y', '2'));
    if (pixelformat == V4L2_PIX_FMT_BGR24) return rgb24_subtype_guid();
    return fourcc_guid(pixelformat);
}

// A signal can interrupt an ioctl before it has done its work, so EINTR means ask again. Other
// failures return -1 with errno left for the caller.
int xioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Reads errno as it stands, so it has to run before any clean-up call that could overwrite it.
std::string errno_text(const char* what) { return std::string(what) + ": " + system_error_message(errno); }

// Interval in 100-ns units of a V4L2 fraction of seconds; 0 for a zero denominator.
int64_t interval_100ns(const v4l2_fract& f) {
    if (f.denominator == 0) return 0;
    // Widened before multiplying, since the product outgrows 32 bits: 1001/30000 s is 10010000000
    // / 30000 = 333666 units. The remainder is dropped, so 1/30 s becomes 333333.
    return static_cast<int64_t>(f.numerator) * 10000000 / f.denominator;
}

// Decides both what enumerate() lists and what open() accepts. `card` may be null when the name is
// not wanted.
bool is_capture_node(int fd, std::string* card) {
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
    // `capabilities` covers the whole physical device, `device_caps` this node alone. A camera's
    // metadata node can therefore show the capture flag in the first and lack it in the second,
    // and must be judged by the second when the driver fills it in.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) return false;
    // The card name is a fixed-size field, so the length is bounded by the field instead of
    // trusting a terminator.
    if (card != nullptr) *card = std::string(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof(cap.card)));
    return true;
}

// Rows and bytes per row of each plane of the raw formats the sources take; false for others.
bool raw_planes(uint32_t pixelformat, uint32_t width, uint32_t height, uint32_t bytesPerLine, uint32_t rows[3],
                uint32_t tight[3], uint32_t stride[3], int& planes) {
    switch (pixelformat) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
            planes = 1;
            rows[0] = height;
            tight[0] = width * 2;
            stride[0] = bytesPerLine;
            return true;
        case V4L2_PIX_FMT_BGR24:
            planes = 1;
            rows[0] = height;
            tight[0] = width * 3;
            stride[0] = bytesPerLine;
            return true;
        case V4L2_PIX_FMT_NV12:
            planes = 2;
            rows[0] = height;
            rows[1] = height / 2;
            // NV12 interleaves its two chroma components in one plane: half the rows, but each as
            // many bytes wide as a luma row.
            tight[0] = tight[1] = width;
            stride[0] = stride[1] = bytesPerLine;
            return true;
        case V4L2_PIX_FMT_YVU420:
            planes = 3;
            rows[0] = height;
            rows[1] = rows[2] = height / 2;
            tight[0] = width;
            tight[1] = tight[2] = width / 2;
            stride[0] = bytesPerLine;
            // The driver reports the luma stride only; in the planar 4:2:0 layout the chroma rows
            // are padded to half of it. With a stride of 704 at width 640, each chroma row holds
            // 320 bytes and starts 352 after the one before.
            stride[1] = stride[2] = bytesPerLine / 2;
            return true;
        default:
            return false;
    }
}

// Owns the descriptor and the mapped buffers. The owner's order is capabilities(), setFormat(),
// start(), stop(). start() writes the callback and the mappings before it creates the thread, and
// stop() joins the thread before it releases them, so they need no lock; only the two flags are
// shared while streaming, and they are atomic.
class V4l2Device final : public CaptureDevice {
public:
    explicit V4l2Device(int fd) : fd_(fd) {}
    ~V4l2Device() override {
        // The streaming thread polls and dequeues on fd_, so it has to be gone before the
        // descriptor is closed.
        stop();
        close(fd_);
    }

    bool capabilities(std::vector<CaptureDeviceCapability>& out, std::string& error) override {
        out.clear();
        // Indexes from an earlier list end here: setFormat() looks only at the list built by the
        // latest call.
        formats_.clear();
        for (uint32_t f = 0;; ++f) {
            v4l2_fmtdesc desc{};
            desc.index = f;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(fd_, VIDIOC_ENUM_FMT, &desc) != 0) {
                // EINVAL is how the driver marks the end of the list, so at index 0 it means a
                // device without formats: success with an empty list. Another error at index 0 is
                // a failure; a later one just ends the list with what was found.
                if (f == 0 && errno != EINVAL) {
                    error = errno_text("VIDIOC_ENUM_FMT");
                    return false;
                }
                break;
            }
            for (const auto& [w, h] : sizes(desc.pixelformat)) addIntervals(out, desc.pixelformat, w, h);
        }
        return true;
    }

    bool setFormat(int32_t index, int64_t avgTimePerFrame, std::string& error) override {
        // Also catches a call made before capabilities(), when formats_ is still empty.
        if (index < 0 || static_cast<size_t>(index) >= formats_.size()) {
            error = "no such capability";
            return false;
        }
        const Format& wanted = formats_[static_cast<size_t>(index)];
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = wanted.width;
        format.fmt.pix.height = wanted.height;
        format.fmt.pix.pixelformat = wanted.pixelformat;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(fd_, VIDIOC_S_FMT, &format) != 0) {
            error = errno_text("VIDIOC_S_FMT");
            return false;
        }
        // S_FMT may succeed after adjusting the request to something the device can do. That is
        // refused, because the caller would then read the samples with the wrong size or subtype.
        if (format.fmt.pix.width != wanted.width || format.fmt.pix.height != wanted.height ||
            format.fmt.pix.pixelformat != wanted.pixelformat) {
            error = "the device chose another format";
            return false;
        }
        current_ = wanted;
        // The driver picks the stride, and it may exceed the picture's row; tighten() needs it to
        // find where each row starts.
        bytesPerLine_ = format.fmt.pix.bytesperline;
        if (avgTimePerFrame > 0 && avgTimePerFrame <= UINT32_MAX) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The interval is a fraction over 10000000, reduced to its lowest terms: 400000 has
            // the divisor 400000 and becomes 1/25 s, while 333333 shares no factor and stays
            // 333333/10000000. Both halves of the V4L2 fraction are 32-bit, hence the upper bound
            // above; zero or an interval beyond it leaves the rate to the driver.
            const uint64_t divisor = std::gcd<uint64_t>(static_cast<uint64_t>(avgTimePerFrame), 10000000u);
            parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(avgTimePerFrame / divisor);
            parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(10000000u / divisor);
            if (xioctl(fd_, VIDIOC_S_PARM, &parm) != 0) {
                error = errno_text("VIDIOC_S_PARM");
                return false;
            }
        }
        return true;
    }

    bool start(bool /*preview: V4L2 nodes have one stream*/, SampleCallback callback, std::string& error) override {
        // Makes a restart possible: the old thread is joined and the old buffers are released
        // before new ones are requested.
        stop();
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver writes back how many buffers it granted, and the loop below goes by that
        // number. With a single one it would have nothing to fill while the callback reads it.
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
            error = errno_text("VIDIOC_REQBUFS");
            return false;
        }
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) {
                error = errno_text("VIDIOC_QUERYBUF");
                releaseBuffers();
                return false;
            }
            void* at = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (at == MAP_FAILED) {
                error = errno_text("mmap");
                releaseBuffers();
                return false;
            }
            // Recorded before queueing, so that releaseBuffers() also unmaps this one if the next
            // step fails. Buffers are added in index order, which lets stream() use the driver's
            // buffer index directly on mapped_.
            mapped_.push_back({static_cast<uint8_t*>(at), buffer.length});
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) != 0) {
                error = errno_text("VIDIOC_QBUF");
                releaseBuffers();
                return false;
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
            error = errno_text("VIDIOC_STREAMON");
            releaseBuffers();
            return false;
        }
        callback_ = std::move(callback);
        // Set before the thread exists; otherwise its loop could see false and end at once.
        streaming_ = true;
        thread_ = std::thread(&V4l2Device::stream, this);
        return true;
    }

    // Does nothing harmful when nothing is running, so start() and the destructor call it freely.
    // Waiting for the thread takes up to one poll timeout (100 ms) plus a callback in progress. It
    // must not be called from the callback, as the thread would then be joining itself.
    void stop() override {
        streaming_ = false;
        if (thread_.joinable()) thread_.join();
        // Also reached after the device was lost: the thread has ended by itself by then, but its
        // mappings are still held. STREAMOFF may fail on a vanished device, and its result is
        // ignored.
        if (!mapped_.empty()) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            releaseBuffers();
        }
    }

    // Reads and clears in one step, so one loss is reported once.
    bool takeDeviceLost() override { return lost_.exchange(false); }
    bool rgbBottomUp() const override { return false; }

private:
    struct Format {
        uint32_t pixelformat, width, height;
    };
    struct Mapping {
        uint8_t* data;
        size_t length;
    };

    // A format whose sizes the driver does not enumerate gives an empty list and so adds no
    // capability.
    std::vector<std::pair<uint32_t, uint32_t>> sizes(uint32_t pixelformat) {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        for (uint32_t i = 0;; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = pixelformat;
            if (xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                list.emplace_back(size.discrete.width, size.discrete.height);
            } else {  // a range: its two ends
                // A range is described by a single entry, so there is nothing further to ask for.
                // For 160x120 to 1920x1080 the list gets just those two sizes.
                list.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
                list.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
                break;
            }
        }
        return list;
    }

    void addIntervals(std::vector<CaptureDeviceCapability>& out, uint32_t pixelformat, uint32_t w, uint32_t h) {
        // Adds to both lists together, which keeps a capability's index valid for formats_.
        auto add = [&](int64_t min, int64_t max, int64_t standard) {
            CaptureDeviceCapability c;
            c.width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
            c.height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
            c.subtype = subtype_of(pixelformat);
            c.minInterval = min;
            c.maxInterval = max;
            c.defaultInterval = standard;
            out.push_back(c);
            formats_.push_back({pixelformat, w, h});
        };
        bool any = false;
        for (uint32_t i = 0;; ++i) {
            v4l2_frmivalenum interval{};
            interval.index = i;
            interval.pixel_format = pixelformat;
            interval.width = w;
            interval.height = h;
            if (xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) break;
            any = true;
            if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                const int64_t t = interval_100ns(interval.discrete);
                add(t, t, t);
            } else {
                const int64_t fastest = interval_100ns(interval.stepwise.min);
                // The smallest interval is the fastest rate, and it also serves as the default.
                // Steps inside the range are not listed.
                add(fastest, interval_100ns(interval.stepwise.max), fastest);
                break;
            }
        }
        // Keeps the size selectable; an interval of 0 passed on to setFormat() leaves the rate to
        // the driver.
        if (!any) add(0, 0, 0);  // the driver names no rates
    }

    void releaseBuffers() {
        // Unmapped first, because a driver can refuse to free buffers that are still mapped. The
        // request for zero buffers then frees them, so that a new format can be set.
        for (const Mapping& m : mapped_) munmap(m.data, m.length);
        mapped_.clear();
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        xioctl(fd_, VIDIOC_REQBUFS, &request);
    }

    // Rows padded beyond the picture are packed together, so samples always have tight rows.
    const uint8_t* tighten(const uint8_t* data, uint32_t& length) {
        uint32_t rows[3] = {}, tight[3] = {}, stride[3] = {};
        int planes = 0;
        if (!raw_planes(current_.pixelformat, current_.width, current_.height, bytesPerLine_, rows, tight, stride,
                        planes) ||
            stride[0] <= tight[0]) {
            return data;
        }
        uint64_t need = 0, have = 0;
        for (int p = 0; p < planes; ++p) {
            need += static_cast<uint64_t>(tight[p]) * rows[p];
            have += static_cast<uint64_t>(stride[p]) * rows[p];
        }
        // Copying by stride would read past the sample's end.
        if (have > length) return data;  // short sample: the source reports it
        // For NV12 at 640x480 with a stride of 704, 506880 bytes come in and 460800 go out. The
        // scratch buffer is reused from sample to sample, so the result holds only until the next
        // call.
        scratch_.resize(need);
        uint8_t* to = scratch_.data();
        const uint8_t* from = data;
        for (int p = 0; p < planes; ++p) {
            for (uint32_t r = 0; r < rows[p]; ++r, to += tight[p], from += stride[p]) std::memcpy(to, from, tight[p]);
        }
        length = static_cast<uint32_t>(need);
        return scratch_.data();
    }

    void stream() {
        while (streaming_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout bounds how long stop() waits when no frames arrive, since streaming_ is
            // looked at once per round.
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                lost_ = true;
                return;
            }
            if (ready == 0) continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) {
                // The descriptor is non-blocking, so a wake-up without a filled buffer ends here
                // and is polled again.
                if (errno == EAGAIN) continue;
                lost_ = true;  // ENODEV: unplugged
                return;
            }
            // A buffer flagged as damaged is not delivered, but it still goes back to the queue
            // below.
            if (buffer.index < mapped_.size() && (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
                uint32_t length = std::min<uint32_t>(buffer.bytesused, static_cast<uint32_t>(mapped_[buffer.index].length));
                const uint8_t* data = tighten(mapped_[buffer.index].data, length);
                // The data lies in the mapped buffer or in scratch_, both reused afterwards, so
                // the callback has to copy what it wants to keep.
                callback_(data, length);
            }
            // Returned only after the callback, because the driver may overwrite the buffer once
            // it is queued. Without this the driver would run out of buffers to fill.
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) != 0) {
                lost_ = true;
                return;
            }
        }
    }

    int fd_;
    std::vector<Format> formats_;  // parallel to the last capability list
    Format current_{0, 0, 0};
    uint32_t bytesPerLine_ = 0;
    std::vector<Mapping> mapped_;
    std::vector<uint8_t> scratch_;
    SampleCallback callback_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> lost_{false};
    std::thread thread_;
};

// "/dev/videoN" -> its stable name under /dev/v4l/by-id when one links there.
std::string stable_path(const std::string& node) {
    const char* folder = "/dev/v4l/by-id/";
    std::string best;
    if (DIR* dir = opendir(folder)) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string link = std::string(folder) + e->d_name;
            char* target = realpath(link.c_str(), nullptr);
            // The links are resolved to their full target before comparing. Directory order is not
            // fixed, so among several links to one node the alphabetically first is taken, giving
            // the same answer each time.
            if (target != nullptr && node == target && (best.empty() || link < best)) best = link;
            std::free(target);
        }
        closedir(dir);
    }
    return best.empty() ? node : best;
}

class V4l2Backend final : public CaptureDeviceBackend {
public:
    std::vector<CaptureDeviceEntry> enumerate() override {
        std::vector<int> numbers;
        if (DIR* dir = opendir("/dev")) {
            while (dirent* e = readdir(dir)) {
                int n = 0;
                char rest = 0;
                // The extra %c catches trailing characters: "video2" converts one item and is
                // taken, "video2x" converts two and is not.
                if (std::sscanf(e->d_name, "video%d%c", &n, &rest) == 1) numbers.push_back(n);
            }
            closedir(dir);
        }
        // Sorted as numbers, so video10 comes after video2.
        std::sort(numbers.begin(), numbers.end());
        std::vector<CaptureDeviceEntry> devices;
        for (int n : numbers) {
            const std::string node = "/dev/video" + std::to_string(n);
            const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            // A node that cannot be opened, for instance for lack of permission, is left out of
            // the list without an error.
            if (fd < 0) continue;
            std::string card;
            if (is_capture_node(fd, &card)) devices.push_back({card, stable_path(node)});
            close(fd);
        }
        return devices;
    }

    std::unique_ptr<CaptureDevice> open(const std::string& path, std::string& error) override {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errno_text(path.c_str());
            return nullptr;
        }
        // Checked again here, since the path comes from the caller and need not name a capture
        // node.
        if (!is_capture_node(fd, nullptr)) {
            close(fd);
            error = path + " is not a video capture device";
            return nullptr;
        }
        // From here the device owns the descriptor and closes it.
        return std::make_unique<V4l2Device>(fd);
    }
};

}  // namespace

CaptureDeviceBackend& system_capture_device_backend() {
    // Made on first use, which the language guards against concurrent callers. The backend has no
    // fields, so its calls share no state of their own.
    static V4l2Backend backend;
    return backend;
}

}  // namespace Mirn::Platform
