#include "waveform/text_value_reader.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace vexlo {

namespace {

// The C locale's character classes, which are the ones the scanner uses.
[[nodiscard]] constexpr bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
[[nodiscard]] constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
[[nodiscard]] constexpr int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Powers of ten that binary64 holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int EXACT_POWER_MAX = 22;
constexpr std::uint64_t EXACT_MANTISSA_MAX = std::uint64_t{1} << 53;
constexpr int MANTISSA_DIGITS_MAX = 19;    // fit 64 bits
constexpr int COUNT_CAP = 100'000;         // digit counts and exponents saturate here, far beyond any double
constexpr std::ptrdiff_t LONG_RUN = 4096;  // longer decimal runs go to strtod at once, not through from_chars first
constexpr std::uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr std::uint64_t POWERS_OF_TEN_64[] = {1u,
                                              10u,
                                              100u,
                                              1000u,
                                              10000u,
                                              100000u,
                                              1000000u,
                                              10000000u,
                                              100000000u,
                                              1000000000u,
                                              10000000000u,
                                              100000000000u,
                                              1000000000000u,
                                              10000000000000u,
                                              100000000000000u,
                                              1000000000000000u,
                                              10000000000000000u,
                                              100000000000000000u,
                                              1000000000000000000u,
                                              10000000000000000000u};

struct DigitScan {
    const char* p;
    std::uint64_t mantissa;  // the digits so far, while there are at most 19
    int digits;
};

// Moves over the run of decimal digits at s.p, eight bytes at a time (digit bytes have the high nibble 3 and a low
// nibble of at most 9), never beyond end. The digits are added to the count and, as long as there are at most 19
// in all, to the mantissa.
inline DigitScan ScanDigits(DigitScan s, const char* end) {
    const char* p = s.p;
    std::uint64_t mantissa = s.mantissa;
    int digits = s.digits;
    for (;;) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);  // the slack behind the buffer makes the 8 bytes readable
        const std::uint64_t x = w ^ 0x3030'3030'3030'3030u;
        const std::uint64_t nondigit =
            (x & 0xF0F0'F0F0'F0F0'F0F0u) |
            (((x & 0x0F0F'0F0F'0F0F'0F0Fu) + 0x0606'0606'0606'0606u) & 0x1010'1010'1010'1010u);
        auto n = static_cast<unsigned>(nondigit == 0 ? 8 : std::countr_zero(nondigit) / 8);
        const auto available = static_cast<std::size_t>(end - p);
        if (n > available) n = static_cast<unsigned>(available);
        if (n == 0) break;
        if (digits + static_cast<int>(n) <= MANTISSA_DIGITS_MAX) {
            // The n digit values to the top bytes (the first one most significant), then pairs, then all eight.
            std::uint64_t d = x << (8 * (8 - n));
            d = d * 10 + (d >> 8);
            d = (((d & 0x0000'00FF'0000'00FFu) * 0x000F'4240'0000'0064u) +
                 (((d >> 16) & 0x0000'00FF'0000'00FFu) * 0x0000'2710'0000'0001u)) >>
                32;
            mantissa = mantissa * POWERS_OF_TEN[n] + d;
        }
        digits = digits < COUNT_CAP ? digits + static_cast<int>(n) : digits;
        p += n;
        if (n < 8) break;
    }
    return {p, mantissa, digits};
}

#if defined(__SIZEOF_INT128__)

__extension__ typedef unsigned __int128 Wide;  // GCC and Clang on 64-bit targets

// The double nearest to (x + f) x 2^shift, ties to even, where x > 0 and 0 <= f < 1 is a fraction known only to be
// non-zero when sticky is set. The result must be a normal number, which every caller's range ensures.
inline double RoundToDouble(Wide x, bool sticky, int shift) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    const int bits = high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
    int drop = bits - 53;
    std::uint64_t mantissa = 0;
    if (drop <= 0) {
        mantissa = static_cast<std::uint64_t>(x) << -drop;  // sticky is never set with so few bits
    } else {
        mantissa = static_cast<std::uint64_t>(x >> drop);
        const Wide rest = x & ((Wide{1} << drop) - 1);
        const Wide half = Wide{1} << (drop - 1);
        if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
        if (mantissa == std::uint64_t{1} << 53) {
            mantissa >>= 1;
            ++drop;
        }
    }
    const auto biased = static_cast<std::uint64_t>(shift + drop + 52 + 1023);
    return std::bit_cast<double>(biased << 52 | (mantissa & ((std::uint64_t{1} << 52) - 1)));
}

// m x 10^e correctly rounded, as strtod rounds it, for 0 < m < 2^64 and |e| at most 19, where 10^|e| fits 64 bits:
// the product is exact in 128 bits, and the quotient of m shifted left by 10^|e| keeps 63 bits or more, its
// remainder telling whether anything lies below them. Values in this range are always normal.
inline bool ScaleExactly(std::uint64_t m, std::int64_t e, double* value) {
    constexpr std::int64_t LIMIT = 19;
    if (e > LIMIT || e < -LIMIT) return false;
    if (e >= 0) {
        *value = RoundToDouble(Wide{m} * POWERS_OF_TEN_64[e], false, 0);
        return true;
    }
    // The dividend is shifted just so far that the quotient fills 63 or 64 bits: one 128-by-64-bit division.
    const std::uint64_t divisor = POWERS_OF_TEN_64[-e];
    const int shift = 63 + (64 - std::countl_zero(divisor)) - (64 - std::countl_zero(m));
    const Wide dividend = Wide{m} << shift;
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
#if defined(__x86_64__)
    asm("divq %[d]"
        : "=a"(quotient), "=d"(remainder)
        : "a"(static_cast<std::uint64_t>(dividend)),
          "d"(static_cast<std::uint64_t>(dividend >> 64)), [d] "rm"(divisor));
#else
    quotient = static_cast<std::uint64_t>(dividend / divisor);
    remainder = static_cast<std::uint64_t>(dividend - Wide{quotient} * divisor);
#endif
    *value = RoundToDouble(quotient, remainder != 0, -shift);
    return true;
}

#else

inline bool ScaleExactly(std::uint64_t, std::int64_t, double*) { return false; }

#endif

// A decimal number (no word, no "0x") with a digit, decided on the bytes at hand without the general scanner:
// its length, or 0 when it is no such number or may go on beyond end. With at most 19 digits making
// a mantissa m of at most 2^53 and a power of ten e of at most 22 either way, m and 10^|e| are exact doubles and
// m x 10^e or m / 10^|e| is one correctly rounded operation, the very value strtod gives: exact, with the value.
// Longer mantissas of up to 19 digits (as "%.17g" writes them) with |e| at most 19 are rounded exactly from
// integer arithmetic; the rest go to the library's conversion.
struct PlainDecimal {
    std::size_t length;
    bool exact;
    double value;
};

inline PlainDecimal ParsePlainDecimal(const char* first, const char* end) {
    constexpr PlainDecimal undecided{0, false, 0.0};
    if constexpr (std::endian::native != std::endian::little) return undecided;
    const char* p = first;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (p + 1 >= end || (*p == '0' && Lower(p[1]) == 'x')) return undecided;
    DigitScan scan = ScanDigits({p, 0, 0}, end);
    const int whole = scan.digits;
    if (scan.p < end && *scan.p == '.') scan = ScanDigits({scan.p + 1, scan.mantissa, scan.digits}, end);
    p = scan.p;
    if (scan.digits == 0) return undecided;
    std::int64_t exponent = whole - scan.digits;  // of ten, applied to the mantissa
    if (p < end && Lower(*p) == 'e') {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        std::int64_t e = 0;
        for (; p < end && IsDigit(*p); ++p) e = e < COUNT_CAP ? e * 10 + (*p - '0') : e;
        exponent += down ? -e : e;
    }
    if (p >= end) return undecided;  // the number may go on in the next chunk
    const auto length = static_cast<std::size_t>(p - first);
    const std::uint64_t m = scan.mantissa;
    if (scan.digits > MANTISSA_DIGITS_MAX) return {length, false, 0.0};
    double v = static_cast<double>(m);
    if (m != 0) {
        if (m <= EXACT_MANTISSA_MAX && exponent <= EXACT_POWER_MAX && exponent >= -EXACT_POWER_MAX) {
            v = exponent >= 0 ? v * EXACT_POWERS_OF_TEN[exponent] : v / EXACT_POWERS_OF_TEN[-exponent];
        } else if (!ScaleExactly(m, exponent, &v)) {
            return {length, false, 0.0};
        }
    }
    return {length, true, negative ? -v : v};
}

}  // namespace

TextValueReader::TextValueReader(std::FILE* file, std::size_t chunkBytes)
    : file_(file), chunk_(chunkBytes > 0 ? chunkBytes : 1) {}

bool TextValueReader::Refill() {
    if (atEnd_) return false;
    // Keep only what is not consumed yet (part of the number being scanned) and read behind it.
    if (begin_ > 0) {
        std::memmove(Data(), Data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ == 0) {
        Grow(chunk_ + SLACK);
    } else if (end_ + SLACK >= capacity_) {
        Grow(capacity_ * 2);  // a number longer than the buffer
    }
    const std::size_t room = capacity_ - SLACK - end_;
    const std::size_t got = std::fread(Data() + end_, 1, room < chunk_ ? room : chunk_, file_);
    if (got == 0) {
        atEnd_ = true;  // a read error ends the input as the end of the file does
        return false;
    }
    end_ += got;
    std::memset(Data() + end_, 0, SLACK);  // the 8-byte loads near the end read defined bytes
    return true;
}

void TextValueReader::Grow(std::size_t capacity) {
    // realloc, so that the C library can move a large buffer's pages instead of copying them.
    char* const grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(buffer_.release());
    buffer_.reset(grown);
    capacity_ = capacity;
}

int TextValueReader::Peek(std::size_t i) {
    while (begin_ + i >= end_) {
        if (!Refill()) return END;
    }
    return static_cast<unsigned char>(Data()[begin_ + i]);
}

bool TextValueReader::ScanWord(std::size_t i, std::size_t* length) {
    const bool infinity = Lower(Peek(i)) == 'i';
    for (const char* want = infinity ? "nf" : "an"; *want != '\0'; ++want) {
        if (Lower(Peek(++i)) != *want) return false;
    }
    ++i;
    // "inf" and then an 'i' commits the scanner to "infinity": anything short of it converts nothing.
    if (infinity && Lower(Peek(i)) == 'i') {
        for (const char* want = "nity"; *want != '\0'; ++want) {
            if (Lower(Peek(++i)) != *want) return false;
        }
        ++i;
    }
    *length = i;
    return true;
}

bool TextValueReader::ScanNumber(std::size_t* length, Kind* kind) {
    std::size_t i = 0;
    int c = Peek(0);
    if (c == '+' || c == '-') {
        c = Peek(++i);
        if (c == END) return false;
    }
    const std::size_t sign = i;
    if (Lower(c) == 'n' || Lower(c) == 'i') {
        *kind = Kind::Word;
        return ScanWord(i, length);
    }

    bool hex = false;
    int exponentMark = 'e';
    bool digits = false;
    bool point = false;
    bool exponent = false;
    if (c == '0') {
        c = Peek(++i);
        if (Lower(c) == 'x') {
            hex = true;
            exponentMark = 'p';
            c = Peek(++i);
        } else {
            digits = true;
        }
    }
    for (;; c = Peek(++i)) {
        if (IsDigit(c) || (hex && !exponent && IsHexDigit(c))) {
            digits = true;
            // Over the rest of a run of decimal digits at hand at once: a number can be as long as the file.
            while (begin_ + i + 1 < end_ && IsDigit(Data()[begin_ + i + 1])) ++i;
        } else if (exponent && (c == '+' || c == '-') && Lower(Peek(i - 1)) == exponentMark) {
            // the sign right after the exponent mark
        } else if (digits && !exponent && Lower(c) == exponentMark) {
            exponent = true;
            point = true;  // no point in the exponent
        } else if (!point && c == '.') {
            point = true;
        } else {
            break;
        }
    }
    *length = i;
    *kind = hex ? Kind::Hexadecimal : Kind::Decimal;
    // A sign alone, or "0x" with nothing after it, is no number.
    return i != sign && !(hex && i == sign + 2);
}

bool TextValueReader::Convert(std::size_t length, Kind kind, double* value) {
    char* const first = Data() + begin_;
    return ConvertRun(first, first + length, kind, value);
}

bool TextValueReader::ConvertRun(char* first, char* last, Kind kind, double* value) {
    if (kind == Kind::Decimal && last - first <= LONG_RUN) {
        // from_chars rounds as strtod does and takes the same longest prefix of a decimal run ("1e+" reads 1),
        // but knows no plus sign and leaves the value alone when it overflows or underflows.
        double v = 0.0;
        const auto [stop, ec] = std::from_chars(*first == '+' ? first + 1 : first, last, v);
        if (ec == std::errc()) {
            *value = v;
            return true;
        }
        if (ec != std::errc::result_out_of_range) return false;
    }
    // Hexadecimal runs, the words, very long decimal runs and those beyond the range: strtod itself, on the run
    // terminated in place in the spare byte behind it.
    const char saved = *last;
    *last = '\0';
    char* stop = nullptr;
    const double v = std::strtod(first, &stop);
    *last = saved;
    if (stop == first) return false;
    *value = v;
    return true;
}

TextValueReader::Outcome TextValueReader::ReadDecimal(double* value) {
    const PlainDecimal d = ParsePlainDecimal(Data() + begin_, Data() + end_);
    if (d.length == 0) return Outcome::Undecided;
    if (d.exact) {
        *value = d.value;
    } else if (!Convert(d.length, Kind::Decimal, value)) {
        return Outcome::Failed;
    }
    Consume(d.length);
    return Outcome::Read;
}

void TextValueReader::Consume(std::size_t length) {
    begin_ += length;
    if (Peek(0) == ',') ++begin_;  // a comma right after the number, and nothing else
}

bool TextValueReader::ReadOne(double* value) {
    for (;;) {
        while (begin_ < end_ && IsSpace(Data()[begin_])) ++begin_;
        if (begin_ < end_) break;
        if (!Refill()) return false;
    }
    if (const Outcome o = ReadDecimal(value); o != Outcome::Undecided) return o == Outcome::Read;
    std::size_t length = 0;
    Kind kind = Kind::Decimal;
    if (!ScanNumber(&length, &kind) || !Convert(length, kind, value)) return false;
    Consume(length);
    return true;
}

std::size_t TextValueReader::Read(double* values, std::size_t count) {
    std::size_t n = 0;
    while (n < count) {
        // The decimal numbers the buffer holds, in one pass over it.
        char* const base = Data();
        char* p = base + begin_;
        const char* const end = base + end_;
        while (n < count) {
            while (p < end && IsSpace(*p)) ++p;
            if (p == end) break;
            const PlainDecimal d = ParsePlainDecimal(p, end);
            if (d.length == 0) break;
            char* const stop = p + d.length;
            if (d.exact) {
                values[n] = d.value;
            } else if (!ConvertRun(p, stop, Kind::Decimal, values + n)) {
                begin_ = static_cast<std::size_t>(p - base);
                return n;
            }
            ++n;
            p = *stop == ',' ? stop + 1 : stop;
        }
        begin_ = static_cast<std::size_t>(p - base);
        // Then one value the general way: a refill, a word, "0x", a long number, or the end of the reading.
        if (n == count || !ReadOne(values + n)) break;
        ++n;
    }
    return n;
}

bool TextValueReader::Next(double* value) { return Read(value, 1) == 1; }

}  // namespace vexlo
