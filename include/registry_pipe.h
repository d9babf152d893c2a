// The registry pipe: the message the control-panel pages send to the
// registry-proxy service when the user may not write HKEY_LOCAL_MACHINE, and
// the service's reply in the same layout. Both sides are separate programs,
// so sizes and offsets are fixed; words are 32-bit little-endian, strings
// zero-terminated 8-bit text.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kRegistryPipeName[] = "\\\\.\\pipe\\QUOR_hlxqRegistry";

// Name and data fields; a name therefore has at most 2,047 characters.
constexpr uint32_t kRegistryPipeFieldSize = 2048;

// Operations, one per registry client function.
enum RegistryPipeOp : uint32_t {
    kRegPipeOpenKey = 1,
    kRegPipeCreateKey = 2,
    kRegPipeCloseKey = 3,
    kRegPipeEnumValue = 4,
    kRegPipeSetValue = 5,
    kRegPipeEnumKey = 6,
    kRegPipeQueryValue = 7,
    kRegPipeDeleteValue = 8,
    kRegPipeDeleteKey = 9,
};

struct RegistryPipeMessage {
    uint32_t operation;    // RegistryPipeOp
    uint32_t result;       // reply: the operation's Win32 result (0 = success)
    uint32_t key;          // request: a predefined root or a handle the service returned; reply of open/create: the new handle
    uint32_t index;        // request of the two enumerations
    uint32_t type;         // request of set value; reply of enumerate values
    uint32_t access;       // request of open and create
    char name[kRegistryPipeFieldSize];  // subkey or value name; reply of enumerate values: the value's name
    uint32_t nameLength;   // enumerate values: request, the name buffer size; reply, the name's length
    uint8_t data[kRegistryPipeFieldSize];  // set value: the bytes; query/enumerate values: the reply's bytes; enumerate keys: the subkey name
    uint32_t dataLength;   // set value: the byte count; reads: request, the buffer size; reply, the value's size
    uint32_t disposition;  // reply of create: 1 created, 2 opened existing
};
static_assert(sizeof(RegistryPipeMessage) == 4132);
static_assert(offsetof(RegistryPipeMessage, operation) == 0);
static_assert(offsetof(RegistryPipeMessage, result) == 4);
static_assert(offsetof(RegistryPipeMessage, key) == 8);
static_assert(offsetof(RegistryPipeMessage, index) == 12);
static_assert(offsetof(RegistryPipeMessage, type) == 16);
static_assert(offsetof(RegistryPipeMessage, access) == 20);
static_assert(offsetof(RegistryPipeMessage, name) == 24);
static_assert(offsetof(RegistryPipeMessage, nameLength) == 2072);
static_assert(offsetof(RegistryPipeMessage, data) == 2076);
static_assert(offsetof(RegistryPipeMessage, dataLength) == 4124);
static_assert(offsetof(RegistryPipeMessage, disposition) == 4128);
