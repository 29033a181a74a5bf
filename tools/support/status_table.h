// Names and meanings of VISA statuses, from one table: the CLI, the Python package and test messages all use it.
// Unknown codes are printed in hex.
#pragma once

#include <vexlo/vexlo.h>

#include <string>

namespace vexlo::support {

struct StatusInfo {
    ViStatus code;
    const char* name;     // "VI_ERROR_INV_PARAMETER"
    const char* meaning;  // one line for a test engineer
};

// nullptr for a code the table does not know.
[[nodiscard]] const StatusInfo* FindStatus(ViStatus code);
// "VI_ERROR_TMO (0xBFFF0015): ..." or "unknown status 0x12345678".
[[nodiscard]] std::string DescribeStatus(ViStatus code);
[[nodiscard]] const StatusInfo* StatusTableBegin();
[[nodiscard]] const StatusInfo* StatusTableEnd();

}  // namespace vexlo::support

extern "C" {
// For bindings (Python): the name and meaning of a status, or nullptr when unknown.
const char* vexlo_status_name(ViStatus code);
const char* vexlo_status_meaning(ViStatus code);
}
