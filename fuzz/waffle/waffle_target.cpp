// The workstation's waffle library (libwaffle-1.so.0), as a program built
// for waffle calls it: up to 64 calls of its interface in any order.
// waffle_init with every platform value and others, attribute lists of any
// length (short, long, with keys given twice, garbage keys and values, a
// key whose value is the list's end); displays, configs from any attribute
// list, contexts shared or not, windows of any size up to the 32-bit
// limits (and past them through waffle_window_create2's wider values),
// shown, resized and swapped; waffle_make_current with any held display,
// window and context, or none; gl* functions by any name through
// waffle_get_proc_address and waffle_dl_sym; the error, enum and string
// functions; and every object destroyed or disconnected in any order (a
// display before its configs, a config before its contexts and windows,
// objects current or not), the library torn down and started again with
// objects still held.
//
// Every list, name and string is passed in storage of exactly its own size
// (the terminator included), so a read past it is the library's. An object
// is passed only while the program holds it: once a destroy call took it,
// it is forgotten.
//
// Checked, besides the sanitizers: waffle_error_get_info always answers, with
// a known code and a message as long as it says; a failed create, choose,
// connect, init or make-current leaves an error code, a successful one
// none; waffle_make_current makes current what it was given; a window
// size past 32 bits is refused; names that do not start with "gl" give no
// function. When an input ends, everything it still holds is destroyed and
// the library torn down, so the next input starts from nothing.
#include <waffle.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_support.h"

namespace {

using hlxfuzz::Reader;

constexpr uint32_t kStepsPerInput = 64;
// The library's objects an input holds at most of each kind.
constexpr size_t kHeld = 4;

// Every enum the interface names, and values just past its blocks.
constexpr int32_t kEnums[] = {
    WAFFLE_DONT_CARE, WAFFLE_NONE, WAFFLE_PLATFORM, WAFFLE_PLATFORM_ANDROID, WAFFLE_PLATFORM_CGL,
    WAFFLE_PLATFORM_GLX, WAFFLE_PLATFORM_WAYLAND, WAFFLE_PLATFORM_X11_EGL, WAFFLE_PLATFORM_GBM, WAFFLE_PLATFORM_WGL,
    WAFFLE_PLATFORM_NACL, WAFFLE_PLATFORM_SURFACELESS_EGL, 0x001A, 0x000F, WAFFLE_CONTEXT_API,
    WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_OPENGL_ES1, WAFFLE_CONTEXT_OPENGL_ES2, WAFFLE_CONTEXT_OPENGL_ES3,
    WAFFLE_CONTEXT_MAJOR_VERSION, WAFFLE_CONTEXT_MINOR_VERSION, WAFFLE_CONTEXT_PROFILE, WAFFLE_CONTEXT_CORE_PROFILE,
    WAFFLE_CONTEXT_COMPATIBILITY_PROFILE, WAFFLE_CONTEXT_FORWARD_COMPATIBLE, WAFFLE_CONTEXT_DEBUG,
    WAFFLE_CONTEXT_ROBUST_ACCESS, WAFFLE_RED_SIZE, WAFFLE_GREEN_SIZE, WAFFLE_BLUE_SIZE, WAFFLE_ALPHA_SIZE,
    WAFFLE_DEPTH_SIZE, WAFFLE_STENCIL_SIZE, WAFFLE_SAMPLE_BUFFERS, WAFFLE_SAMPLES, WAFFLE_DOUBLE_BUFFERED,
    WAFFLE_ACCUM_BUFFER, 0x0200, 0x0218, WAFFLE_DL_OPENGL, WAFFLE_DL_OPENGL_ES1, WAFFLE_DL_OPENGL_ES2,
    WAFFLE_DL_OPENGL_ES3, 0x0300, 0x0305, WAFFLE_WINDOW_WIDTH, WAFFLE_WINDOW_HEIGHT, WAFFLE_WINDOW_FULLSCREEN,
    0x0313,
};
// Values an attribute, a size or a version takes besides the enums.
constexpr int32_t kValues[] = {0, 1, 2, 3, 4, 5, 8, 16, 24, 32, 64, 640, 480, 4096, 65535, 65536,
                               -1, -2, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max() - 1, 0x10000000};
constexpr waffle_error kErrors[] = {
    WAFFLE_NO_ERROR,          WAFFLE_ERROR_FATAL,         WAFFLE_ERROR_UNKNOWN,
    WAFFLE_ERROR_INTERNAL,    WAFFLE_ERROR_BAD_ALLOC,     WAFFLE_ERROR_NOT_INITIALIZED,
    WAFFLE_ERROR_ALREADY_INITIALIZED, WAFFLE_ERROR_BAD_ATTRIBUTE, WAFFLE_ERROR_BAD_PARAMETER,
    WAFFLE_ERROR_BAD_DISPLAY_MATCH, WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, WAFFLE_ERROR_BUILT_WITHOUT_SUPPORT,
};
// Function names a program asks for, and near misses.
constexpr const char* kNames[] = {
    "glClear", "glGetString", "glReadPixels", "glGetIntegerv", "glTexImage3D", "glActiveTextureARB",
    "glBindBufferARB", "glGenProgramsARB", "glXGetProcAddressARB", "wglGetProcAddress", "eglGetDisplay",
    "gl", "g", "", "GLCLEAR", "glClear ", "glNoSuchFunction", "waffle_init", "SwapBuffers",
};

int32_t Value(Reader& r) {
    switch (r.Below(4)) {
        case 0: return r.Pick(kEnums);
        case 1: return r.Pick(kValues);
        case 2: return static_cast<int32_t>(r.Below(65));
        default: return static_cast<int32_t>(r.U32());
    }
}

// A zero-terminated attribute list of pairs: mostly keys of the interface,
// some garbage; its end either where a key belongs or, one time in eight,
// in a value's place (a key left without a value), followed by the key
// slot's terminator a reader of pairs reaches next.
std::vector<int32_t> AttributeList(Reader& r, std::initializer_list<int32_t> keys) {
    std::vector<int32_t> list;
    const uint32_t pairs = r.U8() % 8 == 0 ? r.Below(40) : r.Below(8);
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint8_t how = r.U8();
        list.push_back(how % 4 ? keys.begin()[how / 4 % keys.size()] : Value(r));
        list.push_back(Value(r));
    }
    if (r.U8() % 8 == 0) list.push_back(r.Pick(kEnums));
    list.push_back(WAFFLE_NONE);
    if (list.size() % 2 == 0) list.push_back(WAFFLE_NONE);
    return list;
}

