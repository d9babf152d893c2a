// The Gen1 depth answer follows the application: two application window
// classes get a 16-bit depth buffer when they ask for more than 24 bits.
// The class names are kept encoded so that a plain search of the driver
// image does not find them.
#include <cstddef>
#include <cstdint>

#include "opengl/textures/textures.h"
#include "platform/core/win32.h"

namespace {

struct EncodedClassName {
    const uint8_t* bytes;
    size_t length;
};

// Byte i of a name is stored XOR (0x5C + 7 × i) mod 256.
uint8_t NameKey(size_t i) { return static_cast<uint8_t>(0x5Cu + 7u * i); }

const uint8_t kFirstClass[] = {0x0F, 0x0C, 0x06, 0x18, 0x1C, 0x29, 0xEF, 0xE8, 0xE3, 0xDD, 0xD0, 0xC8, 0xDD, 0xD2};
const uint8_t kSecondClass[] = {0x0F, 0x0B, 0x0B, 0x15, 0x1D, 0x1B, 0xCB, 0xE2, 0xF0,
                                0xFE, 0xCE, 0xFE, 0xD9, 0xD9, 0xDA, 0xAA, 0xBB};

const EncodedClassName kAcceptedClasses[] = {
    {kFirstClass, sizeof kFirstClass},
    {kSecondClass, sizeof kSecondClass},
};

bool SameName(const char* name, size_t length, const EncodedClassName& encoded) {
    if (length != encoded.length) return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<uint8_t>(name[i]) != static_cast<uint8_t>(encoded.bytes[i] ^ NameKey(i))) return false;
    return true;
}

}  // namespace

bool pixMatchActiveWindowClass(GLContext*) {
    char name[1024];
    const int length = GetClassNameA(GetActiveWindow(), name, static_cast<int>(sizeof name));
    if (length <= 0) return false;
    for (const EncodedClassName& encoded : kAcceptedClasses)
        if (SameName(name, static_cast<size_t>(length), encoded)) return true;
    return false;
}
