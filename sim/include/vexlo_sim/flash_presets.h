// Flash contents other than the factory's, for tests and the CLI: erased data flash, erased identity texts, and
// hand-made field contents stored byte for byte (as a flash programmer would, without the handshake).
#pragma once

#include "access/visa.h"

#include <string_view>

namespace vexlo::sim {

class Module;

// The whole data flash erased (all 0xFF): no identity texts and no calibration records.
void EraseDataFlash(Module& module);

// Only the identity sectors erased (serial number, board revision, calibration date); the calibration records
// stay as they are.
void EraseIdentityFlash(Module& module);

enum class IdentityField { SerialNumber, BoardRevision, CalibrationDate };

[[nodiscard]] ViUInt32 IdentityFieldAddress(IdentityField field);
[[nodiscard]] ViUInt32 IdentityFieldLength(IdentityField field);  // 20 or 8 bytes

// The field's bytes become these (at most the field's length; embedded NULs and any byte value allowed), the
// rest of the field erased (0xFF).
void StoreIdentityField(Module& module, IdentityField field, std::string_view bytes);

}  // namespace vexlo::sim