// A name of the table's, or bytes of the input (with the terminator).
std::string Name(Reader& r) {
    if (r.U8() % 4) return r.Pick(kNames);
    std::string name;
    for (uint32_t i = 0, n = r.Below(24); i < n; ++i) {
        const char ch = static_cast<char>(r.U8());
        name.push_back(ch ? ch : 'x');
    }
    if (r.U8() & 1) name.insert(0, "gl");
    return name;
}

// A C string in storage of exactly its length and terminator.
struct Exact {
    std::vector<char> bytes;
    explicit Exact(const std::string& s) : bytes(s.begin(), s.end()) { bytes.push_back('\0'); }
    const char* c_str() const { return bytes.data(); }
};

int32_t Size(Reader& r) {
    constexpr int32_t kSizes[] = {1, 2, 16, 64, 640, 1280, 1281, 4096, 0, -1, 65536,
                                  std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    return r.U8() % 2 ? r.Pick(kSizes) : Value(r);
}

// The error record after `call`: always well formed; no error after a
// success; an error after a failure of a call that must say why.
void CheckError(const char* call, bool succeeded, bool mustExplain) {
    const waffle_error_info* info = waffle_error_get_info();
    if (!info) hlxfuzz::Fail("%s: waffle_error_get_info answered null", call);
    if (std::find(std::begin(kErrors), std::end(kErrors), info->code) == std::end(kErrors))
        hlxfuzz::Fail("%s: error code 0x%x is no waffle error", call, info->code);
    if (info->code != waffle_error_get_code())
        hlxfuzz::Fail("%s: waffle_error_get_code answers 0x%x, the record 0x%x", call, waffle_error_get_code(),
                      info->code);
    if (info->message && std::strlen(info->message) != info->message_length)
        hlxfuzz::Fail("%s: the message is %zu bytes long, the record says %zu", call, std::strlen(info->message),
                      size_t(info->message_length));
    if (succeeded && info->code != WAFFLE_NO_ERROR)
        hlxfuzz::Fail("%s succeeded with error 0x%x", call, info->code);
    if (!succeeded && mustExplain && info->code == WAFFLE_NO_ERROR) hlxfuzz::Fail("%s failed without an error", call);
}

// What the input holds: handles it got and has not destroyed.
template <typename T>
struct Held {
    std::vector<T*> items;
    void add(T* p) {
        if (p && items.size() < kHeld) items.push_back(p);
    }
    // A held one, or (now and then, and always when none is held) null.
    T* any(Reader& r) {
        const uint32_t i = r.Below(static_cast<uint32_t>(items.size()) + 1 + (items.empty() ? 0 : 1));
        return i < items.size() ? items[i] : nullptr;
    }
    // Forgotten once its destroy call took it; a refused one (the library
    // torn down) is still the program's.
    void drop(T* p, bool destroyed) {
        if (destroyed) items.erase(std::find(items.begin(), items.end(), p));
    }
    // Takes one out; null when none is held.
    T* take(Reader& r) {
        if (items.empty()) return nullptr;
        const uint32_t i = r.Below(static_cast<uint32_t>(items.size()));
        T* p = items[i];
        items.erase(items.begin() + i);
        return p;
    }
};

// Calls `destroy` on a held object (or null when none is held) and forgets
// it when the call took it.
template <typename T, typename Destroy>
void DestroyOne(Held<T>& held, Reader& r, Destroy destroy, const char* call) {
    T* p = held.items.empty() ? nullptr : held.items[r.Below(static_cast<uint32_t>(held.items.size()))];
    const bool ok = destroy(p);
    CheckError(call, ok, true);
    if (p) held.drop(p, ok);
}

struct State {
    Held<waffle_display> displays;
    Held<waffle_config> configs;
    Held<waffle_context> contexts;
    Held<waffle_window> windows;
    bool initialised = false;
};

constexpr std::initializer_list<int32_t> kConfigKeys = {
    WAFFLE_CONTEXT_API,  WAFFLE_CONTEXT_MAJOR_VERSION, WAFFLE_CONTEXT_MINOR_VERSION, WAFFLE_CONTEXT_PROFILE,
    WAFFLE_RED_SIZE,     WAFFLE_GREEN_SIZE,            WAFFLE_BLUE_SIZE,             WAFFLE_ALPHA_SIZE,
    WAFFLE_DEPTH_SIZE,   WAFFLE_STENCIL_SIZE,          WAFFLE_SAMPLE_BUFFERS,        WAFFLE_SAMPLES,
    WAFFLE_DOUBLE_BUFFERED, WAFFLE_ACCUM_BUFFER,       WAFFLE_CONTEXT_FORWARD_COMPATIBLE, WAFFLE_CONTEXT_DEBUG,
    WAFFLE_CONTEXT_ROBUST_ACCESS,
};

// A config list most of whose inputs a program would write: the OpenGL API
// first, then any attributes.
std::vector<int32_t> ConfigList(Reader& r) {
    std::vector<int32_t> list = AttributeList(r, kConfigKeys);
    if (r.U8() % 4) list.insert(list.begin(), {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL});
    return list;
}

void Init(State& s, Reader& r) {
    std::vector<int32_t> list;
    switch (r.Below(4)) {
        case 0: list = AttributeList(r, {WAFFLE_PLATFORM}); break;
        case 1: list = {WAFFLE_PLATFORM, r.Pick(kEnums), WAFFLE_NONE}; break;
        default:
            list = {WAFFLE_PLATFORM, r.U8() % 2 ? WAFFLE_PLATFORM_SURFACELESS_EGL : WAFFLE_PLATFORM_WGL, WAFFLE_NONE};
            break;
    }
    const bool ok = waffle_init(r.U8() % 16 ? list.data() : nullptr);
    CheckError("waffle_init", ok, true);
    s.initialised |= ok;
}

void MakeCurrent(State& s, Reader& r) {
    waffle_display* d = s.displays.any(r);
    waffle_window* w = s.windows.any(r);
    waffle_context* c = s.contexts.any(r);
    const bool ok = waffle_make_current(d, w, c);
    CheckError("waffle_make_current", ok, true);
    if (!ok) return;
    if (waffle_get_current_context() != c)
        hlxfuzz::Fail("waffle_make_current succeeded, but another context is current");
    if (c && waffle_get_current_window() != w)
        hlxfuzz::Fail("waffle_make_current succeeded, but another window is current");
    // A program's first call once it has a context.
    if (c) {
        using GetString = const unsigned char* (*)(uint32_t);
        if (auto getString = reinterpret_cast<GetString>(waffle_get_proc_address("glGetString")))
            getString(0x1F02 /* GL_VERSION */);
    }
}

void Function(Reader& r) {
    const Exact name(Name(r));
    void* f = nullptr;
    switch (r.Below(3)) {
        case 0: f = waffle_get_proc_address(name.c_str()); break;
        case 1: f = waffle_dl_sym(r.U8() % 2 ? WAFFLE_DL_OPENGL : Value(r), name.c_str()); break;
        default: waffle_dl_can_open(r.U8() % 2 ? r.Pick(kEnums) : Value(r)); break;
    }
    CheckError("a function lookup", false, false);
    if (f && std::strncmp(name.c_str(), "gl", 2) != 0)
        hlxfuzz::Fail("%s: a function for a name that is no gl* name", name.c_str());
}

void Strings(Reader& r) {
    switch (r.Below(5)) {
        case 0: waffle_error_to_string(static_cast<waffle_error>(Value(r))); break;
        case 1: waffle_enum_to_string(Value(r)); break;
        case 2: {
            const Exact list(r.U8() % 2 ? "GL_ARB_multitexture GL_EXT_texture3D GL_EXT_texture" : Name(r));
            const Exact name(Name(r));
            waffle_is_extension_in_string(list.c_str(), name.c_str());
            break;
        }
        case 3: {
            std::vector<int32_t> list = AttributeList(r, kConfigKeys);
            int32_t value = 0;
            const int32_t key = r.U8() % 2 ? r.Pick(kEnums) : Value(r);
            // Deprecated since 1.6, still called by programs built against 1.5.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            switch (r.Below(4)) {
                case 0: waffle_attrib_list_length(list.data()); break;
                case 1: waffle_attrib_list_get(list.data(), key, &value); break;
                case 2: waffle_attrib_list_get_with_default(list.data(), key, &value, Value(r)); break;
                default: waffle_attrib_list_update(list.data(), key, Value(r)); break;
            }
#pragma GCC diagnostic pop
            break;
        }
        default: break;
    }
    CheckError("an error or string function", false, false);
}

