// Waveform text files: the reading of values, compared value for value and bit for bit with fscanf("%lf,") over
// generated files, and the load of a channel's waveform from a file.
#include "support/temp_file.h"
#include "support/waveform_fixture.h"
#include "waveform/text_value_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

// ---- The reading, beside fscanf ----

constexpr std::size_t MAX_VALUES = 64;

// The reader reads as the C library's scanner of glibc does, correctly rounded. The fscanf of the MinGW runtime
// is no reference for it: it rounds some decimals one unit in the last place off (-9.2860e+44) and reads "0xp1"
// as 0, so on Windows the comparisons over generated and edge-case texts are left to the Linux builds.
#ifdef _WIN32
#define SKIP_WITHOUT_GLIBC_FSCANF() GTEST_SKIP() << "the MinGW runtime's fscanf is no reference for the reader"
#else
#define SKIP_WITHOUT_GLIBC_FSCANF() static_cast<void>(0)
#endif

// The bit patterns of the values that one fscanf(f, "%lf,") call after another reads, up to the first call that
// does not convert exactly one value.
std::vector<std::uint64_t> ReadWithFscanf(const char* path, std::size_t max) {
    std::vector<std::uint64_t> bits;
    std::FILE* f = std::fopen(path, "r");
    double v = 0.0;
    while (f != nullptr && bits.size() < max && std::fscanf(f, "%lf,", &v) == 1)
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    if (f != nullptr) std::fclose(f);
    return bits;
}

// The reader in chunks of chunk bytes; batch 1 reads with Next, a larger batch with Read, batch values at a time.
std::vector<std::uint64_t> ReadWithReader(const char* path, std::size_t max, std::size_t chunk, std::size_t batch) {
    std::vector<std::uint64_t> bits;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return bits;
    TextValueReader reader(f, chunk);
    std::vector<double> values(batch);
    for (;;) {
        const std::size_t want = std::min(batch, max - bits.size());
        const std::size_t got = batch == 1 ? (reader.Next(values.data()) ? 1 : 0) : reader.Read(values.data(), want);
        for (std::size_t i = 0; i < got; ++i) bits.push_back(std::bit_cast<std::uint64_t>(values[i]));
        if (got < want || bits.size() == max) break;
    }
    std::fclose(f);
    return bits;
}

// Chunks down to one byte, so that numbers, words and separators fall across the buffer's refills.
constexpr struct {
    std::size_t chunk;
    std::size_t batch;
} kWays[] = {{1, 1}, {2, 3}, {3, 1}, {7, 64}, {16, 1}, {TextValueReader::DEFAULT_CHUNK_BYTES, 1},
             {TextValueReader::DEFAULT_CHUNK_BYTES, 1'000'000}};

void ExpectSameReading(const std::string& text, std::size_t max = MAX_VALUES) {
    const TempFile file(text);
    const std::vector<std::uint64_t> want = ReadWithFscanf(file.Path(), max);
    for (const auto& way : kWays) {
        ASSERT_EQ(ReadWithReader(file.Path(), max, way.chunk, way.batch), want)
            << "chunk " << way.chunk << ", batch " << way.batch << ", text:\n" << text;
    }
}

// Texts of numbers in every form the scanner knows, and of what it stumbles over.
class TextGenerator {
public:
    explicit TextGenerator(std::uint64_t seed) : rng_(seed) {}

    std::string File() {
        std::string text;
        const int n = Pick(1, 60);
        for (int i = 0; i < n; ++i) text += Token() + Separator();
        return text;
    }

    // Mostly numbers, now and then a word, an edge of the scanner or junk (which ends the reading there).
    std::string Token() {
        const int k = Pick(0, 99);
        if (k < 85) return Number();
        if (k < 90) return Pick(kWords);
        if (k < 97) return Pick(kEdges);
        return Pick(kJunk);
    }

