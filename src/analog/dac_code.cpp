#include "analog/dac_code.h"

#include <cstdint>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace vexlo {

namespace {

// Steps 3 to 7 of the conversion, from the rule's r and a.
[[nodiscard]] inline ViUInt32 RuleToCode(double value, const DacCodeRule& rule) {
    double t = value * rule.r + rule.a;
    t = t * rule.scale;
    t = t + CODE_ZERO_OFFSET;
    t = t + 0.5;
    const auto code = static_cast<std::int64_t>(t);
    return static_cast<ViUInt32>(static_cast<std::uint64_t>(code) & 0xFFFF'FFFFu);
}

[[nodiscard]] inline bool IsAccepted(double value, const DacCodeRule& rule) {
    return value >= 0.0 && value <= rule.max;  // a NaN compares false: refused
}

[[nodiscard]] ViUInt32 ValuesToDacCodesScalar(const double* values, ViUInt32 count, const DacCodeRule& rule,
                                              ViUInt32* codes) {
    for (ViUInt32 i = 0; i < count; ++i) {
        if (!IsAccepted(values[i], rule)) return i;
        codes[i] = RuleToCode(values[i], rule);
    }
    return count;
}

}  // namespace

DacCodeRule MakeDacCodeRule(double max, double gain, double offset, double scale) {
    return {max, 1.0 / gain, -(offset / gain), scale};
}

ViUInt32 ValueToDacCode(double value, double gain, double offset, double scale) {
    return RuleToCode(value, MakeDacCodeRule(0.0, gain, offset, scale));
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))

namespace {

// The lanes round each operation as the scalar unit does, and the code is built without contraction, so a
// multiply and an add stay two roundings in both. One pass converts and checks: a refused value, or a sum outside
// the 32-bit range (the lanes truncate to 32 bits, which then shows as 0x80000000, where the rule keeps the low 32
// bits of a 64-bit truncation), sends the block to the scalar loop, which finds the first refused value and gives
// each code exactly.

// Two values at a time in SSE2 lanes, which every x86-64 has.
[[nodiscard]] ViUInt32 ValuesToDacCodesSse2(const double* values, ViUInt32 count, const DacCodeRule& rule,
                                            ViUInt32* codes) {
    const __m128d low = _mm_setzero_pd();
    const __m128d high = _mm_set1_pd(rule.max);
    const __m128d r = _mm_set1_pd(rule.r);
    const __m128d a = _mm_set1_pd(rule.a);
    const __m128d scale = _mm_set1_pd(rule.scale);
    const __m128d zero = _mm_set1_pd(CODE_ZERO_OFFSET);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i invalid = _mm_set1_epi32(static_cast<int>(0x8000'0000u));
    __m128d accepted = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128i outOfRange = _mm_setzero_si128();
    ViUInt32 i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128d v = _mm_loadu_pd(values + i);
        accepted = _mm_and_pd(accepted, _mm_and_pd(_mm_cmpge_pd(v, low), _mm_cmple_pd(v, high)));
        __m128d t = _mm_add_pd(_mm_mul_pd(v, r), a);
        t = _mm_mul_pd(t, scale);
        t = _mm_add_pd(t, zero);
        t = _mm_add_pd(t, half);
        const __m128i c = _mm_cvttpd_epi32(t);
        outOfRange = _mm_or_si128(outOfRange, _mm_cmpeq_epi32(c, invalid));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + i), c);
    }
    if (_mm_movemask_pd(accepted) != 3 || _mm_movemask_epi8(outOfRange) != 0) {
        return ValuesToDacCodesScalar(values, count, rule, codes);
    }
    for (; i < count; ++i) {
        if (!IsAccepted(values[i], rule)) return i;
        codes[i] = RuleToCode(values[i], rule);
    }
    return count;
}

// Four values at a time in AVX lanes, on processors that have them.
[[nodiscard]] __attribute__((target("avx"))) ViUInt32 ValuesToDacCodesAvx(const double* values, ViUInt32 count,
                                                                          const DacCodeRule& rule, ViUInt32* codes) {
    const __m256d low = _mm256_setzero_pd();
    const __m256d high = _mm256_set1_pd(rule.max);
    const __m256d r = _mm256_set1_pd(rule.r);
    const __m256d a = _mm256_set1_pd(rule.a);
    const __m256d scale = _mm256_set1_pd(rule.scale);
    const __m256d zero = _mm256_set1_pd(CODE_ZERO_OFFSET);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i invalid = _mm_set1_epi32(static_cast<int>(0x8000'0000u));
    __m256d accepted = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    __m128i outOfRange = _mm_setzero_si128();
    ViUInt32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        accepted = _mm256_and_pd(accepted,
                                 _mm256_and_pd(_mm256_cmp_pd(v, low, _CMP_GE_OQ), _mm256_cmp_pd(v, high, _CMP_LE_OQ)));
        __m256d t = _mm256_add_pd(_mm256_mul_pd(v, r), a);
        t = _mm256_mul_pd(t, scale);
        t = _mm256_add_pd(t, zero);
        t = _mm256_add_pd(t, half);
        const __m128i c = _mm256_cvttpd_epi32(t);
        outOfRange = _mm_or_si128(outOfRange, _mm_cmpeq_epi32(c, invalid));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), c);
    }
    if (_mm256_movemask_pd(accepted) != 0xF || _mm_movemask_epi8(outOfRange) != 0) {
        return ValuesToDacCodesScalar(values, count, rule, codes);
    }
    for (; i < count; ++i) {
        if (!IsAccepted(values[i], rule)) return i;
        codes[i] = RuleToCode(values[i], rule);
    }
    return count;
}

}  // namespace

ViUInt32 ValuesToDacCodesIn(DacCodeLanes lanes, const double* values, ViUInt32 count, const DacCodeRule& rule,
                            ViUInt32* codes) {
    static const bool avx = __builtin_cpu_supports("avx") != 0;
    if (lanes == DacCodeLanes::Four && avx) return ValuesToDacCodesAvx(values, count, rule, codes);
    if (lanes != DacCodeLanes::One) return ValuesToDacCodesSse2(values, count, rule, codes);
    return ValuesToDacCodesScalar(values, count, rule, codes);
}

#else

ViUInt32 ValuesToDacCodesIn(DacCodeLanes, const double* values, ViUInt32 count, const DacCodeRule& rule,
                            ViUInt32* codes) {
    return ValuesToDacCodesScalar(values, count, rule, codes);
}

#endif

ViUInt32 ValuesToDacCodes(const double* values, ViUInt32 count, const DacCodeRule& rule, ViUInt32* codes) {
    return ValuesToDacCodesIn(DacCodeLanes::Four, values, count, rule, codes);
}

double DacCodeToValue(ViUInt32 code, double gain, double offset, OutputRange range) {
    const bool current = range == OutputRange::Current;
    const double perCode = current ? CODE_AMPERES_PER_CODE : CODE_VOLTS_PER_CODE;
    const double zero = current ? CODE_ZERO_AMPERES : CODE_ZERO_VOLTS;
    return (static_cast<double>(code) * perCode - zero) * gain + offset;
}

}  // namespace vexlo
