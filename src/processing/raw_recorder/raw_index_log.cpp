/*
 * Turns the outcome of indexing a stream file into log lines. log_raw_index stays silent for an
 * index taken from the footer or a stopped one, passes an unusable file's problems to
 * log_raw_read_problem, and sums up a playable file in one warning. The branches rely on their
 * order, each building on what the earlier ones ruled out.
 */
#include "processing/raw_recorder/raw_index_log.h"

#include "utils/log.h"

namespace Mirn {

void log_raw_read_problem(RawReadStatus status, int64_t offset, const std::string& detail, const std::string& path) {
    const std::string text = raw_read_text(status, path);
    if (raw_read_is_warning(status)) {
        MIRN_LOG_WARN("%s", text.c_str());
    } else {
        MIRN_LOG_ERROR("%s", text.c_str());
    }
    if (!detail.empty()) {
        MIRN_LOG_INFO("%s: %s (byte offset %lld)", path.c_str(), detail.c_str(), static_cast<long long>(offset));
    }
}

void log_raw_index(const RawIndex& index, const std::string& path, int64_t fileSize) {
    if (index.fromFooter || index.stopped) return;  // stopped: the playback ends, nothing is played
    // Also taken by a usable index with an empty problem list, where the loop logs nothing. Past
    // this return the list has an entry, which the front() call below needs.
    if (!index.usable() || index.problems.empty()) {
        for (const RawReadProblem& p : index.problems) log_raw_read_problem(p.status, p.offset, p.detail, path);
        return;
    }
    // Whole records after the header: what went wrong was the footer alone.
    const long long records = static_cast<long long>(index.records);
    const long long end = static_cast<long long>(index.walkEnd);
    const long long size = static_cast<long long>(fileSize);
    // Ring laps matter only for a file that was not closed; with ringLaps 2 the text says "the
    // last 2 laps", with any other positive count "the last lap".
    if (!index.closed && index.ringLaps > 0) {
        const char* laps = index.ringLaps == 2 ? "the last 2 laps" : "the last lap";
        MIRN_LOG_WARN("%s: cut short, the recording was not closed (no footer); playing its %lld whole records, up "
                      "to byte %lld of %lld, of %s of its ring buffer (%lld bytes where it was writing hold no "
                      "whole record)",
                      path.c_str(), records, end, size, laps, static_cast<long long>(index.skippedBytes));
    } else if (!index.closed) {
        MIRN_LOG_WARN("%s: cut short, the recording was not closed (no footer); playing its %lld whole records, up "
                      "to byte %lld of %lld",
                      path.c_str(), records, end, size);
    } else {
        // Closed but not read from its footer: the first problem is the one named as the footer's
        // damage.
        const RawReadProblem& p = index.problems.front();
        MIRN_LOG_WARN("%s: its footer is damaged (%s, byte offset %lld); playing its %lld whole records, up to byte "
                      "%lld of %lld",
                      path.c_str(), p.detail.c_str(), static_cast<long long>(p.offset), records, end, size);
    }
}

}  // namespace Mirn
