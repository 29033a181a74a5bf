// A decimal w x 10^q (w a 64-bit integer) as the nearest double, ties to even, from one or two 64 x 64-bit
// multiplications by a 128-bit power of five, the way strtod's result is reached without its big-number arithmetic
// (after Eisel and Lemire). The answer is given only where the product's bits decide it beyond doubt and the
// result is a normal, finite double; everything else (a product too close to a rounding boundary, subnormal and
// out-of-range results) is left to the caller's exact conversion.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vexlo::decimal {

// The powers 5^q that the table holds; w x 10^q of any other q is zero or infinite for every 64-bit w, or subnormal.
inline constexpr int POWER_MIN = -342;
inline constexpr int POWER_MAX = 308;
// 5^q of q from 0 to here fits 128 bits: those entries and their products are exact.
inline constexpr int EXACT_POWER_MAX = 55;

// 5^q x 2^s for the s that puts its leading bit at bit 127, truncated to 128 bits (hi, lo), and the biased exponent
// a double would have with that leading bit: 1086 + q + floor(log2 5^q), from which the multiplier's leading zeros
// and the product's leading bit are still to be counted.
struct PowerOfFive {
    std::uint64_t hi;
    std::uint64_t lo;
    int exponent;
};

namespace detail {

// A non-negative integer in 32-bit limbs, least significant first, wide enough for 2^1023 and 5^308 (716 bits).
struct BigInteger {
    static constexpr int LIMBS = 32;
    std::array<std::uint32_t, LIMBS> limb{};

