// The two digital I/O ports of four lines, each with one direction for all its lines, in DIGITAL_IO. Every change
// is a read-modify-write of the bits of one port; the direction is not consulted when lines are written.
#include "access/bus.h"
#include "core/entry_checks.h"

#include <array>

using namespace vexlo;

namespace {

struct DioPort {
    ViUInt32 firstLineBit;  // line k of the port in bit firstLineBit + k - 1
    ViUInt32 linesMask;
    ViUInt32 directionMask;  // set: the port drives its lines
};

constexpr std::array<DioPort, VEXLO_DIO_PORT_COUNT> DIO_PORTS{{
    {reg::digital_io::PORT1_LINES.lo, reg::digital_io::PORT1_LINES.mask, reg::digital_io::PORT1_DIRECTION.mask},
    {reg::digital_io::PORT2_LINES.lo, reg::digital_io::PORT2_LINES.mask, reg::digital_io::PORT2_DIRECTION.mask},
}};
static_assert(reg::digital_io::PORT1_LINES.width == VEXLO_DIO_LINES_PER_PORT);
static_assert(reg::digital_io::PORT2_LINES.width == VEXLO_DIO_LINES_PER_PORT);

// Port 1 or 2, or null for any other number.
[[nodiscard]] constexpr const DioPort* FindPort(ViUInt16 port) {
    return port >= 1 && port <= DIO_PORTS.size() ? &DIO_PORTS[port - 1u] : nullptr;
}

}  // namespace

extern "C" {

// The direction is checked before the register read, the port only after it.
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigDigitalIODirection(ModuleSession* session, ViUInt16 port,
                                                             ViUInt16 direction) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (direction > VEXLO_DIO_OUTPUT) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::DIGITAL_IO, &word); st != VI_SUCCESS) return st;
    const DioPort* p = FindPort(port);
    if (p == nullptr) return VI_ERROR_INV_PARAMETER;
    word = direction != 0 ? word | p->directionMask : word & ~p->directionMask;
    return Out32(session->vi, reg::DIGITAL_IO, word);
}

// The output is written 0 before the port is checked: a bad port leaves it 0.
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDigitalIODirection(ModuleSession* session, ViUInt16 port,
                                                            ViUInt16* direction) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (direction == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::DIGITAL_IO, &word); st != VI_SUCCESS) return st;
    *direction = 0;
    const DioPort* p = FindPort(port);
    if (p == nullptr) return VI_ERROR_INV_PARAMETER;
    *direction = (word & p->directionMask) != 0 ? VEXLO_DIO_OUTPUT : VEXLO_DIO_INPUT;
    return VI_SUCCESS;
}

// Any non-zero element sets its line.
VEXLO_API ViStatus VEXLO_CALL Vexlo_ConfigDigitalIOLines(ModuleSession* session, ViUInt16 port, const ViUInt16* lines) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (lines == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::DIGITAL_IO, &word); st != VI_SUCCESS) return st;
    const DioPort* p = FindPort(port);
    if (p == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 bits = 0;
    for (ViUInt32 k = 0; k < VEXLO_DIO_LINES_PER_PORT; ++k) {
        if (lines[k] != 0) bits |= 1u << (p->firstLineBit + k);
    }
    return Out32(session->vi, reg::DIGITAL_IO, (word & ~p->linesMask) | bits);
}

// The four elements are written 0 before the port is checked: a bad port leaves them 0.
VEXLO_API ViStatus VEXLO_CALL Vexlo_QueryDigitalIOLines(ModuleSession* session, ViUInt16 port, ViUInt16* lines) {
    if (ViStatus st = CheckSession(session); st != VI_SUCCESS) return st;
    if (lines == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt32 word = 0;
    if (ViStatus st = In32(session->vi, reg::DIGITAL_IO, &word); st != VI_SUCCESS) return st;
    for (ViUInt32 k = 0; k < VEXLO_DIO_LINES_PER_PORT; ++k) lines[k] = 0;
    const DioPort* p = FindPort(port);
    if (p == nullptr) return VI_ERROR_INV_PARAMETER;
    for (ViUInt32 k = 0; k < VEXLO_DIO_LINES_PER_PORT; ++k) {
        lines[k] = static_cast<ViUInt16>((word >> (p->firstLineBit + k)) & 1u);
    }
    return VI_SUCCESS;
}

}  // extern "C"
