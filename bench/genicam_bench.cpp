// GenICam value reads against the same computation written directly in C++ (goal: within 20x,
// no allocation per read), and loading a generated 1 MB description against pugixml's own parse
// of the same text (goal: within 5x).

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "modules/genicam/genicam_xml.h"

namespace {

// The count only grows and covers all threads, so a benchmark notes it before its loop and
// subtracts afterwards. Relaxed order is enough, because no other data is published through it.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation of the process, so the read loops can show they make none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // must return a non-null pointer even for size 0. Hence the request for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The memory comes from malloc above, so both forms of delete have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Mirn;
using namespace Mirn::genicam;

// Exposure reads Raw through the converter; Payload combines Raw, B and C. These three registers
// lie back to back from 0x100, four bytes each, matching the layout of kBytes, so a change of
// address or length here needs the same change there.
const char* const kChain = R"(<RegisterDescription>
  <Port Name="Device"/>
  <Command Name="AcquisitionStart"><pValue>Acq</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop"><pValue>Acq</pValue><CommandValue>0</CommandValue></Command>
  <IntReg Name="Acq"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="Raw"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="B"><Address>0x104</Address><Length>4</Length><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="C"><Address>0x108</Address><Length>4</Length><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Float Name="Clock"><Value>74000000</Value></Float>
  <Float Name="Exposure"><pValue>ExposureConv</pValue></Float>
  <Converter Name="ExposureConv"><pVariable Name="CLK">Clock</pVariable>
    <FormulaTo>TO * CLK / 1000000</FormulaTo><FormulaFrom>FROM * 1000000 / CLK</FormulaFrom><pValue>Raw</pValue></Converter>
  <IntSwissKnife Name="Payload"><pVariable Name="A">Raw</pVariable><pVariable Name="B">B</pVariable>
    <pVariable Name="C">C</pVariable><Formula>(A * B) + (C &amp; 0xFF)</Formula></IntSwissKnife>
</RegisterDescription>)";

// The three registers as the camera sends them (big-endian): 0x00012345, 640, 0x1FF.
const uint8_t kBytes[12] = {0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00, 0x01, 0xFF};

// Plays the camera's part once: resolving the three registers comes first, then each pending read
// request gets its bytes from kBytes. The timed loops can then read values without a device.
GenicamXml answered_chain() {
    GenicamXml xml = GenicamXml::New::load(reinterpret_cast<const uint8_t*>(kChain), int32_t(std::strlen(kChain)), false);
    ValueContext ctx = xml.values();
    for (const char* name : {"Raw", "B", "C"}) {
        const auto& index = xml.model().index;
        for (size_t i = 0; i < index.size(); ++i) {
            // The result is dropped; the call is made for the requests that the next loop answers.
            // A link carries the node's position in the index beside its name.
            if (index[i].name == name) resolve_nl_int_val(NodeLink{name, int64_t(i)}, ctx, nullptr, false, false);
        }
    }
    for (ReadRequest& r : xml.readRequests()) {
        // The address becomes an offset into kBytes: B at 0x104 gives offset 4 and the bytes 00 00
        // 02 80, which is 640. There is no range check, so each requested register must lie within
        // 0x100 to 0x10B.
        r.data.assign(kBytes + (r.address - 0x100), kBytes + (r.address - 0x100) + r.length);
    }
    return xml;
}

// Searches the index linearly and takes the first match. The benchmarks call it before their
// loops, which keeps the search out of the measured time.
NodeLink link(const GenicamXml& xml, const char* name) {
    const auto& index = xml.model().index;
    for (size_t i = 0; i < index.size(); ++i) {
        if (index[i].name == name) return NodeLink{name, int64_t(i)};
    }
    // An unknown name yields position -1 and no error, so a misspelt name shows up only when the
    // link is resolved.
    return NodeLink{name, -1};
}

uint32_t big_endian_u32(const uint8_t* p) {
    uint32_t v;
    // memcpy allows any alignment of p. The swap presumes a little-endian host: 00 00 02 80 loads
    // as 0x80020000 and becomes 0x280, or 640.
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

void report_allocations(benchmark::State& state, uint64_t before) {
    // Call it straight after the loop, when iterations() holds the full count. The right side is
    // evaluated before the map inserts the counter, so the entry's own allocation is not counted.
    state.counters["allocs_per_read"] =
        benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}

// Every read loop and its yardstick start on a 64-byte boundary: the direct loops, a few
// instructions each, moved by up to 40% with where the linker happened to place them.
[[gnu::aligned(64)]] void BM_IntRegRead(benchmark::State& state) {
    GenicamXml xml = answered_chain();
    ValueContext ctx = xml.values();
    const NodeLink raw = link(xml, "Raw");
    // Taken last, after loading and linking, so that the allocations of the setup stay out of the
    // count.
    const uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(resolve_nl_int_val(raw, ctx, nullptr, false, false));
    report_allocations(state, before);
}
BENCHMARK(BM_IntRegRead);

[[gnu::aligned(64)]] void BM_IntRegDirect(benchmark::State& state) {
    // A run-time copy, as reads of the constant array could be computed at compile time.
    std::vector<uint8_t> bytes(kBytes, kBytes + 12);
    for (auto _ : state) {
        // Makes the compiler assume that the bytes may have changed, so that each iteration loads
        // them again instead of reusing one result.
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(int64_t(big_endian_u32(bytes.data())));
    }
}
BENCHMARK(BM_IntRegDirect);

[[gnu::aligned(64)]] void BM_FloatConverterRead(benchmark::State& state) {
    GenicamXml xml = answered_chain();
    ValueContext ctx = xml.values();
    const NodeLink exposure = link(xml, "Exposure");
    const uint64_t before = g_allocations.load();
    // Raw is 0x12345, or 74565, so FormulaFrom gives 74565 * 1000000 / 74000000, about 1007.64.
    for (auto _ : state) benchmark::DoNotOptimize(resolve_nl_float_val(exposure, ctx, nullptr, false));
    report_allocations(state, before);
}
BENCHMARK(BM_FloatConverterRead);

[[gnu::aligned(64)]] void BM_FloatConverterDirect(benchmark::State& state) {
    std::vector<uint8_t> bytes(kBytes, kBytes + 12);
    double clock = 74000000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        // Keeps the clock an unknown value; otherwise the compiler could fold the known divisor
        // into the calculation.
        benchmark::DoNotOptimize(clock);
        benchmark::DoNotOptimize(double(big_endian_u32(bytes.data())) * 1000000.0 / clock);
    }
}
BENCHMARK(BM_FloatConverterDirect);

