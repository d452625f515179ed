#pragma once
// Test signals for the audio tests and how closely a recording follows one. The signals are made
// by sox (tones, pink noise, rate changes with its own resampler), independently of the program's
// FFmpeg conversions; a recording is compared with its source after alignment: the integer lag
// of the best correlation, refined to a fraction of a sample (a resampler delays by fractions),
// and the least-squares gain. The result is the signal-to-noise ratio of what remains.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

// Whether sox is installed (tests skip without it).
bool sox_available();
// "sox <input> -t raw -e floating-point -b 32 -r <rate> -c <channels> <path> <effects>": raw
// interleaved 32-bit float. `input` is "-n" for a generated signal, or a file (then with its own
// format options in front). True when sox succeeded.
bool sox_make(const std::vector<std::string>& input, int rate, int channels, const std::string& path,
              const std::vector<std::string>& effects);
// `seconds` of a signal made by sox's synth effect ("sine 1000", "pinknoise"), `gain` (0..1)
// of full scale, raw float, interleaved.
bool sox_synth(const std::string& signal, double seconds, double gain, int rate, int channels, const std::string& path);
// A raw float file converted by sox to another rate or channel count (its very-high-quality
// resampler).
bool sox_convert(const std::string& in, int inRate, int inChannels, const std::string& out, int outRate,
                 int outChannels);

std::vector<float> read_raw_floats(const std::string& path);
bool write_raw_floats(const std::string& path, const std::vector<float>& samples);
// Channel `channel` of `channels` interleaved.
std::vector<float> channel_of(const std::vector<float>& interleaved, int channels, int channel);

struct SignalMatch {
    double lag = 0.0;   // recorded[n + lag] follows reference[n]
    double gain = 0.0;  // recorded / reference
    double snrDb = -1000.0;
};
// How `recorded` follows `reference[from, from + length)`, at the best lag in [minLag, maxLag]
// (samples, fractions found around the best integer one). Both are one channel. A range wider
// than 4096 samples is narrowed to 1024 either side of where the two signals begin (their first
// sample at a quarter of their loudest): signals that start at full level after silence.
SignalMatch match_signal(const std::vector<float>& reference, const std::vector<float>& recorded, size_t from,
                         size_t length, int64_t minLag, int64_t maxLag);
// The same at a given integer lag, without a search.
SignalMatch match_at_lag(const std::vector<float>& reference, const std::vector<float>& recorded, size_t from,
                         size_t length, int64_t lag);

// The root mean square of samples [from, from + length).
double rms(const std::vector<float>& samples, size_t from, size_t length);
// The longest run of samples that are exactly 0 in [from, from + length): a sound server that
// had nothing to play put them there (sound that was there never has more than one or two).
size_t longest_zero_run(const std::vector<float>& samples, size_t from, size_t length);

}  // namespace Mirn::TestUtil