constexpr const char* kStepNames[] = {
    "waffle_init", "waffle_teardown", "waffle_display_connect", "waffle_display_disconnect",
    "waffle_config_choose", "waffle_config_choose", "waffle_config_destroy", "waffle_context_create",
    "waffle_context_destroy", "waffle_window_create", "waffle_window_destroy", "a window call",
    "waffle_make_current", "waffle_make_current", "a function lookup", "a function lookup",
    "an error or string function", "waffle_display_supports_context_api", "a get_native call",
    "the current-object queries",
};

void Step(State& s, Reader& r) {
    const uint32_t step = r.Below(std::size(kStepNames));
    hlxfuzz::Trace("%s", kStepNames[step]);
    switch (step) {
        case 0: Init(s, r); break;
        case 1: {
            const bool ok = waffle_teardown();
            CheckError("waffle_teardown", ok, true);
            if (ok) s.initialised = false;
            break;
        }
        case 2: {
            const Exact name(r.U8() % 2 ? std::string() : Name(r));
            waffle_display* d = waffle_display_connect(r.U8() % 2 ? nullptr : name.c_str());
            CheckError("waffle_display_connect", d != nullptr, true);
            if (d && s.displays.items.size() >= kHeld) waffle_display_disconnect(d);
            else s.displays.add(d);
            break;
        }
        case 3: DestroyOne(s.displays, r, waffle_display_disconnect, "waffle_display_disconnect"); break;
        case 4:
        case 5: {
            const std::vector<int32_t> list = ConfigList(r);
            waffle_config* c = waffle_config_choose(s.displays.any(r), list.data());
            CheckError("waffle_config_choose", c != nullptr, true);
            if (c && s.configs.items.size() >= kHeld) waffle_config_destroy(c);
            else s.configs.add(c);
            break;
        }
        case 6: DestroyOne(s.configs, r, waffle_config_destroy, "waffle_config_destroy"); break;
        case 7: {
            waffle_config* config = s.configs.any(r);
            waffle_context* shared = r.U8() % 3 == 0 ? s.contexts.any(r) : nullptr;
            waffle_context* c = waffle_context_create(config, shared);
            CheckError("waffle_context_create", c != nullptr, true);
            if (c && s.contexts.items.size() >= kHeld) waffle_context_destroy(c);
            else s.contexts.add(c);
            break;
        }
        case 8: DestroyOne(s.contexts, r, waffle_context_destroy, "waffle_context_destroy"); break;
        case 9: {
            waffle_config* config = s.configs.any(r);
            waffle_window* w = nullptr;
            if (r.U8() % 2) {
                const int32_t width = Size(r), height = Size(r);
                w = waffle_window_create(config, width, height);
            } else {
                // The wider values of the second form: sizes past 32 bits too.
                std::vector<intptr_t> list;
                for (uint32_t i = 0, n = r.Below(4); i < n; ++i) {
                    const uint8_t how = r.U8();
                    list.push_back(how % 4 ? WAFFLE_WINDOW_WIDTH + how / 4 % 3 : Value(r));
                    list.push_back(how & 0x80 ? intptr_t(r.U64()) : intptr_t(Size(r)));
                }
                list.push_back(WAFFLE_NONE);
                list.push_back(WAFFLE_NONE);
                w = waffle_window_create2(config, list.data());
                // A window is as wide and high as GL's sizes go: a size
                // past 32 bits is refused, never cut to its low bits.
                intptr_t width = 0, height = 0;
                bool fullscreen = false;
                for (const intptr_t* a = list.data(); a[0] != WAFFLE_NONE; a += 2) {
                    if (a[0] == WAFFLE_WINDOW_WIDTH) width = a[1];
                    if (a[0] == WAFFLE_WINDOW_HEIGHT) height = a[1];
                    if (a[0] == WAFFLE_WINDOW_FULLSCREEN) fullscreen = a[1] != 0;
                }
                constexpr intptr_t kLargest = std::numeric_limits<int32_t>::max();
                if (w && !fullscreen && (width > kLargest || height > kLargest))
                    hlxfuzz::Fail("waffle_window_create2 made a window for a size of %lld x %lld",
                                  static_cast<long long>(width), static_cast<long long>(height));
            }
            CheckError("waffle_window_create", w != nullptr, true);
            if (w && s.windows.items.size() >= kHeld) waffle_window_destroy(w);
            else s.windows.add(w);
            break;
        }
        case 10: DestroyOne(s.windows, r, waffle_window_destroy, "waffle_window_destroy"); break;
        case 11: {
            waffle_window* w = s.windows.any(r);
            bool ok = false;
            switch (r.Below(3)) {
                case 0: ok = waffle_window_show(w); break;
                case 1: {
                    const int32_t width = Size(r), height = Size(r);
                    ok = waffle_window_resize(w, width, height);
                    break;
                }
                default: ok = waffle_window_swap_buffers(w); break;
            }
            CheckError("a window call", ok, true);
            break;
        }
        case 12:
        case 13: MakeCurrent(s, r); break;
        case 14:
        case 15: Function(r); break;
        case 16: Strings(r); break;
        case 17:
            waffle_display_supports_context_api(s.displays.any(r), r.U8() % 2 ? r.Pick(kEnums) : Value(r));
            CheckError("waffle_display_supports_context_api", false, false);
            break;
        case 18:
            switch (r.Below(4)) {
                case 0: waffle_display_get_native(s.displays.any(r)); break;
                case 1: waffle_config_get_native(s.configs.any(r)); break;
                case 2: waffle_context_get_native(s.contexts.any(r)); break;
                default: waffle_window_get_native(s.windows.any(r)); break;
            }
            CheckError("a get_native call", false, true);
            break;
        default:
            waffle_get_current_display();
            waffle_get_current_window();
            waffle_get_current_context();
            CheckError("a current-object query", false, false);
            break;
    }
}

