// The date form as the driver reads it, beside sscanf(text, "%4d%2d%2d"): the same three numbers whenever sscanf
// converts all three, and a refusal whenever it does not; the validity of a board revision or calibration date
// follows from them. The input is the text up to its first NUL.
#include "storage/date_form.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // c_str() ends it with a NUL
    int year = 0;
    int month = 0;
    int day = 0;
    const bool all = std::sscanf(text.c_str(), "%4d%2d%2d", &year, &month, &day) == 3;
    int y = -1;
    int m = -1;
    int d = -1;
    const bool read = vexlo::ReadDateForm(text.c_str(), &y, &m, &d);
    if (read != all || (all && (y != year || m != month || d != day))) {
        std::fprintf(stderr, "\"%s\": sscanf %d (%d %d %d), the driver %d (%d %d %d)\n", text.c_str(), all, year,
                     month, day, read, y, m, d);
        std::abort();
    }
    const bool valid = all && year >= 2000 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
    if (vexlo::IsValidDateText(text.c_str()) != valid) {
        std::fprintf(stderr, "\"%s\": valid %d, the driver says otherwise\n", text.c_str(), valid);
        std::abort();
    }
    return 0;
}