[[gnu::aligned(64)]] void BM_IntSwissKnifeRead(benchmark::State& state) {
    GenicamXml xml = answered_chain();
    ValueContext ctx = xml.values();
    const NodeLink payload = link(xml, "Payload");
    const uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(resolve_nl_int_val(payload, ctx, nullptr, false, false));
    report_allocations(state, before);
}
BENCHMARK(BM_IntSwissKnifeRead);

[[gnu::aligned(64)]] void BM_IntSwissKnifeDirect(benchmark::State& state) {
    std::vector<uint8_t> bytes(kBytes, kBytes + 12);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        // Widened to 64 bits before the multiplication, so the product cannot wrap at 32 bits.
        // With these bytes the result is 74565 * 640 + 255 = 47721855.
        const int64_t a = big_endian_u32(bytes.data());
        const int64_t b = big_endian_u32(bytes.data() + 4);
        const int64_t c = big_endian_u32(bytes.data() + 8);
        benchmark::DoNotOptimize(a * b + (c & 0xFF));
    }
}
BENCHMARK(BM_IntSwissKnifeDirect);

// About 1 MB: features over registers and formulas, with links between them, as cameras have.
const std::string& large_description() {
    // Built once, on the first call, and then shared, so both load benchmarks parse identical
    // text. They fetch it before their loops, which leaves the generation untimed.
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Large\">\n<Port Name=\"Device\"/>\n"
                        "<Command Name=\"AcquisitionStart\"><pValue>R0</pValue><CommandValue>1</CommandValue></Command>\n"
                        "<Command Name=\"AcquisitionStop\"><pValue>R0</pValue><CommandValue>0</CommandValue></Command>\n"
                        "<Category Name=\"Root\">";
        const int n = 2400;
        // The category names every feature before any is defined, so these links all point
        // forward.
        for (int i = 0; i < n; ++i) t += "<pFeature>F" + std::to_string(i) + "</pFeature>";
        t += "</Category>\n";
        for (int i = 0; i < n; ++i) {
            const std::string s = std::to_string(i);
            // Each round adds three nodes: F takes its value from R, and K uses both R and F, so
            // one register is reached by two routes. The shift in the formula is escaped because a
            // bare < would break the XML.
            t += "<Integer Name=\"F" + s + "\"><ToolTip>Feature " + s + " of the camera</ToolTip>"
                 "<Description>A feature that the generated description holds to reach its size.</Description>"
                 "<Visibility>Expert</Visibility><pValue>R" + s + "</pValue><Min>0</Min><Max>65535</Max>"
                 "<Inc>1</Inc></Integer>\n"
                 "<IntReg Name=\"R" + s + "\"><Address>0x" + std::to_string(0x10000 + 4 * i) + "</Address>"
                 "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>"
                 "</IntReg>\n"
                 "<IntSwissKnife Name=\"K" + s + "\"><pVariable Name=\"A\">R" + s + "</pVariable><pVariable Name=\"B\">F" +
                 s + "</pVariable><Formula>(A &lt;&lt; 2) + B * 3</Formula></IntSwissKnife>\n";
        }
        t += "</RegisterDescription>\n";
        return t;
    }();
    return text;
}

void BM_LoadLargeDescription(benchmark::State& state) {
    const std::string& text = large_description();
    for (auto _ : state) {
        GenicamXml xml =
            GenicamXml::New::load(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), false);
        // SkipWithError does not leave the loop body: the rest of this iteration still runs, and
        // the loop ends at its next check.
        if (!xml) state.SkipWithError("the description did not load");
        benchmark::DoNotOptimize(xml);
    }
    // Both load benchmarks report bytes of the same text, so their throughputs compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadLargeDescription)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseLargeDescription(benchmark::State& state) {
    const std::string& text = large_description();
    for (auto _ : state) {
        // Created inside the loop, so freeing the tree is timed too, just as the other benchmark
        // times the destruction of its GenicamXml.
        pugi::xml_document doc;
        // load_buffer parses a private copy and leaves the shared text unchanged for later
        // iterations.
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PugixmlParseLargeDescription)->Unit(benchmark::kMillisecond);

}  // namespace

// glibc moves its mmap and trim thresholds with what the process freed before, so whether the
// loads of a few MB (ours and pugixml's) take fresh pages on every iteration depends on which
// benchmarks ran first and changes between builds. Fixed thresholds give every benchmark the
// same allocator: nothing is given back to the system between iterations.
int main(int argc, char** argv) {
    // Both values are in bytes, 256 MiB and 512 MiB, and still fit mallopt's int parameter. They
    // are set before any benchmark runs, so all of them start under the same settings.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv; whatever remains is reported
    // and ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
