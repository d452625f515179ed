// Writes the seed files of the GenICam fuzz targets into a folder: "loader" seeds (a mode byte,
// then a description, plain or zipped with minizip) or "formula" seeds (formula texts).
//   write_genicam_seeds loader <folder>
//   write_genicam_seeds formula <folder>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <minizip/zip.h>

namespace {

// One description with every supported node kind and the usual shapes of real cameras.
const char* const kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Seed" VendorName="Mirn">
  <Category Name="Root"><pFeature>Width</pFeature><pFeature>ExposureTime</pFeature></Category>
  <Group Comment="image">
    <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><pMax>WidthMax</pMax><Inc>4</Inc></Integer>
    <Integer Name="WidthMax"><Value>4096</Value></Integer>
    <IntReg Name="WidthReg"><Address>0x30204</Address><Length>4</Length><AccessMode>RW</AccessMode>
      <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  </Group>
  <Float Name="ExposureTime"><pValue>ExposureConv</pValue><Unit>us</Unit></Float>
  <Converter Name="ExposureConv"><pVariable Name="CLK">Clock</pVariable>
    <FormulaTo>TO * CLK / 1000000</FormulaTo><FormulaFrom>FROM * 1000000 / CLK</FormulaFrom>
    <pValue>ExposureRaw</pValue></Converter>
  <Float Name="Clock"><Value>74000000</Value></Float>
  <IntReg Name="ExposureRaw"><Address>0x30300</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <FloatReg Name="DeviceTemperatureReg"><Address>0x40</Address><Length>4</Length><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess></FloatReg>
  <Float Name="DeviceTemperature"><pValue>DeviceTemperatureReg</pValue></Float>
  <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><pVariable Name="H">Height</pVariable>
    <Constant Name="BPP">2</Constant><Expression Name="PIX">W * H</Expression><Formula>PIX * BPP</Formula></IntSwissKnife>
  <Integer Name="Height"><pIndex>Width</pIndex><ValueIndexed Index="0">480</ValueIndexed><ValueDefault>1080</ValueDefault></Integer>
  <SwissKnife Name="FrameRate"><pVariable Name="E">ExposureTime</pVariable><Formula>(E > 0) ? 1000000 / E : 0</Formula></SwissKnife>
  <IntConverter Name="Offset"><pVariable Name="S">Width</pVariable><FormulaTo>TO - S</FormulaTo>
    <FormulaFrom>FROM + S</FormulaFrom><pValue>OffsetReg</pValue></IntConverter>
  <MaskedIntReg Name="OffsetReg"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><LSB>31</LSB><MSB>16</MSB><Endianess>BigEndian</Endianess></MaskedIntReg>
  <Boolean Name="ReverseX"><pValue>ReverseReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="ReverseReg"><Address>0x60</Address><pLength>LengthFour</pLength><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></IntReg>
  <Integer Name="LengthFour"><Value>4</Value></Integer>
  <Enumeration Name="PixelFormat"><pValue>PixelFormatReg</pValue>
    <EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="BayerRG8"><pIsAvailable>ReverseX</pIsAvailable><Value>0x01080009</Value></EnumEntry></Enumeration>
  <IntReg Name="PixelFormatReg"><Address>0x70</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></IntReg>
  <String Name="DeviceVendorName"><pValue>VendorReg</pValue></String>
  <StringReg Name="VendorReg"><Address>0x48</Address><Length>32</Length><pPort>Device</pPort></StringReg>
  <Command Name="AcquisitionStart"><pValue>AcqReg</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop"><pValue>AcqReg</pValue><CommandValue>0</CommandValue></Command>
  <Command Name="DeviceReset"><pValue>ResetReg</pValue><CommandValue>1</CommandValue></Command>
  <MaskedIntReg Name="AcqReg"><Address>124</Address><pAddress>Base</pAddress><Length>4</Length>
    <AccessMode>WO</AccessMode><pPort>Device</pPort><Bit>0</Bit></MaskedIntReg>
  <IntReg Name="ResetReg"><Address>0x80</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Base"><Value>0x30000</Value></Integer>
  <Register Name="Lut"><Address>0x1000</Address><Length>64</Length><pPort>Device</pPort></Register>
  <StructReg Comment="Status"><Address>0x90</Address><Length>4</Length><pPort>Device</pPort>
    <StructEntry Name="Busy"><Bit>0</Bit></StructEntry>
    <StructEntry Name="Code"><LSB>15</LSB><MSB>8</MSB></StructEntry></StructReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

// Each text becomes one file, named by its position: formula0 to formula10. Inserting an entry
// renames the seeds after it. The second one rounds to a step counted from MIN: with a scaled
// value of 103, MIN 16 and INC 4 it takes 103 + 2 - 16 = 89, truncates 89 / 4 to 22 and gives 16 +
// 88 = 104. The third falls through its comparisons of 3 with 0, 1 and 2 to 0xffffffff. The last
// two have unbalanced parentheses, one left open and one closed too often.
const char* const kFormulas[] = {
    "( ( 0 <> 1 ) ? 255 : ( ( 12 > 12 ) && ( 1 = 1 ) ? ( 0xFFF << ( 12 - 12 ) ) : ( ( 1 << 8) -1 ) ) )",
    "MIN+TRUNC((TRUNC(((FROM*CLOCK_FREQUENCY)/1000000)+(INC/2))-MIN)/INC)*INC",
    "(((3=0)||(3=1))?((3=0)?10:10):((3=2)?10:0xffffffff))",
    "10*(2**14)/6.020599913",
    "SGN(A - 3) + NEG(B) + ~(K) % 5 ^ 3 | 1 & 7",
    "((-1)=(-1))?(1?0:1):(-1)",
    "Y + PAIR * X >> 2 <= 4 >= 1 < 2 > 0",
    "ATAN(1.5) + COS(A) + SIN(B) + TAN(K) + ABS(-2) + EXP(1) + LN(2) + LG(3) + SQRT(4) + ROUND(2.5) + ASIN(0.5)",
    "SELF",
    "(1 + 2",
    "1 + 2)",
};

// Writes the bytes unchanged: binary mode prevents newline translation, and the length comes from
// the string, so zero bytes inside a seed are kept. An existing file is replaced. On failure it
// prints the path itself, so callers only pass the result on.
bool write_file(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The order matters: fwrite runs only when the file opened, and a count below the full size is
    // a failure too.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // The file is null when fopen failed, and fclose must not be given a null pointer.
        if (file) std::fclose(file);
        return false;
    }
    std::fclose(file);
    return true;
}

