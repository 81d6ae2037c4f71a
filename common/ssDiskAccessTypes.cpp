/*
 * Turns any exception into an ESPTIError that carries a context prefix and the Win32 code it held,
 * and tells whether such an error means the handle or device is gone.
 */
#include "common/ssDiskAccessTypes.h"

#include "common/ssScsiDefs.h"
#include "platform/win32/Errors.h"

void RaiseSPTIContext(const std::string& context, const std::exception& e) {
  const std::string message = ContextMessage(context, e);
  DWORD code = 0;
  if (const auto* os = dynamic_cast<const EOSError*>(&e)) code = os->ErrorCode();
  if (const auto* spti = dynamic_cast<const ESPTIError*>(&e)) code = spti->Code();
  throw ESPTIError(message, code);
}

bool IsSPTIDeviceLost(const std::exception& e) {
  const auto* spti = dynamic_cast<const ESPTIError*>(&e);
  return spti && (spti->Code() == ERROR_INVALID_HANDLE || spti->Code() == ERROR_DEV_NOT_EXIST);
}
