// The pauses the flash handshake calls for, worked out from a trace of the accesses it made: 1 ms after each
// write of a buffer window word; while a request waits for its acknowledge (after the control write that sets
// FLASH_START), 1 ms after each control read that finds FLASH_BUSY clear; while it waits for completion (after
// the control write that ends the request), 1 ms after each control read that finds FLASH_BUSY set, 10 ms for an
// erase. Benchmarks set the wall time of a flash operation beside this sum; tests check it against the clock.
#pragma once

#include "access/register_map.h"
#include "vexlo_sim/trace.h"

#include <vector>

namespace vexlo::test {

inline double FlashPausesRequested(const std::vector<sim::Access>& trace) {
    using namespace reg::flash_ctrl;
    enum class Phase { Idle, Acknowledge, Completion };
    struct Device {
        ViBusAddress control;
        ViBusAddress window;
        Phase phase = Phase::Idle;
        bool erase = false;
    };
    Device devices[] = {{reg::DATA_FLASH_CTRL.offset, reg::DATA_FLASH_BUFFER.offset},
                        {reg::FPGA_FLASH_CTRL.offset, reg::FPGA_FLASH_BUFFER.offset}};
    double seconds = 0.0;
    for (const sim::Access& a : trace) {
        if (a.status != VI_SUCCESS || a.space != VI_PXI_BAR0_SPACE) continue;
        for (Device& d : devices) {
            if (a.op == sim::Op::Out32 && a.offset >= d.window && a.offset < d.window + reg::FLASH_BUFFER_BYTES) {
                seconds += 0.001;
            } else if (a.offset == d.control && a.op == sim::Op::Out32) {
                if (FLASH_START.IsSet(a.value)) {
                    d.phase = Phase::Acknowledge;
                    d.erase = FLASH_ERASE.IsSet(a.value);
                } else {
                    d.phase = d.phase == Phase::Acknowledge ? Phase::Completion : Phase::Idle;
                }
            } else if (a.offset == d.control && a.op == sim::Op::In32) {
                const bool busy = FLASH_BUSY.IsSet(a.value);
                if (d.phase == Phase::Acknowledge && !busy) seconds += 0.001;
                if (d.phase == Phase::Completion && busy) seconds += d.erase ? 0.01 : 0.001;
                if (d.phase == Phase::Completion && !busy) d.phase = Phase::Idle;
            }
        }
    }
    return seconds;
}

}  // namespace vexlo::test