// Everything held goes, in an order the input chose, with the library
// initialised for it (the destroy calls need it), then the library is
// torn down.
void EndInput(State& s, Reader& r) {
    if (!s.initialised) {
        const int32_t init[] = {WAFFLE_PLATFORM, WAFFLE_PLATFORM_SURFACELESS_EGL, WAFFLE_NONE};
        if (!waffle_init(init)) hlxfuzz::Fail("waffle_init refused its platform at the end of an input");
    }
    waffle_make_current(s.displays.items.empty() ? nullptr : s.displays.items[0], nullptr, nullptr);
    auto holds = [&s](uint32_t kind) {
        switch (kind) {
            case 0: return !s.displays.items.empty();
            case 1: return !s.configs.items.empty();
            case 2: return !s.contexts.items.empty();
            default: return !s.windows.items.empty();
        }
    };
    while (holds(0) || holds(1) || holds(2) || holds(3)) {
        // The kind the input names, or the next one still held.
        uint32_t kind = r.Below(4);
        while (!holds(kind)) kind = (kind + 1) % 4;
        switch (kind) {
            case 0: if (auto* d = s.displays.take(r)) waffle_display_disconnect(d); break;
            case 1: if (auto* c = s.configs.take(r)) waffle_config_destroy(c); break;
            case 2: if (auto* c = s.contexts.take(r)) waffle_context_destroy(c); break;
            default: if (auto* w = s.windows.take(r)) waffle_window_destroy(w); break;
        }
    }
    if (!waffle_teardown()) hlxfuzz::Fail("waffle_teardown failed at the end of an input");
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    std::vector<uint32_t> words;
    for (int32_t e : kEnums) words.push_back(static_cast<uint32_t>(e));
    return words;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    State s;
    uint32_t calls = 0;
    for (; calls < kStepsPerInput && !r.done(); ++calls) Step(s, r);
    EndInput(s, r);
    hlxfuzz::CountCalls(calls);
    return 0;
}
