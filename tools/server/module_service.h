// The gRPC service of the module server over the module host: one RPC per export, the session RPCs, the event
// and scope streams, register access and the simulated module's controls.
#pragma once

#include "module_host.h"

#include <memory>
#include <string>

namespace grpc {
class Service;
}

namespace vexlo::server {

struct ServiceOptions {
    std::string token;                 // every call must carry "authorization: Bearer <token>"; "" for none
    bool allowRegisterAccess = false;  // ReadRegister and WriteRegister
    bool simulated = false;            // the VISA calls go to the simulated chassis of this process
};

// What the service tells the server's log: one line per session event and per failure.
using LogLine = void (*)(const std::string& line);

class ModuleServiceImpl;

// The service, ready to register with a grpc::ServerBuilder. The host must outlive it.
class ModuleService {
public:
    ModuleService(host::ModuleHost& host, ServiceOptions options);
    ModuleService(const ModuleService&) = delete;
    ModuleService& operator=(const ModuleService&) = delete;
    ~ModuleService();

    [[nodiscard]] grpc::Service* Grpc();
    // Ends the streams (Watch, Scope, progress) so that the server's shutdown does not wait for them.
    void Stop();

private:
    std::unique_ptr<ModuleServiceImpl> impl_;
};

}  // namespace vexlo::server
