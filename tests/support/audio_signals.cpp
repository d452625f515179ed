/*
 * Makes raw float signals by running sox, reads and writes them, and measures how closely one
 * follows another. Generation and conversion both end in sox_make, which runs one argument list;
 * the files it leaves are what the reader loads. Matching narrows a wide lag range by onset, picks
 * an integer lag by normalised correlation, then refines it with a golden-section search.
 * compare_at scores every candidate of that search and the fixed-lag case too, so their gains and
 * ratios are comparable.
 */
#include "support/audio_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/media_tools.h"

namespace Mirn::TestUtil {
namespace {

// Taps on each side: a fractional lag reads 64 recorded samples for each one it makes.
constexpr int kSincHalfTaps = 32;

// Windowed-sinc weights of the taps around a position `fraction` (0 <= fraction < 1) past a
// sample: tap k (k = -kSincHalfTaps + 1 .. kSincHalfTaps) is the sample k after that one.
std::vector<double> sinc_weights(double fraction) {
    std::vector<double> w;
    for (int k = -kSincHalfTaps + 1; k <= kSincHalfTaps; ++k) {
        const double x = fraction - k;
        // At x = 0 the quotient is 0/0, so its limit of 1 is used.
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        // For fraction 0.25, k = -31 gives t = 63.25/64 and k = 32 gives 0.25/64: the window is
        // near zero at both ends.
        const double t = (x + kSincHalfTaps) / (2.0 * kSincHalfTaps);  // 0 .. 1 over the taps
        const double blackman = 0.42 - 0.5 * std::cos(2.0 * M_PI * t) + 0.08 * std::cos(4.0 * M_PI * t);
        w.push_back(sinc * blackman);
    }
    return w;
}

// Fits recorded = gain * reference at one lag. One pass gathers three sums, from which both the
// gain and the residual follow without a second pass.
SignalMatch compare_at(const std::vector<float>& reference, const std::vector<float>& recorded, size_t from,
                       size_t length, double lag) {
    // Floor, not truncation, keeps the fraction in [0, 1) for negative lags: -2.25 becomes -3 and
    // 0.75.
    const double whole = std::floor(lag);
    const std::vector<double> weights = sinc_weights(lag - whole);
    // A whole lag reads samples directly, so an exact copy is not altered by interpolation and no
    // margin is lost at the ends.
    const bool integral = lag == whole;
    double xx = 0.0, xy = 0.0, yy = 0.0;
    size_t used = 0;
    for (size_t n = from; n < from + length && n < reference.size(); ++n) {
        const int64_t base = static_cast<int64_t>(n) + static_cast<int64_t>(whole);
        double y = 0.0;
        if (integral) {
            // Positions outside the recording are skipped, not taken as zero, so they lower `used`
            // instead of counting as noise.
            if (base < 0 || base >= static_cast<int64_t>(recorded.size())) continue;
            y = recorded[static_cast<size_t>(base)];
        } else {
            // All taps, base - 31 to base + 32, must lie inside the recording.
            if (base - kSincHalfTaps + 1 < 0 || base + kSincHalfTaps >= static_cast<int64_t>(recorded.size())) continue;
            for (int k = -kSincHalfTaps + 1; k <= kSincHalfTaps; ++k) {
                y += weights[static_cast<size_t>(k + kSincHalfTaps - 1)] * recorded[static_cast<size_t>(base + k)];
            }
        }
        const double x = reference[n];
        xx += x * x;
        xy += x * y;
        yy += y * y;
        ++used;
    }
    SignalMatch m;
    m.lag = lag;
    // The defaults, gain 0 and -1000 dB, lose against any real match. A silent reference also
    // stops here, before the division by xx.
    if (used < length / 2 || xx <= 0.0) return m;  // too little overlap to say anything
    m.gain = xy / xx;
    const double signal = m.gain * m.gain * xx;
    // The sum of (y - gain * x)² written out. For a perfect match rounding can leave zero or less,
    // so a floor keeps the logarithm finite: xx = 4, xy = 2, yy = 1 gives gain 0.5, signal 1,
    // noise 1e-30 and 300 dB.
    const double noise = std::max(yy - 2.0 * m.gain * xy + signal, 1e-30);
    m.snrDb = 10.0 * std::log10(std::max(signal, 1e-30) / noise);
    return m;
}

}  // namespace

bool sox_available() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// Sox applies format options to the file named after them, so the output options stand between the
// input and `path`, and the effects come last.
bool sox_make(const std::vector<std::string>& input, int rate, int channels, const std::string& path,
              const std::vector<std::string>& effects) {
    std::vector<std::string> argv = {"sox", "-q", "-R"};  // -R: the same "random" signals every run
    argv.insert(argv.end(), input.begin(), input.end());
    for (const std::string& a : {std::string("-t"), std::string("raw"), std::string("-e"), std::string("floating-point"),
                                 std::string("-b"), std::string("32"), std::string("-r"), std::to_string(rate),
                                 std::string("-c"), std::to_string(channels), path}) {
        argv.push_back(a);
    }
    argv.insert(argv.end(), effects.begin(), effects.end());
    return run_program(argv);
}

bool sox_synth(const std::string& signal, double seconds, double gain, int rate, int channels, const std::string& path) {
    std::vector<std::string> effects = {"synth", std::to_string(seconds)};
    size_t at = 0;
    while (at < signal.size()) {
        const size_t space = signal.find(' ', at);
        effects.push_back(signal.substr(at, space == std::string::npos ? std::string::npos : space - at));
        // Without this, npos + 1 would wrap to 0 and the split would start over.
        if (space == std::string::npos) break;
        at = space + 1;
    }
    effects.push_back("vol");
    effects.push_back(std::to_string(gain));
    return sox_make({"-n"}, rate, channels, path, effects);
}

// Adds only the effects that are needed: 44100 Hz stereo to 48000 Hz mono gives "remix - rate -v
// 48000", mixing down first so that one channel is resampled.
bool sox_convert(const std::string& in, int inRate, int inChannels, const std::string& out, int outRate,
                 int outChannels) {
    std::vector<std::string> effects;
    if (outChannels == 1 && inChannels > 1) effects.insert(effects.end(), {"remix", "-"});  // the mean of the channels
    if (inChannels == 1 && outChannels == 2) effects.insert(effects.end(), {"remix", "1", "1"});
    if (inRate != outRate) effects.insert(effects.end(), {"rate", "-v", std::to_string(outRate)});
    return sox_make({"-t", "raw", "-e", "floating-point", "-b", "32", "-r", std::to_string(inRate), "-c",
                     std::to_string(inChannels), in},
                    outRate, outChannels, out, effects);
}

// Bytes after the last whole float are dropped (10 bytes give 2 samples). A file that can't be
// opened gives an empty vector.
std::vector<float> read_raw_floats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
    return samples;
}

