#include "waveform/text_value_reader.h"

#include "waveform/decimal_scale.h"

#include <array>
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
// IsSpace of a byte of the buffer, as one look-up.
constexpr std::array<bool, 256> SPACE_BYTES = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = IsSpace(c);
    return t;
}();
[[nodiscard]] constexpr bool IsSpaceByte(char c) { return SPACE_BYTES[static_cast<unsigned char>(c)]; }

// The common numbers are read in one tight loop with everything inlined; the rare forms are kept out of it.
#if defined(__GNUC__)
#define VEXLO_READER_INLINE [[gnu::always_inline]] inline
#define VEXLO_READER_RARE [[gnu::noinline]]
#else
#define VEXLO_READER_INLINE inline
#define VEXLO_READER_RARE
#endif

// Powers of ten that binary64 holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int EXACT_POWER_MAX = 22;
constexpr std::uint64_t EXACT_MANTISSA_MAX = std::uint64_t{1} << 53;
constexpr std::ptrdiff_t MANTISSA_DIGITS_MAX = 19;  // any 19 digits fit 64 bits
constexpr std::int64_t COUNT_CAP = 100'000;         // exponents saturate here, far beyond any double
constexpr std::ptrdiff_t LONG_RUN = 4096;  // longer decimal runs go to strtod at once, not through from_chars first
constexpr std::uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Moves over the run of decimal digits at p, eight bytes at a time, and adds them to the mantissa, which wraps beyond 19 digits. The run ends at the latest
// at the zero byte the buffer keeps behind its contents, and the 8-byte loads stay within its slack.
VEXLO_READER_INLINE const char* ScanDigits(const char* p, std::uint64_t* mantissa) {
    std::uint64_t m = *mantissa;
    for (;;) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        // The high bit of a byte set in w + 0x46 (bytes above '9') or w - 0x30 (below '0'): exact for the first
        // byte that is no digit, as digit bytes before it neither carry nor borrow.
        const std::uint64_t nondigit =
            ((w + 0x4646'4646'4646'4646u) | (w - 0x3030'3030'3030'3030u)) & 0x8080'8080'8080'8080u;
        const auto n = static_cast<unsigned>(std::countr_zero(nondigit)) / 8;  // 8 when all are digits
        const std::uint64_t x = w - 0x3030'3030'3030'3030u;  // the digit values, in the first n bytes
        if (n == 0) break;
        // The n digit values to the top bytes (the first one most significant), then pairs, then all eight.
        std::uint64_t d = x << (8 * (8 - n));
        d = d * 10 + (d >> 8);
        d = (((d & 0x0000'00FF'0000'00FFu) * 0x000F'4240'0000'0064u) +
             (((d >> 16) & 0x0000'00FF'0000'00FFu) * 0x0000'2710'0000'0001u)) >>
            32;
        m = m * POWERS_OF_TEN[n] + d;
        p += n;
        if (n < 8) break;
    }
    *mantissa = m;
    return p;
}

// The double nearest to the digits of [first, last) (digits and at most one point) times 10^exponent, for a run
// of more than 19 digits: its first 19 significant digits w and w + 1 bound it, and where both give the same
// double, that is the one. False where they differ or the conversion is left to the library.
VEXLO_READER_RARE bool LongMantissaToDouble(const char* first, const char* last, std::int64_t exponent, double* value) {
    std::uint64_t w = 0;
    std::ptrdiff_t taken = 0;
    bool rest = false;        // a non-zero digit beyond the 19 taken
    bool point = false;
    for (const char* p = first; p != last; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        const auto d = static_cast<unsigned>(*p - '0');
        if (taken < MANTISSA_DIGITS_MAX) {
            if (w != 0 || d != 0) {
                w = w * 10 + d;
                ++taken;
            }
            if (point) --exponent;  // a digit taken, or a leading zero, behind the point
        } else {
            rest = rest || d != 0;
            if (!point) ++exponent;  // a digit left out before the point
        }
    }
    if (w == 0) {
        *value = 0.0;
        return true;
    }
    const std::uint64_t low = decimal::ScaleToDouble(w, exponent);
    if (low == 0) return false;
    // Non-zero digits left out: the value lies strictly between w and w + 1 times 10^exponent.
    if (rest && decimal::ScaleToDouble(w + 1, exponent) != low) return false;
    *value = std::bit_cast<double>(low);
    return true;
}

// A decimal number (no word, no "0x") with a digit, decided on the bytes at hand without the general scanner:
// its length, or 0 when it is no such number or may go on beyond end (which the buffer follows with a zero byte).
// With at most 19 digits making a mantissa m of at most 2^53 and a power of ten e of at most 22 either way, m and
// 10^|e| are exact doubles and m x 10^e or m / 10^|e| is one correctly rounded operation, the very value strtod
// gives. Other mantissas of up to 19 digits (as "%.17g" writes them) are rounded from their product with a power
// of five, longer ones from their first 19 digits; what neither decides goes to the library's conversion.
struct PlainDecimal {
    std::size_t length;
    bool exact;
    double value;
};

VEXLO_READER_INLINE PlainDecimal ParsePlainDecimal(const char* first, const char* end) {
    constexpr PlainDecimal undecided{0, false, 0.0};
    if constexpr (std::endian::native != std::endian::little) return undecided;
    const char* p = first;
    const bool negative = *p == '-';
    p += negative || *p == '+';
    const char* const digitsBegin = p;
    // Most numbers have one or two digits before the point: those a byte at a time, longer runs eight at a time.
    std::uint64_t m = 0;
    if (IsDigit(*p)) {
        m = static_cast<unsigned>(*p++ - '0');
        if (IsDigit(*p)) {
            m = m * 10 + static_cast<unsigned>(*p++ - '0');
            if (IsDigit(*p)) p = ScanDigits(p, &m);
        }
    }
    // "0x" begins a hexadecimal number, and digits before an 'x' are left to the general scanner, which knows it.
    if ((*p | 0x20) == 'x') return undecided;
    std::ptrdiff_t digits = p - digitsBegin;
    std::ptrdiff_t fractionDigits = 0;
    if (*p == '.') {
        const char* const fraction = p + 1;
        p = ScanDigits(fraction, &m);
        fractionDigits = p - fraction;
        digits += fractionDigits;
    }
    if (digits == 0) return undecided;
    const char* const digitsEnd = p;
    std::int64_t exponent = 0;  // the one written after the digits
    if ((*p | 0x20) == 'e') {
        // The mark and a sign are taken even without digits after them, as the scanner takes them ("1e+" reads 1).
        ++p;
        const bool down = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        std::int64_t e = 0;
        for (; IsDigit(*p); ++p) e = e < COUNT_CAP ? e * 10 + (*p - '0') : e;
        exponent = down ? -e : e;
    }
    if (p >= end) return undecided;  // the number may go on in the next chunk
    const auto length = static_cast<std::size_t>(p - first);
    double v = 0.0;
    if (digits <= MANTISSA_DIGITS_MAX) {
        if (m != 0) {
            const std::int64_t e = exponent - fractionDigits;
            if (m <= EXACT_MANTISSA_MAX && e <= EXACT_POWER_MAX && e >= -EXACT_POWER_MAX) {
                v = static_cast<double>(m);
                v = e >= 0 ? v * EXACT_POWERS_OF_TEN[e] : v / EXACT_POWERS_OF_TEN[-e];
            } else if (const std::uint64_t bits = decimal::ScaleToDouble(m, e); bits != 0) {
                v = std::bit_cast<double>(bits);
            } else {
                return {length, false, 0.0};
            }
        }
    } else if (digitsEnd - digitsBegin > LONG_RUN || !LongMantissaToDouble(digitsBegin, digitsEnd, exponent, &v)) {
        return {length, false, 0.0};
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
    // Always a whole chunk: the C library reads a request of whole blocks straight into the buffer, where the
    // rest of a shorter one would pass through its own buffer, in a second read and a second copy. So the buffer
    // holds a chunk behind the part of a number kept (twice the chunk once a number has crossed a chunk's end),
    // and grows to twice its size for a number longer than that.
    if (end_ + chunk_ + SLACK > capacity_) {
        const std::size_t need = end_ + chunk_ + SLACK;
        Grow(capacity_ * 2 > need ? capacity_ * 2 : need);
    }
    const std::size_t got = std::fread(Data() + end_, 1, chunk_, file_);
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
        if (begin_ < end_) {
            char* const base = Data();
            char* p = base + begin_;
            const char* const end = base + end_;
            while (n < count) {
                while (IsSpaceByte(*p)) ++p;  // the zero byte behind the contents ends it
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
        }
        // Then one value the general way: a refill, a word, "0x", a long number, or the end of the reading.
        if (n == count || !ReadOne(values + n)) break;
        ++n;
    }
    return n;
}

bool TextValueReader::Next(double* value) { return Read(value, 1) == 1; }

}  // namespace vexlo
