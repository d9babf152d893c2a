/*
 * Routes ExtEscape on a DC to the escape service registered for that DC's display. The DC, the
 * sizes and the service are checked under the USER lock, and the service then runs with the lock
 * released. When it answers 0 to a controller configuration, that configuration is passed on to
 * the large-desktop code. The registry stores raw pointers and deletes none, so ownership stays
 * with whoever installs a service.
 */
#include "platform/user/escape.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "platform/core/debuglog.h"
#include "platform/core/lasterror.h"
#include "platform/user/gdi.h"
#include "platform/user/large_desktop.h"
#include "platform/user/user_internal.h"

namespace platform {
namespace {

// Callers hold user::Lock(). The map is never destroyed, so it stays usable during static
// destruction.
std::unordered_map<uint32_t, EscapeService*>& services() {
    static auto* s = new std::unordered_map<uint32_t, EscapeService*>();
    return *s;
}

// A controller configuration the display driver took decides whether its
// display is the large desktop (large_desktop.h).
void noteDisplayLayout(uint32_t display, int escape, int inputSize, LPCSTR input, int result) {
    // ExtEscape has already refused negative sizes, so the cast to size_t cannot wrap.
    if (escape != kEscPrivate || result != 0 || !input || size_t(inputSize) < sizeof(EscapeHeader)) return;
    EscapeHeader header;
    // Copied out because a char buffer promises no alignment for an EscapeHeader.
    std::memcpy(&header, input, sizeof header);
    if (header.function != vslesc::VSLESC_CONTROLLER_SET_CONFIG) return;
    user::NoteControllerConfiguration(display, input + sizeof header, size_t(inputSize) - sizeof header);
}

}  // namespace

void SetEscapeService(uint32_t displayIndex, EscapeService* service) {
    user::Guard g(user::Lock());
    if (service)
        services()[displayIndex] = service;
    else
        services().erase(displayIndex);
}

EscapeService* GetEscapeService(uint32_t displayIndex) {
    user::Guard g(user::Lock());
    auto it = services().find(displayIndex);
    return it == services().end() ? nullptr : it->second;
}

}  // namespace platform

using namespace platform;

extern "C" int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
    EscapeService* service = nullptr;
    int display = -1;
    {
        user::Guard g(user::Lock());
        user::EscapeRoute route = user::RouteOfDC(dc, &display);
        if (route == user::EscapeRoute::BadHandle) return 0;
        if (inputSize < 0 || outputSize < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (route != user::EscapeRoute::Display) return 0;
        // GetEscapeService takes the same lock again on this thread, so the lock has to be
        // re-entrant.
        service = GetEscapeService(static_cast<uint32_t>(display));
        if (!service) return 0;
    }
    // The service runs unlocked: a display driver may call back into USER/GDI.
    try {
        const int result =
            service->escape(static_cast<uint32_t>(display), dc, escape, inputSize, input, outputSize, output);
        noteDisplayLayout(static_cast<uint32_t>(display), escape, inputSize, input, result);
        return result;
    } catch (...) {
        // An exception becomes a debug line and the answer 0, so it does not unwind into a C
        // caller.
        OutputDebugStringA(("ExtEscape: the escape service of display " + std::to_string(display) +
                            " threw on escape " + std::to_string(escape) + "\n")
                               .c_str());
        return 0;
    }
}
