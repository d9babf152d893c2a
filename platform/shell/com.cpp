/*
 * Turns GUIDs into the braced text that registry keys use and back, working from fixed character
 * positions.
 */
#include "platform/shell/com.h"

#include <cctype>
#include <cstdio>

void GuidToText(const GUID& g, char text[39]) {
    std::snprintf(text, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

namespace {

// Reads `digits` hex digits at `p`; false on any other character.
bool readHex(const char* p, int digits, uint32_t* out) {
    // Eight digits, the longest run GuidFromText asks for, just fill the 32 bits; *out keeps its
    // old value on failure.
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        char c = p[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    *out = v;
    return true;
}

}  // namespace

bool GuidFromText(const char* text, GUID* guid) {
    if (!text || !guid || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
    uint32_t d1, d2, d3, b;
    if (!readHex(text + 1, 8, &d1) || !readHex(text + 10, 4, &d2) || !readHex(text + 15, 4, &d3)) return false;
    // The result is built in a local, so *guid is untouched when a later byte fails to parse.
    GUID g{d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
    // Offsets of the Data4 pairs: two before the dash at 24, six after it, ending at the closing
    // brace at 37.
    static constexpr int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(text + kByteAt[i], 2, &b)) return false;
        g.Data4[i] = static_cast<uint8_t>(b);
    }
    *guid = g;
    return true;
}