bool write_raw_floats(const std::string& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return static_cast<bool>(out);
}

// `channels` must be above zero, since it is both divisor and step. With 2 channels, channel 1
// takes samples 1, 3, 5 and so on.
std::vector<float> channel_of(const std::vector<float>& interleaved, int channels, int channel) {
    std::vector<float> out;
    out.reserve(interleaved.size() / static_cast<size_t>(channels));
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels)) {
        out.push_back(interleaved[i]);
    }
    return out;
}

// The first sample at a quarter of the loudest one: where a signal that starts at once begins.
int64_t onset(const std::vector<float>& samples) {
    float loudest = 0.0f;
    for (float v : samples) loudest = std::max(loudest, std::fabs(v));
    for (size_t i = 0; i < samples.size(); ++i) {
        // In pure silence the threshold is 0, so the first sample already meets it and the onset
        // is 0.
        if (std::fabs(samples[i]) >= 0.25f * loudest) return static_cast<int64_t>(i);
    }
    return 0;
}

SignalMatch match_signal(const std::vector<float>& reference, const std::vector<float>& recorded, size_t from,
                         size_t length, int64_t minLag, int64_t maxLag) {
    // A wide range is first narrowed to where the recording's sound begins: the signals start at
    // full level after silence.
    if (maxLag - minLag > 4096) {
        // Reference sound starting at 100 and recorded sound at 5100 give a guess of 5000 and the
        // range 3976 to 6024, still cut to the caller's limits.
        const int64_t guess = onset(recorded) - onset(reference);
        minLag = std::max(minLag, guess - 1024);
        maxLag = std::min(maxLag, guess + 1024);
    }
    // The integer lag of the best normalised correlation, over the first stretch of the range.
    const size_t window = std::min<size_t>(length, 8192);
    // The energy of any window is then one subtraction, instead of a new sum at each lag.
    std::vector<double> energy(recorded.size() + 1, 0.0);  // prefix sums of recorded²
    for (size_t i = 0; i < recorded.size(); ++i) energy[i + 1] = energy[i] + double(recorded[i]) * recorded[i];
    double best = -1.0;
    int64_t bestLag = minLag;
    for (int64_t lag = minLag; lag <= maxLag; ++lag) {
        const int64_t start = static_cast<int64_t>(from) + lag;
        // Only lags whose whole window lies in the recording are scored.
        if (start < 0 || start + static_cast<int64_t>(window) > static_cast<int64_t>(recorded.size())) continue;
        double dot = 0.0;
        for (size_t n = 0; n < window && from + n < reference.size(); ++n) {
            dot += double(reference[from + n]) * recorded[static_cast<size_t>(start) + n];
        }
        const double e = energy[static_cast<size_t>(start) + window] - energy[static_cast<size_t>(start)];
        // Dividing by the recorded level stops a loud passage from beating the true match: 6 over
        // energy 9 scores 2, but 8 over energy 25 only 1.6. The reference's energy is the same at
        // each lag, so it is left out.
        const double score = e > 0.0 ? dot / std::sqrt(e) : 0.0;
        // A tie keeps the smallest lag.
        if (score > best) best = score, bestLag = lag;
    }
    // The fraction: a golden-section search of the ratio between the neighbours.
    double lo = static_cast<double>(bestLag) - 1.0, hi = static_cast<double>(bestLag) + 1.0;
    // As phi² = 1 - phi, one inner point of the old interval is also one of the new, so each step
    // needs just one compare_at. Forty steps shrink the width from 2 samples to below 1e-8.
    const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - phi * (hi - lo), b = lo + phi * (hi - lo);
    SignalMatch ma = compare_at(reference, recorded, from, length, a);
    SignalMatch mb = compare_at(reference, recorded, from, length, b);
    for (int i = 0; i < 40; ++i) {
        // The better point shows which end to drop, assuming a single peak between the neighbours.
        // The order of the assignments matters: each value is passed on before it is overwritten.
        if (ma.snrDb > mb.snrDb) {
            hi = b, b = a, mb = ma;
            a = hi - phi * (hi - lo);
            ma = compare_at(reference, recorded, from, length, a);
        } else {
            lo = a, a = b, ma = mb;
            b = lo + phi * (hi - lo);
            mb = compare_at(reference, recorded, from, length, b);
        }
    }
    // The search only comes near the whole lag and interpolates there, so that lag is scored by
    // itself and wins a tie.
    SignalMatch whole = compare_at(reference, recorded, from, length, static_cast<double>(bestLag));
    const SignalMatch& fractional = ma.snrDb > mb.snrDb ? ma : mb;
    return fractional.snrDb > whole.snrDb ? fractional : whole;
}

SignalMatch match_at_lag(const std::vector<float>& reference, const std::vector<float>& recorded, size_t from,
                         size_t length, int64_t lag) {
    return compare_at(reference, recorded, from, length, static_cast<double>(lag));
}

// The mean is over the samples actually present, so a length past the end doesn't dilute it; an
// empty range gives 0.
double rms(const std::vector<float>& samples, size_t from, size_t length) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; i < from + length && i < samples.size(); ++i, ++n) sum += double(samples[i]) * samples[i];
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

size_t longest_zero_run(const std::vector<float>& samples, size_t from, size_t length) {
    size_t longest = 0, run = 0;
    for (size_t i = from; i < from + length && i < samples.size(); ++i) {
        // Negative zero compares equal to 0 and counts too.
        run = samples[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace Mirn::TestUtil
