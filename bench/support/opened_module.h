// The default simulated module opened for a benchmark, with the access trace off (a benchmark makes millions of
// accesses and measures the bus, not the trace).
#pragma once

#include <vexlo/vexlo.h>

#include "core/module_session.h"
#include "vexlo_sim/chassis.h"

namespace vexlo::bench {

struct OpenedModule {
    ViSession rm = 0;
    ModuleSession* session = nullptr;
    ViSession vi = 0;

    OpenedModule() {
        sim::Chassis::Default().GetTrace().Enable(false);
        static_cast<void>(Vexlo_OpenDefaultRM(&rm));
        static_cast<void>(Vexlo_Open(rm, const_cast<ViRsrc>(sim::DEFAULT_RESOURCE), 0, 0, &session));
        static_cast<void>(Vexlo_QueryVisaInstrHandler(session, &vi));
    }
    ~OpenedModule() {
        static_cast<void>(Vexlo_Close(session));
        static_cast<void>(Vexlo_CloseDefaultRM(rm));
    }
    OpenedModule(const OpenedModule&) = delete;
    OpenedModule& operator=(const OpenedModule&) = delete;
};

}  // namespace vexlo::bench
