/*
 * Collects debugger output in one mutex-guarded list that tests can copy, join or clear. Text is
 * stored as given, with no newline added, so one line may arrive in several calls and the joined
 * text has no separators.
 */
#include "platform/core/debuglog.h"

#include <cstdio>
#include <mutex>

namespace {
struct Sink {
    std::mutex lock;
    std::vector<std::string> lines;
    bool echo = false;
};
Sink& sink() {
    static Sink* s = new Sink();
    return *s;
}
// Bounded so that a chatty loop cannot exhaust memory; the oldest lines go first.
constexpr size_t kMaxLines = 100000;
}  // namespace

extern "C" void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    Sink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    // Dropping a tenth at once keeps the costly shift of the remaining strings rare: at 100000
    // entries the oldest 10000 go, and the next trim is 10000 calls away.
    if (s.lines.size() >= kMaxLines) s.lines.erase(s.lines.begin(), s.lines.begin() + kMaxLines / 10);
    s.lines.emplace_back(text);
    if (s.echo) std::fprintf(stderr, "%s", text);
}

namespace platform {

std::vector<std::string> DebugLog() {
    Sink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return s.lines;
}

std::string DebugLogText() {
    Sink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    std::string out;
    for (auto& l : s.lines) out += l;
    return out;
}

void DebugLogClear() {
    Sink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.lines.clear();
}

void DebugLogEcho(bool on) {
    Sink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.echo = on;
}

bool DebugLogEchoes() {
    Sink& s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    return s.echo;
}

}  // namespace platform
