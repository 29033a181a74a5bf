#include "storage/date_form.h"

#include <cstdio>

namespace vexlo {

bool IsValidDateText(const char* text) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (std::sscanf(text, "%4d%2d%2d", &year, &month, &day) != 3) return false;
    const int years = year - DATE_YEAR_BASE;
    return years >= 0 && years <= DATE_YEAR_SPAN && month >= 1 && month <= DATE_MONTH_MAX && day >= 1 &&
           day <= DATE_DAY_MAX;
}

}  // namespace vexlo