    [[nodiscard]] constexpr int TopBit() const {
        for (int i = LIMBS - 1; i >= 0; --i) {
            if (limb[static_cast<std::size_t>(i)] != 0) return 32 * i + 31 - std::countl_zero(limb[static_cast<std::size_t>(i)]);
        }
        return -1;
    }
    // Bits pos to pos + 31, zeros where they lie below bit 0.
    [[nodiscard]] constexpr std::uint32_t Bits32(int pos) const {
        if (pos <= -32) return 0;
        if (pos < 0) return limb[0] << -pos;
        const auto i = static_cast<std::size_t>(pos / 32);
        std::uint64_t v = limb[i];
        if (i + 1 < LIMBS) v |= std::uint64_t{limb[i + 1]} << 32;
        return static_cast<std::uint32_t>(v >> (pos % 32));
    }
    constexpr void MultiplyBy5() {
        std::uint64_t carry = 0;
        for (std::uint32_t& l : limb) {
            const std::uint64_t x = std::uint64_t{l} * 5 + carry;
            l = static_cast<std::uint32_t>(x);
            carry = x >> 32;
        }
    }
    constexpr void DivideBy5() {  // the floor
        std::uint64_t rest = 0;
        for (int i = LIMBS - 1; i >= 0; --i) {
            const std::uint64_t x = rest << 32 | limb[static_cast<std::size_t>(i)];
            limb[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(x / 5);
            rest = x % 5;
        }
    }
    // The 128 bits from the leading one down, zeros below the number's own bits: the truncation of the number
    // scaled by a power of two into [2^127, 2^128).
    [[nodiscard]] constexpr PowerOfFive Top128() const {
        const int top = TopBit();
        return {std::uint64_t{Bits32(top - 31)} << 32 | Bits32(top - 63),
                std::uint64_t{Bits32(top - 95)} << 32 | Bits32(top - 127), 0};
    }
};

constexpr std::array<PowerOfFive, POWER_MAX - POWER_MIN + 1> MakePowersOfFive() {
    std::array<PowerOfFive, POWER_MAX - POWER_MIN + 1> table{};
    BigInteger power;  // 5^q
    power.limb[0] = 1;
    for (int q = 0; q <= POWER_MAX; ++q) {
        PowerOfFive p = power.Top128();
        p.exponent = 1086 + q + power.TopBit();
        table[static_cast<std::size_t>(q - POWER_MIN)] = p;
        power.MultiplyBy5();
    }
    // floor(2^1023 / 5^k), k = 1..342: each step's floor of the last one's fifth is the floor of the exact
    // quotient, and its leading bit, at 1023 + floor(log2 5^-k), leaves more than 128 bits below it.
    BigInteger reciprocal;
    reciprocal.limb[BigInteger::LIMBS - 1] = 0x8000'0000u;
    for (int q = -1; q >= POWER_MIN; --q) {
        reciprocal.DivideBy5();
        PowerOfFive p = reciprocal.Top128();
        p.exponent = 1086 + q + (reciprocal.TopBit() - 1023);
        table[static_cast<std::size_t>(q - POWER_MIN)] = p;
    }
    return table;
}

}  // namespace detail

inline constexpr std::array<PowerOfFive, POWER_MAX - POWER_MIN + 1> POWERS_OF_FIVE = detail::MakePowersOfFive();

static_assert(POWERS_OF_FIVE[0 - POWER_MIN].hi == std::uint64_t{1} << 63 && POWERS_OF_FIVE[0 - POWER_MIN].lo == 0);
static_assert(POWERS_OF_FIVE[1 - POWER_MIN].hi == std::uint64_t{5} << 61);                  // 5 = 101b
static_assert(POWERS_OF_FIVE[-1 - POWER_MIN].hi == 0xCCCC'CCCC'CCCC'CCCCu);                 // 1/5 = 0.00110011...b
static_assert(POWERS_OF_FIVE[-1 - POWER_MIN].lo == 0xCCCC'CCCC'CCCC'CCCCu);
static_assert(POWERS_OF_FIVE[0 - POWER_MIN].exponent == 1086 && POWERS_OF_FIVE[-1 - POWER_MIN].exponent == 1082);

struct Product {
    std::uint64_t hi;
    std::uint64_t lo;
};

[[nodiscard]] inline Product Multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    const Wide x = Wide{a} * b;
    return {static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x)};
#else
    const std::uint64_t aLo = a & 0xFFFF'FFFFu, aHi = a >> 32, bLo = b & 0xFFFF'FFFFu, bHi = b >> 32;
    const std::uint64_t low = aLo * bLo, mid1 = aHi * bLo, mid2 = aLo * bHi, high = aHi * bHi;
    const std::uint64_t mid = (low >> 32) + (mid1 & 0xFFFF'FFFFu) + (mid2 & 0xFFFF'FFFFu);
    return {high + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32), (mid << 32) | (low & 0xFFFF'FFFFu)};
#endif
}

// w x 10^q correctly rounded, for w > 0: the double's bits, or 0 (which no such product rounds to here) where the
// caller must convert.
//
// With w shifted up to its leading one (W) and the entry T of 5^q, the product W x T has 191 or 192 bits and
// W x 5^q x 2^s lies in [W x T, W x T + W): exactly W x T where the entry is exact, above it by less than 2^64 (one
// unit of the product's middle word) otherwise. The double keeps the top 53 bits; the next is the round bit.
//  - An exact product rounds as it stands: up when the round bit is set and anything below it is, or the kept bits
//    are odd (ties to even).
//  - An inexact product lies strictly above W x T: a set round bit means above the halfway point, so up (and
//    should the bits below carry into the kept ones, the result is the same); a clear one means below it unless
//    every bit between the round bit and the lowest word is set, where less than one unit could carry into it:
//    that case is left undecided.
// The first multiplication gives the top 128 bits to within two units of their low word; only where the bits below
// the round bit in the top word are all set could those two units matter, and there the second multiplication
// makes them exact to within one unit.
namespace detail {

// The kept bits with the round bit below them, the top word's leading one at bit 63 or 62, into a double: kept
// bits of 2^53 after rounding up carry into the exponent by themselves.
[[nodiscard]] inline std::uint64_t Assemble(std::uint64_t kept, int exponent) {
    if (static_cast<unsigned>(exponent - 1) >= 2045u) return 0;  // subnormal, zero, or at the edge of the range
    return (static_cast<std::uint64_t>(exponent - 1) << 52) + kept;
}

#if defined(__GNUC__)
[[gnu::noinline]]
#endif
[[nodiscard]] inline std::uint64_t ScaleRefined(std::uint64_t w, const PowerOfFive& t, bool exact, int zeros) {
    Product top = Multiply(w, t.hi);
    const Product second = Multiply(w, t.lo);
    top.lo += second.hi;
    if (top.lo < second.hi) ++top.hi;
    const int upper = static_cast<int>(top.hi >> 63);
    const int shift = 10 + upper;
    const std::uint64_t below = (std::uint64_t{1} << (shift - 1)) - 1;
    std::uint64_t kept = top.hi >> shift;
    const bool round = ((top.hi >> (shift - 1)) & 1u) != 0;
    if (exact) {
        const bool rest = (top.hi & below) != 0 || top.lo != 0 || second.lo != 0;
        if (round && (rest || (kept & 1u) != 0)) ++kept;
    } else if (round) {
        ++kept;
    } else if ((top.hi & below) == below && top.lo >= ~std::uint64_t{1}) {
        return 0;
    }
    return Assemble(kept, t.exponent + upper - zeros);
}

}  // namespace detail

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
[[nodiscard]] inline std::uint64_t ScaleToDouble(std::uint64_t w, std::int64_t q) {
    if (w == 0 || q < POWER_MIN || q > POWER_MAX) return 0;
    const PowerOfFive& t = POWERS_OF_FIVE[static_cast<std::size_t>(q - POWER_MIN)];
    const int zeros = std::countl_zero(w);
    w <<= zeros;
    const Product top = Multiply(w, t.hi);
    const int upper = static_cast<int>(top.hi >> 63);
    // The 9 lowest bits of the top word lie below the round bit whichever bit the leading one is at: where they are
    // not all set, neither are the bits below the round bit, and the top word decides.
    constexpr std::uint64_t LOW_NINE = 0x1FF;
    const bool exact = q >= 0 && q <= EXACT_POWER_MAX;
    if (exact || (top.hi & LOW_NINE) == LOW_NINE) [[unlikely]] return detail::ScaleRefined(w, t, exact, zeros);
    // Inexact, and decided by the top word: the round bit rounds up.
    const std::uint64_t withRound = top.hi >> (9 + upper);
    return detail::Assemble((withRound + 1) >> 1, t.exponent + upper - zeros);
}

}  // namespace vexlo::decimal