    // A number in one of the forms a program writes.
    std::string Number() {
        const int k = Pick(0, 99);
        if (k < 30) return Decimal();
        if (k < 45) return Printed(std::snprintf(text_, sizeof text_, "%.17g", RandomDouble()));
        if (k < 60) return Printed(std::snprintf(text_, sizeof text_, "%.*e", Pick(0, 25), RandomDouble()));
        if (k < 70) return Printed(std::snprintf(text_, sizeof text_, k % 2 == 0 ? "%a" : "%A", RandomDouble()));
        if (k < 94) {
            return Printed(std::snprintf(text_, sizeof text_, "%.6f",
                                         std::uniform_real_distribution<double>(0.0, 30.0)(rng_)));
        }
        if (k < 97) return ManyDigits();
        return LongMantissa();
    }

private:
    static constexpr const char* kWords[] = {"nan",  "NAN",      "-nan",      "+NaN",   "nan(123)", "nan()", "inf",
                                             "-INF", "Infinity", "+infinity", "infin",  "infx",     "infix", "in",
                                             "n",    "na",       "-i",        "INFINITYx"};
    static constexpr const char* kEdges[] = {
        "9007199254740993",        "9007199254740992",      "2.2250738585072011e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623159e308",  "1e-400",
        "0e99999",                 "-0",                    "-0.0e-5",                 "0x",
        "0X",                      "0x.",                   "0x.p1",                   "0xp1",
        "0x1p",                    "0x1P+",                 "0x1.fffffffffffff8p1023", "0x1p-1075",
        "-0x0p0",                  "0x1.8",                 "0xg",                     "00x1",
        "1e",                      "1e+",                   "1E-",                     "1.",
        ".5",                      "+.5e",                  "123456789012345678901234567890", "1e5.3",
        "0.000000000000000000000000000001", "1e22",         "1e23",                    "123456789e-22",
        "9007199254740993e-22",    "0.1e-22",               "1.2.3"};
    static constexpr const char* kJunk[] = {".",    "-", "+", "-.", "e5",  "E",  ";",    "x",  "..5",  "--1",
                                            "+-1",  "(", ")", "1..2", "\x01", "\xA0", "\xFF", "#",  "1e5e5", "0,0"};
    static constexpr const char* kSeparators[] = {",", ",", ", ", " ", "\n", "\t", "\r\n", ",\n", "\v", "\f",
                                                  ", \n  ", ",", ", ", ",", "\n", ", ", "", " ,", ",,"};

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <std::size_t N>
    std::string Pick(const char* const (&list)[N]) {
        return list[static_cast<std::size_t>(Pick(0, static_cast<int>(N) - 1))];
    }
    std::string Separator() { return Pick(0, 200) == 0 ? std::string(1, '\0') : Pick(kSeparators); }
    double RandomDouble() { return std::bit_cast<double>(rng_()); }
    std::string Digits(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Pick(0, 9));
        return s;
    }
    std::string Sign() { return Pick(kSigns); }
    static constexpr const char* kSigns[] = {"", "", "", "-", "+"};

    std::string Decimal() {
        std::string s = Sign() + (Pick(0, 3) == 0 ? "0" : "") + Digits(Pick(0, 6));
        if (Pick(0, 1) == 1 || s.empty() || s.back() < '0') s += "." + Digits(Pick(1, 9));
        if (Pick(0, 3) == 0) s += (Pick(0, 1) == 0 ? "e" : "E") + Sign() + Digits(Pick(0, 3));
        return s;
    }
    // Up to 19 significant digits and a power of ten around the range of exact integer rounding, ties among them
    // (2^53 + 1 and its neighbours scaled by powers of ten).
    std::string ManyDigits() {
        std::string s = Pick(0, 4) == 0 ? std::to_string(9007199254740992ull + static_cast<unsigned>(Pick(0, 9)))
                                        : Digits(Pick(14, 19));
        if (Pick(0, 1) == 1) s.insert(static_cast<std::size_t>(Pick(1, static_cast<int>(s.size()))), ".");
        return Sign() + s + "e" + std::to_string(Pick(-25, 25));
    }
    std::string LongMantissa() {
        std::string s = Sign() + Digits(Pick(1, 400));
        if (Pick(0, 1) == 1) s += "." + Digits(Pick(0, 400));
        if (Pick(0, 1) == 1) s += "e" + std::to_string(Pick(-400, 400));
        return s;
    }
    std::string Printed(int n) { return std::string(text_, static_cast<std::size_t>(n < 0 ? 0 : n)); }

    std::mt19937_64 rng_;
    char text_[128] = {};
};

