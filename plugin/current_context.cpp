#include "plugin/current_context.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"

namespace {

struct Held {
    HGLRC context;
    DWORD thread;
};

std::mutex gHeldLock;
// Contexts the plug-in made current, each with its thread.
std::vector<Held> gCurrent;
// Contexts of destroyed windows, each with the thread still holding it.
std::vector<Held> gWaiting;

// The calling thread holds no plug-in context any more: forget what it held
// and delete what waited for it.
void LetGo(DWORD self) {
    const HGLRC now = wglGetCurrentContext();
    std::vector<HGLRC> free;
    {
        std::lock_guard<std::mutex> g(gHeldLock);
        std::erase_if(gCurrent, [&](const Held& h) { return h.thread == self; });
        auto done = [&](const Held& h) { return h.thread == self && h.context != now; };
        for (const Held& h : gWaiting)
            if (done(h)) free.push_back(h.context);
        std::erase_if(gWaiting, done);
    }
    for (HGLRC c : free) wglDeleteContext(c);
}

// Ended only when the system says so: a thread it cannot open may be one it
// does not track, which may well hold the context still.
bool ThreadEnded(DWORD thread) {
    const HANDLE h = OpenThread(SYNCHRONIZE, FALSE, thread);
    if (!h) return false;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

}  // namespace

bool MakeContextCurrent(HDC dc, HGLRC context) {
    // A failed make-current has still let go of what was current before.
    const bool made = wglMakeCurrent(dc, context);
    const DWORD self = GetCurrentThreadId();
    LetGo(self);
    if (made && context) {
        std::lock_guard<std::mutex> g(gHeldLock);
        gCurrent.push_back({context, self});
    }
    return made;
}

void ReleaseCurrentContext() {
    wglMakeCurrent(0, 0);
    LetGo(GetCurrentThreadId());
}

void DeleteWindowContext(HGLRC context) {
    if (!context) return;
    if (wglGetCurrentContext() == context) ReleaseCurrentContext();
    const DWORD self = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> g(gHeldLock);
        const auto it =
            std::find_if(gCurrent.begin(), gCurrent.end(), [&](const Held& h) { return h.context == context; });
        // A thread that has ended holds nothing any more.
        if (it != gCurrent.end() && it->thread != self && !ThreadEnded(it->thread)) {
            gWaiting.push_back(*it);
            gCurrent.erase(it);
            return;
        }
        std::erase_if(gCurrent, [&](const Held& h) { return h.context == context; });
    }
    wglDeleteContext(context);
}
