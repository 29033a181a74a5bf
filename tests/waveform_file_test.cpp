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
#include <memory>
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
    // Left uninitialised: a batch of a million is 8 MB, which filling with zeros for every one of hundreds of
    // small files cost more than the reading itself (the reader writes only what it reads).
    const std::unique_ptr<double[]> values = std::make_unique_for_overwrite<double[]>(batch);
    for (;;) {
        const std::size_t want = std::min(batch, max - bits.size());
        const std::size_t got = batch == 1 ? (reader.Next(values.get()) ? 1 : 0) : reader.Read(values.get(), want);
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

// ---- The fast path of the common forms: digits, a point, digits, an exponent ----
// Mantissas of up to 19 digits are rounded from a product with a power of five, longer ones from their first 19
// digits; the library converts what those cannot decide. Each table row and generated number is compared with
// fscanf, so a wrong rounding anywhere near a boundary of those paths shows.

// The exact decimal of odd x 2^exponent: its digits, and the power of ten they are multiplied by. The halfway point
// between two doubles is such a number, and rounds to the even one of them.
struct Decimal {
    std::string digits;
    int exponent;
    [[nodiscard]] std::string Text() const { return digits + (exponent != 0 ? "e" + std::to_string(exponent) : ""); }
};

Decimal ExactDecimal(std::uint64_t odd, int exponent) {
    std::vector<int> digits;  // least significant first
    for (std::uint64_t v = odd; v != 0; v /= 10) digits.push_back(static_cast<int>(v % 10));
    const int factor = exponent >= 0 ? 2 : 5;  // odd x 2^-k = odd x 5^k x 10^-k
    for (int i = 0; i < (exponent >= 0 ? exponent : -exponent); ++i) {
        int carry = 0;
        for (int& d : digits) {
            const int x = d * factor + carry;
            d = x % 10;
            carry = x / 10;
        }
        for (; carry != 0; carry /= 10) digits.push_back(carry % 10);
    }
    Decimal d{"", exponent >= 0 ? 0 : exponent};
    for (auto i = digits.rbegin(); i != digits.rend(); ++i) d.digits += static_cast<char>('0' + *i);
    return d;
}

// The texts, and the bits of the double glibc's strtod (and so its fscanf) reads from each: written down, so that
// the builds without glibc's fscanf check the reader's rounding too.
struct EdgeCase {
    const char* text;
    std::uint64_t bits;
};
const EdgeCase kFastPathEdges[] = {
        // 17 significant digits, as "%.17g" writes doubles
        {"15.013999999766667", 0x402E072B020A48A0u},
        {"0.10000000000000001", 0x3FB999999999999Au},
        {"29.999999999999996", 0x403DFFFFFFFFFFFFu},
        {"0.019999999999999997", 0x3F947AE147AE147Au},
        {"1.7976931348623157e+308", 0x7FEFFFFFFFFFFFFFu},
        {"2.2250738585072014e-308", 0x0010000000000000u},
        {"9.9999999999999998e-13", 0x3D719799812DEA11u},
        // 19 and 20 digits: the largest mantissas that fit 64 bits, and the first that do not
        {"9223372036854775807", 0x43E0000000000000u},
        {"9223372036854775808", 0x43E0000000000000u},
        {"9999999999999999999", 0x43E158E460913D00u},
        {"10000000000000000000", 0x43E158E460913D00u},
        {"18446744073709551615", 0x43F0000000000000u},
        {"18446744073709551616", 0x43F0000000000000u},
        {"99999999999999999999", 0x4415AF1D78B58C40u},
        {"1.2345678901234567890123", 0x3FF3C0CA428C59FBu},
        {"12345678901234567890e-30", 0x3DAB25FFD636EC12u},
        {"1234567890123456789e-30", 0x3D75B7FFDE925675u},
        {"0.1000000000000000055511151231257827", 0x3FB999999999999Au},
        // exponents at the edges: of exact powers of ten (22), of exact powers of five (55), of the table (-342, 308)
        {"9007199254740992e22", 0x47D0F0CF064DD592u},
        {"9007199254740993e22", 0x47D0F0CF064DD593u},
        {"9007199254740992e-22", 0x3EAE392010175EE6u},
        {"1e22", 0x4480F0CF064DD592u},
        {"1e23", 0x44B52D02C7E14AF6u},
        {"123e-22", 0x3BCD0AE4CF767531u},
        {"123e-23", 0x3B973BEA3F91F75Au},
        {"1e55", 0x4B5A19E96A19FC41u},
        {"1e56", 0x4B905031E2503DA9u},
        {"3e55", 0x4B73936F0F937D31u},
        {"3e56", 0x4BA8784AD3785C7Du},
        {"18446744073709551615e55", 0x4F5A19E96A19FC41u},
        {"18446744073709551615e56", 0x4F905031E2503DA9u},
        {"1e308", 0x7FE1CCF385EBC8A0u},
        {"1e309", 0x7FF0000000000000u},
        {"17976931348623157e292", 0x7FEFFFFFFFFFFFFFu},
        {"17976931348623159e292", 0x7FF0000000000000u},
        {"1e-342", 0x0000000000000000u},
        {"1e-343", 0x0000000000000000u},
        {"9999999999999999999e-342", 0x0000000000000002u},
        {"9999999999999999999e-343", 0x0000000000000000u},
        {"9999999999999999999e-361", 0x0000000000000000u},
        {"1e-340", 0x0000000000000000u},
        // the smallest and largest normal results, where the rounding hands over to the library
        {"22250738585072014e-324", 0x0010000000000000u},
        {"22250738585072011e-324", 0x000FFFFFFFFFFFFFu},
        {"1e-307", 0x0031FA182C40C60Du},
        {"12345678901234567890e-327", 0x0008E0A3A2BC301Fu},
        {"8.98846567431158e307", 0x7FE0000000000000u},
        {"4.4942328371557893e307", 0x7FCFFFFFFFFFFFFFu},
        // subnormals, and the edges of underflow
        {"4.9406564584124654e-324", 0x0000000000000001u},
        {"2.4703282292062327e-324", 0x0000000000000000u},
        {"2.4703282292062328e-324", 0x0000000000000001u},
        {"1e-310", 0x000012688B70E62Bu},
        {"2.2250738585072009e-308", 0x000FFFFFFFFFFFFFu},
        {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFu},
        {"2.2250738585072012e-308", 0x0010000000000000u},
        // halfway between two doubles (ties to even), and the nearest decimals either side
        {"9007199254740993", 0x4340000000000000u},
        {"9007199254740995", 0x4340000000000002u},
        {"4503599627370496.5", 0x4330000000000000u},
        {"4503599627370497.5", 0x4330000000000002u},
        {"1.00000000000000011102230246251565404236316680908203125", 0x3FF0000000000000u},
        {"1.00000000000000011102230246251565404236316680908203124", 0x3FF0000000000000u},
        {"1.00000000000000011102230246251565404236316680908203126", 0x3FF0000000000001u},
        {"1.0000000000000003330669073875469621270895004272460937500000000000000000000000001", 0x3FF0000000000002u},
        {"1.00000000000000033306690738754696212708950042724609375", 0x3FF0000000000002u},
        {"9007199254740993.0000000000000000000000000000001", 0x4340000000000001u},
        {"0.5000000000000000277555756156289135105907917022705078125", 0x3FE0000000000000u},
        // beyond the range: to infinity and to zero
        {"1e400", 0x7FF0000000000000u},
        {"-1e400", 0xFFF0000000000000u},
        {"1e-400", 0x0000000000000000u},
        {"-1e-400", 0x8000000000000000u},
        {"1e99999", 0x7FF0000000000000u},
        {"0e99999", 0x0000000000000000u},
        {"1e-99999", 0x0000000000000000u},
        {"17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633"
         "02864166928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700"
         "69855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792",
         0x7FF0000000000000u},
        // signs, and zeros
        {"+15.013999999766667", 0x402E072B020A48A0u},
        {"-15.013999999766667", 0xC02E072B020A48A0u},
        {"-0", 0x8000000000000000u},
        {"+0", 0x0000000000000000u},
        {"-0.0e-5", 0x8000000000000000u},
        {"-0e99999", 0x8000000000000000u},
        {"+.5", 0x3FE0000000000000u},
        {"-.5e-1", 0xBFA999999999999Au},
        // leading zeros, which count toward no limit
        {"000000000000000000000015.013999999766667", 0x402E072B020A48A0u},
        {"0.000000000000000000000000000015013999999766667", 0x39F30852520DF1F4u},
        {"00000000000000000000.1", 0x3FB999999999999Au},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000001", 0x316615E91D8F359Du},
        {"0000000000000000000000000000000000000000", 0x0000000000000000u},
        {"0.00000000000000000000000000000000000000000e5", 0x0000000000000000u},
        // an exponent mark or sign without digits, a point without digits after it
        {"15.013999999766667e", 0x402E072B020A48A0u},
        {"15.013999999766667e+", 0x402E072B020A48A0u},
        {"15.e3", 0x40CD4C0000000000u},
        {"1234567890123456789012e-", 0x4450BB448EC2F608u},
        {"1.e", 0x3FF0000000000000u},
};

TEST(TextValueReaderTest, ReadsTheEdgesOfTheFastPathAsTheCLibraryRounds) {
    for (const EdgeCase& c : kFastPathEdges) {
        const TempFile file(c.text);
        for (const auto& way : kWays) {
            EXPECT_EQ(ReadWithReader(file.Path(), 1, way.chunk, way.batch), std::vector<std::uint64_t>{c.bits})
                << c.text << ", chunk " << way.chunk;
        }
#ifndef _WIN32
        // Beside the C library's scanner: the number, then after a separator again, then behind a minus sign.
        const std::string t = c.text;
        ExpectSameReading(t + ",1\n" + t + "\n-" + t);
#endif
    }
}

// Numbers of the fast path's forms in their thousands: as programs print waveform levels, at the boundaries of
// each way of rounding, and the exact halfway points between doubles with their neighbours.
class FastPathGenerator {
public:
    explicit FastPathGenerator(std::uint64_t seed) : rng_(seed) {}

    std::string Number() {
        switch (Pick(0, 9)) {
        case 0: return Printed(std::snprintf(text_, sizeof text_, "%.17g", Uniform(30.0)));
        case 1: return Printed(std::snprintf(text_, sizeof text_, "%.17g", Uniform(0.02)));
        case 2: return Printed(std::snprintf(text_, sizeof text_, "%.*e", Pick(15, 19), std::bit_cast<double>(rng_())));
        case 3:  // subnormal
            return Printed(std::snprintf(text_, sizeof text_, "%.17g", std::bit_cast<double>(rng_() & SUBNORMAL)));
        case 4: return Digits(Pick(19, 20)) + "e" + std::to_string(Pick(-30, 30));
        case 5: return Digits(Pick(1, 20)) + "e" + std::to_string(Pick(0, 1) == 0 ? Pick(-365, -320) : Pick(280, 312));
        case 6: return std::string(static_cast<std::size_t>(Pick(1, 30)), '0') + "." + Digits(Pick(15, 21));
        default: return Halfway();
        }
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    static constexpr std::uint64_t SUBNORMAL = 0x800F'FFFF'FFFF'FFFFu;  // the sign and the fraction bits
    double Uniform(double max) { return std::uniform_real_distribution<double>(0.0, max)(rng_); }
    std::string Printed(int n) { return std::string(text_, static_cast<std::size_t>(n < 0 ? 0 : n)); }
    std::string Digits(int n) {
        std::string s(1, static_cast<char>('1' + Pick(0, 8)));
        for (int i = 1; i < n; ++i) s += static_cast<char>('0' + Pick(0, 9));
        if (Pick(0, 1) == 1) s.insert(static_cast<std::size_t>(Pick(1, n)), ".");
        return s;
    }
    // The point halfway between a double of moderate exponent and the next, exactly, or just below or above it.
    std::string Halfway() {
        const std::uint64_t mantissa = (std::uint64_t{1} << 52) | (rng_() & ((std::uint64_t{1} << 52) - 1));
        Decimal d = ExactDecimal(2 * mantissa + 1, Pick(-120, 60));
        switch (Pick(0, 2)) {
        case 1:
            if (d.digits.back() > '0') --d.digits.back();
            break;
        case 2:
            d.digits += "0000000000000000000000001";
            d.exponent -= 25;
            break;
        default: break;
        }
        return d.Text();
    }

    std::mt19937_64 rng_;
    char text_[64] = {};
};

TEST(TextValueReaderTest, ReadsAsFscanfOverTheFastPathForms) {
    SKIP_WITHOUT_GLIBC_FSCANF();
    FastPathGenerator gen(20261225);
    for (int file = 0; file < 40; ++file) {
        std::string text;
        for (int i = 0; i < 500; ++i) text += (i % 3 == 1 ? "-" : "") + gen.Number() + (i % 8 == 7 ? "\n" : ", ");
        ExpectSameReading(text, 500);
    }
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
