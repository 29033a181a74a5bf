// The date form of the board revision and the calibration date: "%4d%2d%2d" (a year of at most 4 characters,
// then month and day of at most 2 each, each optionally after white space) giving a year of 2000 to 2100, a
// month of 1 to 12 and a day of 1 to 31 whatever the month. Characters after the day are not looked at.
#pragma once

namespace vexlo {

inline constexpr int DATE_YEAR_BASE = 2000;
inline constexpr int DATE_YEAR_SPAN = 100;  // years 2000 to 2100
inline constexpr int DATE_MONTH_MAX = 12;
inline constexpr int DATE_DAY_MAX = 31;

// The three numbers as sscanf(text, "%4d%2d%2d", ...) reads them; true when it would convert all three. The
// text is read one character at a time and no further than the conversions need, so a caller's buffer that
// holds a full date without a terminating NUL is never read beyond its last digit.
[[nodiscard]] bool ReadDateForm(const char* text, int* year, int* month, int* day);

[[nodiscard]] bool IsValidDateText(const char* text);

}  // namespace vexlo
