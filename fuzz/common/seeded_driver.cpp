// Our own small engine for a fuzz target, for builds without libFuzzer (GCC
// with the sanitizers). It replays files (the corpus of inputs that once found
// a fault), then runs a number of inputs made from a seed: fresh random bytes
// with the target's dictionary words in them, or a replayed file mutated.
// Nothing is learnt from coverage, so a run from one seed is the same every
// time. The seed is given, or taken from the commit checked out (so each
// commit's test run explores other inputs, and a run is repeatable at its
// commit).
//
// Every input is bounded: a watchdog thread turns an input that runs past
// its time limit into a reported failure. A hang, a sanitizer report or a
// broken promise prints the input in hex, saves it beside the others and says
// how to run the same inputs again.
#include <dirent.h>
#include <limits.h>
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
#include <mutex>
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

// The seed outside a git checkout, and of a run that names none.
constexpr uint64_t kFixedSeed = 1;

struct Options {
    uint64_t seed = kFixedSeed;
    std::string commitSeed;       // a source folder: the seed is its commit's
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
// For the report: where a kept input belongs, and the command that makes the
// same inputs up to the failing one (their number goes between the two parts).
std::string g_corpus;
std::string g_againHead, g_againTail;
uint64_t g_made = 0;  // inputs made from the seed so far (0 while replaying files)
std::atomic<int64_t> g_startedNs{0};
std::atomic<bool> g_reported{false};
// Held by the main thread to begin and to end an input, and by the watchdog
// to judge a hang and for as long as it reports one: an input that ends just
// as the watchdog fires must not free the bytes the report is printing, nor
// overwrite the input before it.
std::mutex g_inputLock;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t Fnv(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Every byte in hex, 32 to a line (`xxd -r -p` turns the lines back into the file).
void PrintHex(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        std::fprintf(stderr, "%02x%s", bytes[i], (i % 32 == 31 || i + 1 == size) ? "\n" : "");
}

// Prints the input in hex and saves it as `<kind>-<hash>` in the artifacts
// folder, with the input before it; says where, where a kept input belongs
// and how to make the same inputs again. Once per process, whoever reports
// first.
void Report(const char* kind) {
    if (g_reported.exchange(true)) return;
    if (!g_input && g_inputSize) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%016" PRIx64, kind, Fnv(g_input, g_inputSize));
    std::string path = g_artifacts + "/" + name;
    auto save = [](const std::string& to, const uint8_t* bytes, size_t size) {
        FILE* f = std::fopen(to.c_str(), "wb");
        if (!f) return false;
        const bool whole = size == 0 || std::fwrite(bytes, 1, size, f) == size;
        return std::fclose(f) == 0 && whole;
    };
    const bool saved = save(path, g_input, g_inputSize);
    std::fprintf(stderr, "fuzz: %s on an input of %zu bytes, %s %s; its bytes:\n", kind, g_inputSize,
                 saved ? "saved as" : "COULD NOT BE SAVED as", path.c_str());
    PrintHex(g_input, g_inputSize);
    if (!g_previous.empty()) {
        const bool savedPrevious = save(path + ".previous", g_previous.data(), g_previous.size());
        std::fprintf(stderr, "fuzz: the input before it (%zu bytes), %s %s.previous; its bytes:\n", g_previous.size(),
                     savedPrevious ? "saved as" : "COULD NOT BE SAVED as", path.c_str());
        PrintHex(g_previous.data(), g_previous.size());
    }
    if (!g_corpus.empty())
        std::fprintf(stderr,
                     "fuzz: to keep it, copy %s into %s/ under a name that says what it does (or write the hex "
                     "lines above through `xxd -r -p`); that folder is replayed on every test run\n",
                     path.c_str(), g_corpus.c_str());
    if (g_made) {
        std::fprintf(stderr, "fuzz: it is input %" PRIu64 " made from the seed; the same inputs again: %s%" PRIu64 "%s\n",
                     g_made, g_againHead.c_str(), g_made, g_againTail.c_str());
    }
    std::fprintf(stderr, "fuzz: %" PRIu64 " calls through the door counted so far\n", hlxfuzz::DoorCalls());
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
        // Never let go while reporting: the program ends from here.
        std::unique_lock<std::mutex> hold(g_inputLock);
        int64_t started = g_startedNs.load();
        if (started && NowNs() - started > int64_t{timeoutMs} * 1000000) {
            std::fprintf(stderr, "fuzz: hang: one input ran longer than %u ms\n", timeoutMs);
            Report("hang");
            _exit(70);
        }
    }
}

void RunOne(const Bytes& input) {
    {
        std::lock_guard<std::mutex> g(g_inputLock);
        g_input = input.data();
        g_inputSize = input.size();
        g_startedNs = NowNs();
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
    std::lock_guard<std::mutex> g(g_inputLock);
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
        else if (const char* v = value("--seed-from-commit")) o->commitSeed = v;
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
                         "usage: %s [--seed=S | --seed-from-commit=DIR] [--runs=N] [--seconds=T] [--max-len=L] [--timeout-ms=T]\n"
                         "          [--artifacts=DIR] [--pool=DIR] [--print-dict] [--check-dict=FILE] [FILE|DIR]...\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

// The seed of the commit checked out in `folder`: the commit id's first 16
// hex digits. `commit` gets the id, or says why there is none.
bool CommitSeed(const std::string& folder, uint64_t* seed, std::string* commit) {
    std::string quoted = "'";
    for (char c : folder) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // A checkout owned by another user (a CI container) still has a commit to read.
    const std::string command = "git -c safe.directory='*' -C " + quoted + " rev-parse --verify -q HEAD 2>/dev/null";
    char line[128] = {};
    FILE* git = popen(command.c_str(), "r");
    const bool read = git && std::fgets(line, sizeof line, git) != nullptr;
    if (git) pclose(git);
    std::string id(line);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (!read || id.size() < 16 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
        *commit = folder + " is no git checkout";
        return false;
    }
    *commit = id;
    *seed = std::strtoull(id.substr(0, 16).c_str(), nullptr, 16);
    return true;
}

std::string Absolute(const std::string& path) {
    char full[PATH_MAX];
    return realpath(path.c_str(), full) ? std::string(full) : path;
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

    std::string seedFrom = "given";
    if (!o.commitSeed.empty() && CommitSeed(o.commitSeed, &o.seed, &seedFrom)) {
        seedFrom = "from commit " + seedFrom;
    } else if (!o.commitSeed.empty()) {
        o.seed = kFixedSeed;
        seedFrom = "fixed: " + seedFrom;
    }
    if (o.runs || o.seconds > 0) std::fprintf(stderr, "fuzz: seed 0x%016" PRIx64 " (%s)\n", o.seed, seedFrom.c_str());
    g_artifacts = Absolute(o.artifacts);
    if (!o.pool.empty()) g_corpus = Absolute(o.pool.front());
    {
        char seed[32];
        std::snprintf(seed, sizeof seed, "0x%016" PRIx64, o.seed);
        g_againHead = "(from " + Absolute(".") + ") " + Absolute(argv[0]) + " --seed=" + seed + " --runs=";
        g_againTail = " --max-len=" + std::to_string(o.maxLength);
        for (const std::string& p : o.pool) g_againTail += " --pool=" + Absolute(p);
        for (const std::string& r : o.replay) g_againTail += " " + Absolute(r);
    }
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
        g_made = ++made;
        RunOne(input);
    }
    std::fprintf(stderr, "fuzz: %zu files replayed, %" PRIu64 " inputs from seed 0x%016" PRIx64 ", %" PRIu64
                         " calls through the door, %.1f s\n",
                 replayed, made, o.seed, hlxfuzz::DoorCalls(), elapsed());
    std::fflush(stderr);
    // The simulated machine's threads are still running: leave without
    // tearing down what they use.
    _exit(0);
}
