#pragma once
// The log's daily file, written in whole lines: lines gather in memory and leave in one write(2)
// each gathering, once it holds kLogFileBlock bytes or its first line is kLogFileLatency old,
// whichever comes first, and at each flush (the log's flusher asks every kLogFileLatency, an
// error line at once). Worst case: a SIGKILL or a power cut takes the last kLogFileLatency of
// lines, or the last 4 KiB of a log busier than 16 KiB/s, as a 4 KiB stream buffer would; and
// `tail -f` shows a line at most kLogFileLatency late. The file's stream is unbuffered, so no buffer of its own ever ends a write in
// the middle of a line: a line that another writer appends on its own descriptor (the crash path
// writes with write(2) alone) lands between two lines, never inside one. A gathering never spans
// midnight: the lines of a day go into that day's file.
//
// A crash ends the process by its signal, past exit(): the crash path hands the gathering to the
// file itself (writeGatheredAtCrash), so the lines that led up to the crash are not the ones lost.
// The first line of a day opens that day's file at once, so that the crash path writes it there.
//
// A block that cannot be written (a full disk) is dropped, not tried again; the first block that
// is written after it begins with one line that says so: "<N> lines from <T1> to <T2> could not be
// written: <reason>" (UTC times of the first and last line lost).

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Mirn {

inline constexpr size_t kLogFileBlock = 4 * 1024;
inline constexpr std::chrono::milliseconds kLogFileLatency{250};

class WholeLineFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // As spdlog's daily file sink: `file` dated per day, rotated at midnight, `maxFiles` kept.
    // Throws spdlog::spdlog_ex when the file cannot be opened, as that sink does.
    WholeLineFileSink(const std::string& file, uint16_t maxFiles);
    ~WholeLineFileSink() override;

    // Crash path only: a signal handler on any thread. Writes what is gathered with write(2) and
    // from then on each line as it comes. The sink's lock is taken only if it comes free within
    // 100 ms: another thread in the middle of a line leaves it at once, while a thread that
    // crashed inside the log never does, and its gathering, perhaps half a line, then stays.
    void writeGatheredAtCrash();
    // Crash path: a descriptor of the file the lines go to (-1 before the first), for a line
    // written around the log; one number for the sink's life, never closed or reused under it.
    int fileAtCrash() const { return fd_.load(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void writeGathered();
    // The block as one write; false, with its lines counted into hole_, when the write failed.
    bool writeBlock(const std::string& text);
    void openFileOf(spdlog::log_clock::time_point time);
    // "<N> lines from <T1> to <T2> could not be written: <reason>", formatted as a line of the log.
    std::string holeLine() const;

    // The lines of the blocks that failed since the last write that worked.
    struct Hole {
        size_t lines = 0;
        spdlog::log_clock::time_point from{}, to{};
        std::string reason;
    };

    // The crash path's descriptor of the open file; set by the first file's open, before file_ is.
    std::atomic<int> fd_{-1};
    std::atomic<bool> writeThrough_{false};
    std::unique_ptr<spdlog::sinks::daily_file_sink_st> file_;
    spdlog::memory_buf_t formatted_;
    std::string gathered_;
    spdlog::log_clock::time_point gatheredFrom_{};
    spdlog::log_clock::time_point nextMidnight_{};  // of the gathering's first line
    spdlog::log_clock::time_point fileMidnight_{};  // where the open file's day ends
    spdlog::log_clock::time_point lastLineTime_{};
    Hole hole_;
};

}  // namespace Mirn
