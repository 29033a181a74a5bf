/*
 * Turns VISA status codes into symbolic names and one-line meanings, from a single constant table.
 * FindStatus does the lookup, and both DescribeStatus and the C functions go through it, so they
 * agree on which codes are known. Nothing changes the table after compilation, so callers need no
 * set-up call and no lock. Rows and strings have static storage: the pointers handed out must not
 * be freed.
 */
#include "support/status_table.h"

#include "access/visa.h"

#include <cstdio>
#include <iterator>

namespace vexlo::support {

namespace {

// Codes must be unique, because the lookup stops at the first match and a second row with the same
// code would never be found. Row order matters only to callers that walk the table from begin to
// end.
constexpr StatusInfo STATUSES[] = {
    {VI_SUCCESS, "VI_SUCCESS", "the call did its work"},
    {VI_WARN_CONFIG_NLOADED, "VI_WARN_CONFIG_NLOADED",
     "calibration records unusable on at least one channel: default coefficients in use"},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS", "VISA returned a warning it could not name"},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR", "VISA reported a system error"},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT", "not a valid session (wrong handle, or closing the VISA session failed)"},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND", "the resource is not there or is not this module"},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME", "the resource name is not a valid VISA resource name"},
    {VI_ERROR_TMO, "VI_ERROR_TMO", "the module or one of its flash devices did not answer in time"},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR", "VISA does not support the attribute"},
    {VI_ERROR_ABORT, "VI_ERROR_ABORT", "the operation was refused (a record copied onto itself)"},
    {VI_ERROR_BERR, "VI_ERROR_BERR", "a bus error on a register access"},
    {VI_ERROR_INV_SETUP, "VI_ERROR_INV_SETUP", "a PXI trigger line would get two roles"},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC", "not enough memory, or an FPGA image file read short"},
    {VI_ERROR_IO, "VI_ERROR_IO", "data read back wrong (FPGA image or self-test memory)"},
    {VI_ERROR_INV_SPACE, "VI_ERROR_INV_SPACE", "VISA: invalid address space"},
    {VI_ERROR_INV_OFFSET, "VI_ERROR_INV_OFFSET", "VISA: invalid offset"},
    {VI_ERROR_NSUP_OFFSET, "VI_ERROR_NSUP_OFFSET", "VISA: the offset is not accessible"},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER", "the module has no waveform capability"},
    {VI_ERROR_NSUP_ALIGN_OFFSET, "VI_ERROR_NSUP_ALIGN_OFFSET", "VISA: misaligned offset"},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY", "refused while a channel runs"},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER",
     "an argument out of range, a null pointer, a channel outside 1..16, a file that cannot be opened, or a "
     "register holding no known encoding"},
    {VI_ERROR_FILE_IO, "VI_ERROR_FILE_IO", "a file with too few values, or of a size that does not fit"},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST", "the module no longer answers with its identity (removed or replaced)"},
};

}  // namespace

const StatusInfo* FindStatus(ViStatus code) {
    for (const StatusInfo& s : STATUSES) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

std::string DescribeStatus(ViStatus code) {
    char hex[16];
    // The cast to unsigned gives the bit pattern of a negative error code, such as 0xBFFF0015 for
    // VI_ERROR_TMO. The text takes 10 characters and a NUL, so it fits the buffer.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const StatusInfo* s = FindStatus(code);
    if (s == nullptr) return std::string("unknown status ") + hex;
    return std::string(s->name) + " (" + hex + "): " + s->meaning;
}

const StatusInfo* StatusTableBegin() { return std::begin(STATUSES); }
// Points one past the last row, so it marks the end of a loop and must not be dereferenced.
const StatusInfo* StatusTableEnd() { return std::end(STATUSES); }

}  // namespace vexlo::support

// An unknown code gives null rather than a hex text, so the binding has to handle that case
// itself.
extern "C" const char* vexlo_status_name(ViStatus code) {
    const vexlo::support::StatusInfo* s = vexlo::support::FindStatus(code);
    return s != nullptr ? s->name : nullptr;
}

extern "C" const char* vexlo_status_meaning(ViStatus code) {
    const vexlo::support::StatusInfo* s = vexlo::support::FindStatus(code);
    return s != nullptr ? s->meaning : nullptr;
}
