// The registry-proxy service: a system service that writes HKEY_LOCAL_MACHINE
// for the control-panel pages when the user may not. It answers each
// RegistryPipeMessage on the registry pipe with one reply, carrying the
// operation out with the system account's rights.
//
// It serves only what the pages need: HKLM keys below "SOFTWARE\NORVELCO\",
// the driver keys the pages' lookup can give (and everything below them,
// where the pages keep e.g. the OpenGL subkey) for this package's display
// driver "KVLHLXQ" or the other product line's "KVL2MTAG", and opening HKLM
// "System" (which is how a page learns whether it needs the service at
// all), for processes of the machine's user. The driver keys are worked out
// from the display devices as the pages see them, by the pages' own rules: a
// device key that names the service anywhere, or one under the video class
// whose instance 0000 carries the same non-empty "drv" text as the service's
// "Device0" key. The "drv" values are never written or deleted through the
// service, and a driver key itself is never deleted. Everything else, and a
// key handle that the service did not hand to the same process, is refused
// with ERROR_ACCESS_DENIED or ERROR_INVALID_HANDLE.
#pragma once

#include <cstdint>

#include "include/registry_pipe.h"

namespace platform {

// Starts the service: creates the pipe and a thread of the system process
// that serves it. False when the pipe cannot be created. Starting a running
// service does nothing.
bool RegistryProxyStart();
// Stops the service and closes the keys it holds for its clients.
void RegistryProxyStop();
bool RegistryProxyRunning();

// Answers one request from process `clientPid` as the service does.
void RegistryProxyServe(const RegistryPipeMessage& request, uint32_t clientPid, RegistryPipeMessage* reply);

}  // namespace platform