TEST(TextValueReaderTest, ReadsAsFscanfOverGeneratedFiles) {
    SKIP_WITHOUT_GLIBC_FSCANF();
    TextGenerator gen(20240612);
    for (int i = 0; i < 600; ++i) ExpectSameReading(gen.File());
}

TEST(TextValueReaderTest, ReadsAsFscanfAtTheEdgesOfTheScanner) {
    SKIP_WITHOUT_GLIBC_FSCANF();
    const char* const texts[] = {
        "",         " \t\r\n\v\f", "1",      "1,",     "1 ",      "1,,2",       "1, ,2",   "-",       "+",
        "1e",       "1e+",         "1e+,2",  "0x",     "0x.",     "0x.p1,2",    "0xp1",    "nan(1)",  "infx",
        "infix",    "infinit",     "-nan,1", ".e5",    "1.2.3",   "00x1",       "1ergs",   "0X1P3,4", "1\xA0\x32",
        "  ,1",     "1 ,2",        "1;2",    "0,1.5,3,4.5", "1,2,3", "4.5",    "4.5\n",
    };
    for (const char* t : texts) ExpectSameReading(t);
    ExpectSameReading(std::string("1\0002,3", 6));
}

TEST(TextValueReaderTest, ReadsNumbersLongerThanEveryBuffer) {
    // 100,000 digits: the buffer grows to hold the whole number, as the scanner's does.
    ExpectSameReading(std::string(100'000, '7') + ",0." + std::string(100'000, '0') + "1e100005,5", 4);
    ExpectSameReading("0x" + std::string(50'000, 'f') + "p-200000,1", 4);
}

TEST(TextValueReaderTest, ReadsALargeFileAsFscanf) {
    SKIP_WITHOUT_GLIBC_FSCANF();
    TextGenerator gen(7);
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += gen.Number() + (i % 10 == 9 ? "\n" : ", ");
    const TempFile file(text);
    const std::vector<std::uint64_t> want = ReadWithFscanf(file.Path(), 1'000'000);
    EXPECT_EQ(want.size(), 20'000u);
    EXPECT_EQ(ReadWithReader(file.Path(), 1'000'000, 4096, 1), want);
    EXPECT_EQ(ReadWithReader(file.Path(), 1'000'000, TextValueReader::DEFAULT_CHUNK_BYTES, 20'000), want);
}

// ---- The load of a channel's waveform from a file ----

// A folder opens on Linux and reads nothing; Windows opens no folder as a file.
#ifdef _WIN32
constexpr ViStatus DIRECTORY_STATUS = VI_ERROR_INV_PARAMETER;
#else
constexpr ViStatus DIRECTORY_STATUS = VI_ERROR_FILE_IO;
#endif

class WaveformFileTest : public WaveformTest {
protected:
    ViStatus Load(ViUInt16 channel, const char* path, ViUInt32 count) {
        return Vexlo_WaveformCreateFromFile(session_, channel, path, count);
    }
};

struct FileCase {
    const char* name;
    const char* text;
    ViUInt32 count;
    ViStatus want;
    std::vector<double> values;  // stored, when want is VI_SUCCESS
};

const FileCase kFileCases[] = {
    // separated by commas, blanks or line ends
    {"commas", "0,1.5,3,4.5", 4, VI_SUCCESS, {0.0, 1.5, 3.0, 4.5}},
    {"comma and blank", "0.0, 1.5, 3.0, 4.5\n", 4, VI_SUCCESS, {0.0, 1.5, 3.0, 4.5}},
    {"one per line", "0\n1.5\n3\n4.5\n", 4, VI_SUCCESS, {0.0, 1.5, 3.0, 4.5}},
    {"rest ignored", "0,1.5,3,4.5,6,7.5", 4, VI_SUCCESS, {0.0, 1.5, 3.0, 4.5}},
    {"trailing comma", "1,2,", 2, VI_SUCCESS, {1.0, 2.0}},
    {"blank after comma", "1, 2", 2, VI_SUCCESS, {1.0, 2.0}},
    {"three of three", "1,2,3", 3, VI_SUCCESS, {1.0, 2.0, 3.0}},
    // fewer readable values than count: nothing reaches the module
    {"three of four", "1,2,3", 4, VI_ERROR_FILE_IO, {}},
    {"blank before comma", "1 ,2", 2, VI_ERROR_FILE_IO, {}},
    {"semicolon", "1;2", 2, VI_ERROR_FILE_IO, {}},
    {"empty file", "", 1, VI_ERROR_FILE_IO, {}},
    {"malformed number", "1,-x", 2, VI_ERROR_FILE_IO, {}},
    // read, and refused by the store after the length is written
    {"31 volts", "1,31", 2, VI_ERROR_INV_PARAMETER, {}},
    {"not a number", "nan", 1, VI_ERROR_INV_PARAMETER, {}},
};

class FileCaseTest : public WaveformFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileCaseTest, LoadsAsTheFileSays) {
    const FileCase& c = GetParam();
    const TempFile file(c.text);
    Trace().Clear();
    EXPECT_EQ(Load(6, file.Path(), c.count), c.want);
    if (c.want == VI_ERROR_FILE_IO) {
        EXPECT_TRUE(Trace().Bar0Writes().empty()) << Trace().Dump();
        return;
    }
    const auto length = Trace().At(At(reg::CH_WAVE_LENGTH, 6).offset);
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(length[0].value, c.count - 1);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_EQ(Sample(6, static_cast<ViUInt32>(i)), VoltCode(c.values[i])) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FileCaseTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& p) { return CaseName(p.param.name); });

TEST_F(WaveformFileTest, TheModuleIsAskedBeforeTheFileIsTouched) {
    const std::string missing = (std::filesystem::temp_directory_path() / "vexlo_no_such_waveform.txt").string();
    const TempFile file("1");
    const std::string directory = std::filesystem::temp_directory_path().string();
    const struct {
        const char* name;
        ViUInt16 channel;
        const char* path;
        ViUInt32 count;
        bool unsupported;
        bool running;
        ViStatus want;
    } cases[] = {
        {"null file name", 1, nullptr, 1, false, false, VI_ERROR_INV_PARAMETER},
        {"count 0", 1, file.Path(), 0, false, false, VI_ERROR_INV_PARAMETER},
        {"count above the limit", 1, file.Path(), VEXLO_WAVEFORM_MAX_SAMPLES + 1, false, false, VI_ERROR_INV_PARAMETER},
        {"no waveform memory", 17, missing.c_str(), 1, true, false, VI_ERROR_NSUP_OPER},
        {"channel 17", 17, file.Path(), 1, false, false, VI_ERROR_INV_PARAMETER},
        {"running, file missing", 1, missing.c_str(), 1, false, true, VI_ERROR_RSRC_BUSY},
        {"file missing", 1, missing.c_str(), 1, false, false, VI_ERROR_INV_PARAMETER},
        {"a directory", 1, directory.c_str(), 1, false, false, DIRECTORY_STATUS},
    };
    for (const auto& c : cases) {
        session_->waveformUnsupported = c.unsupported ? 1 : 0;
        SetControl(1, c.running ? reg::ch_control::RUN.mask : 0u);
        Trace().Clear();
        EXPECT_EQ(Load(c.channel, c.path, c.count), c.want) << c.name;
        EXPECT_TRUE(Trace().Bar0Writes().empty()) << c.name;
    }
}

}  // namespace
}  // namespace vexlo::test
