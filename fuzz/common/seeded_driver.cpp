// Our own small engine for a fuzz target, for builds without libFuzzer (GCC
// with the sanitizers). It replays files (the corpus of inputs that once found
// a fault), then runs a fixed number of inputs made from a fixed seed: fresh
// random bytes with the target's dictionary words in them, or a replayed file
// mutated. Nothing is learnt from coverage, so a run is the same every time.
//
// Every input is bounded: a watchdog thread turns an input that runs past
// its time limit into a reported failure. A hang, a sanitizer report or a
// broken promise prints the input in hex and saves it beside the others.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/common/fuzz_support.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// UndefinedBehaviorSanitizer keeps its own runtime, which never calls the
// death callback: it aborts instead, and the abort handler reports the input.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

using Bytes = std::vector<uint8_t>;

struct Options {
    uint64_t seed = 1;
    uint64_t runs = 0;
    double seconds = 0;           // with runs 0: run until this much time passed
    size_t maxLength = 4096;
    uint32_t timeoutMs = 25000;   // per input
    std::string artifacts = ".";
    std::string checkDictionary;  // compare this file with the target's dictionary
    bool printDictionary = false;
    std::vector<std::string> replay;  // files and folders, each file once
    std::vector<std::string> pool;    // folders mutated but not replayed
};

// The input in progress, for the reports, and the one before it (a target
// whose machine outlives an input may fail on what the previous one left).
const uint8_t* g_input = nullptr;
size_t g_inputSize = 0;
std::vector<uint8_t> g_previous;
std::string g_artifacts = ".";
std::atomic<int64_t> g_startedNs{0};
std::atomic<bool> g_reported{false};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t Fnv(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Prints the input in hex and saves it as `<kind>-<hash>` in the artifacts
// folder; once per process, whoever reports first.
void Report(const char* kind) {
    if (g_reported.exchange(true)) return;
    if (!g_input && g_inputSize) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%016" PRIx64, kind, Fnv(g_input, g_inputSize));
    std::string path = g_artifacts + "/" + name;
    std::fprintf(stderr, "fuzz: %s on an input of %zu bytes (saved as %s):\n", kind, g_inputSize, path.c_str());
    constexpr size_t kShown = 4096;
    for (size_t i = 0; i < g_inputSize && i < kShown; ++i)
        std::fprintf(stderr, "%02x%s", g_input[i], (i % 32 == 31 || i + 1 == g_inputSize) ? "\n" : "");
    if (g_inputSize > kShown) std::fprintf(stderr, "... (%zu more bytes in the file)\n", g_inputSize - kShown);
    auto save = [](const std::string& to, const uint8_t* bytes, size_t size) {
        if (FILE* f = std::fopen(to.c_str(), "wb")) {
            if (size) std::fwrite(bytes, 1, size, f);
            std::fclose(f);
        }
    };
    save(path, g_input, g_inputSize);
    if (!g_previous.empty()) {
        save(path + ".previous", g_previous.data(), g_previous.size());
        std::fprintf(stderr, "fuzz: the input before it is saved as %s.previous\n", path.c_str());
    }
    std::fflush(stderr);
}

void ReportFailure() { Report("failure"); }
void ReportCrash() { Report("crash"); }

void OnSignal(int sig) {
    Report(sig == SIGABRT ? "failure" : "crash");
    signal(sig, SIG_DFL);
    raise(sig);
}

void Watchdog(uint32_t timeoutMs) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int64_t started = g_startedNs.load();
        if (started && NowNs() - started > int64_t{timeoutMs} * 1000000) {
            std::fprintf(stderr, "fuzz: hang: one input ran longer than %u ms\n", timeoutMs);
            Report("hang");
            _exit(70);
        }
    }
}

void RunOne(const Bytes& input) {
    g_input = input.data();
    g_inputSize = input.size();
    g_startedNs = NowNs();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_startedNs = 0;
    g_previous = input;
}

bool ReadFile(const std::string& path, Bytes* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

// Every regular file of a folder (sorted, so the order is stable), or the path itself.
std::vector<std::string> FilesOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode)) return {path};
    std::vector<std::string> files;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string f = path + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(f);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// splitmix64: small, fast and the same on every machine.
struct Rng {
    uint64_t state;
    uint64_t operator()() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? static_cast<size_t>((*this)() % n) : 0; }
};

void PutWord(Bytes& b, size_t at, uint32_t w, bool insert) {
    uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    if (insert || at + 4 > b.size()) {
        b.insert(b.begin() + static_cast<ptrdiff_t>(std::min(at, b.size())), bytes, bytes + 4);
    } else {
        std::copy(bytes, bytes + 4, b.begin() + static_cast<ptrdiff_t>(at));
    }
}

class Generator {
public:
    Generator(uint64_t seed, size_t maxLength, std::vector<Bytes> pool)
        : rng_{seed}, maxLength_(maxLength), pool_(std::move(pool)), words_(hlxfuzz::DictionaryWords()) {}

    Bytes next() {
        Bytes b = (!pool_.empty() && rng_.below(4) != 0) ? mutated(pool_[rng_.below(pool_.size())]) : fresh();
        if (b.size() > maxLength_) b.resize(maxLength_);
        return b;
    }

private:
    uint32_t word() { return words_.empty() ? uint32_t(rng_()) : words_[rng_.below(words_.size())]; }

    // Random bytes with dictionary words in them; most inputs short.
    Bytes fresh() {
        size_t n = rng_.below(4) == 0 ? rng_.below(maxLength_ + 1) : rng_.below(maxLength_ / 8 + 1);
        Bytes b(n);
        for (auto& x : b) x = uint8_t(rng_());
        for (size_t i = 0, k = n / 16; i < k; ++i) PutWord(b, rng_.below(n + 1), word(), false);
        return b;
    }

