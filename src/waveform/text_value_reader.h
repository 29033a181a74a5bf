// The values of a waveform text file, read exactly as one call of fscanf(file, "%lf,", &value) per value reads
// them, but from large buffered reads and without the per-call cost of the formatted-input machinery:
//
//  - white space (blank, tab, line feed, vertical tab, form feed, carriage return) before a number is skipped;
//  - the number is the longest run the C library's scanner takes: an optional sign, then "nan", "inf" or
//    "infinity" (any case; "inf" followed by an 'i' must go on to "infinity"), or "0x" and hexadecimal digits
//    with an optional point and a 'p' exponent, or decimal digits with an optional point and an 'e' exponent; an
//    exponent mark needs a digit before it and may stand without digits after it ("1e" reads as 1, consuming the
//    'e'), and "nan(...)" reads as "nan" and leaves the parenthesis;
//  - the run is converted as strtod converts it (correctly rounded, the sign of zero kept); a run of which no
//    prefix is a number (".", "-", "0x", a stray separator) or the end of the file converts nothing;
//  - a comma right after the number is consumed; nothing else is.
//
// The numbers are read in the C locale's form (decimal point '.'), whatever locale the program has set.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vexlo {

class TextValueReader {
public:
    static constexpr std::size_t DEFAULT_CHUNK_BYTES = 64 * 1024;

    // Reads from file, which stays the caller's, chunkBytes (at least 1) at a time.
    explicit TextValueReader(std::FILE* file, std::size_t chunkBytes = DEFAULT_CHUNK_BYTES);

    // The next value. False where that fscanf call would not have converted exactly one value: a malformed number,
    // a stray separator, the end of the file. The reading ends there. The buffer grows to hold a number longer than
    // a chunk, so it can throw std::bad_alloc.
    [[nodiscard]] bool Next(double* value);

    // Up to count values into values, as count Next calls would read them; how many were read. Reading many at
    // a time keeps the common numbers in one tight pass over the buffer.
    [[nodiscard]] std::size_t Read(double* values, std::size_t count);

private:
    enum class Kind : unsigned char { Decimal, Hexadecimal, Word };  // Word: nan, inf, infinity
    enum class Outcome : unsigned char { Read, Failed, Undecided };

    static constexpr int END = -1;        // the end of the file
    static constexpr std::size_t SLACK = 8;  // behind the bytes read: a terminator, and room for 8-byte loads

    [[nodiscard]] bool ReadOne(double* value);
    [[nodiscard]] Outcome ReadDecimal(double* value);
    [[nodiscard]] int Peek(std::size_t i);  // the character i places after the current position, or END
    [[nodiscard]] bool Refill();
    [[nodiscard]] bool ScanNumber(std::size_t* length, Kind* kind);
    [[nodiscard]] bool ScanWord(std::size_t i, std::size_t* length);
    [[nodiscard]] bool Convert(std::size_t length, Kind kind, double* value);  // the run at the position
    [[nodiscard]] bool ConvertRun(char* first, char* last, Kind kind, double* value);
    void Consume(std::size_t length);  // the number, and a comma right after it

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };

    [[nodiscard]] char* Data() { return buffer_.get(); }
    void Grow(std::size_t capacity);  // std::bad_alloc when it cannot

    std::FILE* file_;
    std::size_t chunk_;
    std::unique_ptr<char, Free> buffer_;  // [begin_, end_) is read and not consumed; SLACK bytes beyond end_
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

}  // namespace vexlo
