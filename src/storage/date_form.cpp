#include "storage/date_form.h"

namespace vexlo {

namespace {

constexpr int YEAR_WIDTH = 4;
constexpr int MONTH_WIDTH = 2;
constexpr int DAY_WIDTH = 2;

// White space as scanf skips it before a number, in the "C" locale.
[[nodiscard]] constexpr bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[nodiscard]] constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One "%<width>d": white space skipped (it does not count toward the width), then an optional sign and decimal
// digits, width characters in all at most; at least one digit. The width is tested before a character is read,
// so a field that fills its width reads nothing after it. text moves past what was taken.
[[nodiscard]] bool ScanNumber(const char*& text, int width, int* value) {
    while (IsScanSpace(*text)) ++text;
    int taken = 0;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
        ++taken;
    }
    int digits = 0;
    int number = 0;
    while (taken < width && IsDigit(*text)) {
        number = number * 10 + (*text - '0');
        ++text;
        ++taken;
        ++digits;
    }
    if (digits == 0) return false;
    *value = negative ? -number : number;
    return true;
}

}  // namespace

bool ReadDateForm(const char* text, int* year, int* month, int* day) {
    return ScanNumber(text, YEAR_WIDTH, year) && ScanNumber(text, MONTH_WIDTH, month) &&
           ScanNumber(text, DAY_WIDTH, day);
}

bool IsValidDateText(const char* text) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!ReadDateForm(text, &year, &month, &day)) return false;
    const int years = year - DATE_YEAR_BASE;
    return years >= 0 && years <= DATE_YEAR_SPAN && month >= 1 && month <= DATE_MONTH_MAX && day >= 1 &&
           day <= DATE_DAY_MAX;
}

}  // namespace vexlo