    Bytes mutated(Bytes b) {
        for (size_t i = 0, k = 1 + rng_.below(8); i < k; ++i) mutate(b);
        return b;
    }

    void mutate(Bytes& b) {
        constexpr uint8_t kBytes[] = {0, 1, 0x7F, 0x80, 0xFF};
        size_t at = rng_.below(b.size() + 1);
        switch (rng_.below(10)) {
            case 0:
                if (!b.empty()) b[rng_.below(b.size())] ^= uint8_t(1u << rng_.below(8));
                break;
            case 1:
                if (!b.empty()) b[rng_.below(b.size())] = uint8_t(rng_());
                break;
            case 2:
                if (!b.empty()) b[rng_.below(b.size())] = kBytes[rng_.below(sizeof kBytes)];
                break;
            case 3: PutWord(b, at, word(), false); break;
            case 4: PutWord(b, at, word(), true); break;
            case 5: PutWord(b, at, uint32_t(-int32_t(rng_.below(3))) ^ (rng_.below(2) << 31), false); break;
            case 6:
                if (at < b.size()) b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + rng_.below(b.size() - at + 1)));
                break;
            case 7:
                if (at < b.size()) {
                    Bytes copy(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + rng_.below(std::min<size_t>(b.size() - at, 256) + 1)));
                    b.insert(b.begin() + ptrdiff_t(rng_.below(b.size() + 1)), copy.begin(), copy.end());
                }
                break;
            case 8:
                if (!pool_.empty()) {
                    const Bytes& other = pool_[rng_.below(pool_.size())];
                    size_t from = rng_.below(other.size() + 1);
                    b.resize(std::min(at, b.size()));
                    b.insert(b.end(), other.begin() + ptrdiff_t(from), other.end());
                }
                break;
            default: {
                Bytes noise(1 + rng_.below(16));
                for (auto& x : noise) x = uint8_t(rng_());
                b.insert(b.begin() + ptrdiff_t(at), noise.begin(), noise.end());
            }
        }
    }

    Rng rng_;
    size_t maxLength_;
    std::vector<Bytes> pool_;
    std::vector<uint32_t> words_;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            size_t n = std::strlen(name);
            if (a.compare(0, n, name) == 0 && a.size() > n && a[n] == '=') return argv[i] + n + 1;
            return nullptr;
        };
        if (const char* v = value("--seed")) o->seed = std::strtoull(v, nullptr, 0);
        else if (const char* v = value("--runs")) o->runs = std::strtoull(v, nullptr, 0);
        else if (const char* v = value("--seconds")) o->seconds = std::strtod(v, nullptr);
        else if (const char* v = value("--max-len")) o->maxLength = std::strtoull(v, nullptr, 0);
        else if (const char* v = value("--timeout-ms")) o->timeoutMs = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        else if (const char* v = value("--artifacts")) o->artifacts = v;
        else if (const char* v = value("--pool")) o->pool.push_back(v);
        else if (const char* v = value("--check-dict")) o->checkDictionary = v;
        else if (a == "--print-dict") o->printDictionary = true;
        else if (!a.empty() && a[0] != '-') o->replay.push_back(a);
        else {
            std::fprintf(stderr,
                         "usage: %s [--seed=S] [--runs=N] [--seconds=T] [--max-len=L] [--timeout-ms=T]\n"
                         "          [--artifacts=DIR] [--pool=DIR] [--print-dict] [--check-dict=FILE] [FILE|DIR]...\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) return 2;
    std::string dictionary = hlxfuzz::DictionaryText(hlxfuzz::DictionaryWords());
    if (o.printDictionary) {
        std::fputs(dictionary.c_str(), stdout);
        return 0;
    }
    if (!o.checkDictionary.empty()) {
        Bytes file;
        if (!ReadFile(o.checkDictionary, &file) || std::string(file.begin(), file.end()) != dictionary) {
            std::fprintf(stderr, "fuzz: %s is not the target's dictionary; regenerate it with --print-dict\n",
                         o.checkDictionary.c_str());
            return 1;
        }
        return 0;
    }

    g_artifacts = o.artifacts;
    hlxfuzz::SetFailureHook(&ReportFailure);
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(&ReportCrash);
    } else {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, &OnSignal);
    }
    signal(SIGABRT, &OnSignal);
    std::thread(Watchdog, o.timeoutMs).detach();

    auto begin = std::chrono::steady_clock::now();
    std::vector<Bytes> pool;
    size_t replayed = 0;
    for (const std::string& path : o.replay) {
        for (const std::string& file : FilesOf(path)) {
            Bytes input;
            if (!ReadFile(file, &input)) continue;
            std::fprintf(stderr, "fuzz: replaying %s\n", file.c_str());
            RunOne(input);
            pool.push_back(std::move(input));
            ++replayed;
        }
    }
    for (const std::string& path : o.pool) {
        for (const std::string& file : FilesOf(path)) {
            Bytes input;
            if (ReadFile(file, &input)) pool.push_back(std::move(input));
        }
    }

    Generator generator(o.seed, o.maxLength, std::move(pool));
    uint64_t made = 0;
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
    while (o.runs ? made < o.runs : elapsed() < o.seconds) {
        Bytes input = generator.next();
        RunOne(input);
        ++made;
    }
    std::fprintf(stderr, "fuzz: %zu files replayed, %" PRIu64 " inputs from seed %" PRIu64 ", %" PRIu64
                         " calls through the door, %.1f s\n",
                 replayed, made, o.seed, hlxfuzz::DoorCalls(), elapsed());
    std::fflush(stderr);
    // The simulated machine's threads are still running: leave without
    // tearing down what they use.
    _exit(0);
}
