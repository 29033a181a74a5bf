// The pseudo-random pattern of the memory self-tests: a generator private to the library, so a self-test
// neither reseeds nor consumes the caller's rand() sequence. Seeded with 1 it always gives the same words,
// which is all the tests need: the read pass regenerates what the write pass wrote.
#pragma once

#include <cstdint>

namespace vexlo {

class PatternGenerator {
public:
    explicit PatternGenerator(std::uint32_t seed = 1) : state_(seed != 0 ? seed : 1) {}
    // Marsaglia's xorshift32: every bit of the word varies, so all 32 data lines of each half are exercised.
    [[nodiscard]] std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_;
};

}  // namespace vexlo