// A zip archive holding the given files, written through minizip into a file, read back.
std::string zip_of(const std::string& path, const std::vector<std::string>& texts) {
    // Creates a new archive at path, replacing what is there, so main can use one temporary name
    // for both archives. An empty result always means failure, since even an archive without
    // entries has an end record.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return {};
    for (size_t i = 0; i < texts.size(); ++i) {
        // The index keeps entry names distinct when the same text is stored twice: camera0.xml,
        // camera1.xml.
        const std::string name = "camera" + std::to_string(i) + ".xml";
        // Zeroed, so no current time enters the entry and the archive does not vary with the time
        // of the run.
        zip_fileinfo info{};
        // Open, write and close have to run in this order for each entry; the first step that
        // fails skips the rest.
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, texts[i].data(), static_cast<unsigned>(texts[i].size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            // The handle must be closed on this path as well, or it would leak.
            zipClose(zip, nullptr);
            return {};
        }
    }
    // Closing writes the central directory, so the file is a complete archive only from here on
    // and must not be read back earlier.
    zipClose(zip, nullptr);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string bytes;
    char buffer[4096];
    // Appends just the n bytes read, so a last chunk shorter than the buffer brings no stale
    // bytes; a read of 0 ends the loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    // The temporary file lies in the corpus folder and would otherwise remain there as a seed
    // without a mode byte.
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

// Exits with 2 for wrong arguments, 1 when a seed cannot be made and 0 when all are written.
int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "loader") != 0 && std::strcmp(argv[1], "formula") != 0)) {
        std::fprintf(stderr, "usage: %s loader|formula <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    if (std::strcmp(argv[1], "formula") == 0) {
        int i = 0;
        for (const char* f : kFormulas) {
            // Formula seeds are the bare text with no mode byte in front, unlike the loader seeds.
            if (!write_file(folder + "/formula" + std::to_string(i++), f)) return 1;
        }
        return 0;
    }
    const std::string doc = kDescription;
    const std::string one = zip_of(folder + "/tmp.zip", {doc});
    // Two entries with the same description give an archive that holds more than one candidate
    // document.
    const std::string two = zip_of(folder + "/tmp.zip", {doc, doc});
    if (one.empty() || two.empty()) {
        std::fprintf(stderr, "cannot write the zip seeds\n");
        return 1;
    }
    // The first byte is the mode: 0 before plain XML, 1 before an archive. zipped.zip therefore
    // begins with 01 50 4B, not with the usual 50 4B. The prefix is built with a count because a
    // "\0" literal would convert to an empty string and the mode byte would be lost. The && chain
    // stops at the first file that cannot be written.
    const bool ok = write_file(folder + "/plain.xml", std::string(1, '\0') + doc) &&
                    write_file(folder + "/small.xml", std::string(1, '\0') +
                                                          "<RegisterDescription><Integer Name=\"A\"><Value>1</Value>"
                                                          "</Integer></RegisterDescription>") &&
                    write_file(folder + "/zipped.zip", std::string(1, '\1') + one) &&
                    write_file(folder + "/two.zip", std::string(1, '\1') + two);
    return ok ? 0 : 1;
}
