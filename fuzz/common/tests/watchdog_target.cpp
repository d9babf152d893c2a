// A stand-in door for the seeded driver's own check: its first long input
// runs until the watchdog has begun to report it as a hang (the saved copy
// appears in the working folder), then ends at once, so the driver moves on
// to the next input while the report still prints this one. The report must
// print the whole input, and nothing of it may be freed under the watchdog.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/common/fuzz_support.h"

namespace {

constexpr size_t kLong = 32768;

bool HangReportBegun() {
    bool found = false;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "hang-", 5) == 0) found = true;
        closedir(d);
    }
    return found;
}

void RemoveOldReports() {
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "hang-", 5) == 0) unlink(e->d_name);
        closedir(d);
    }
}

bool g_waited = false;

}  // namespace

// A door of no codes: the inputs are random bytes only.
std::vector<uint32_t> hlxfuzz::DictionaryWords() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t size) {
    static const bool cleaned = (RemoveOldReports(), true);
    (void)cleaned;
    if (size < kLong || g_waited) return 0;
    g_waited = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HangReportBegun() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0;
}
