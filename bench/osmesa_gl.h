// An independent software OpenGL (OSMesa) as a yardstick for benchmarks and
// the comparison tool: loaded at run time with its own symbols first (its
// gl* names would otherwise meet this system's), drawing into a host buffer
// of its own. Built only where CMake found the library (HLX_OSMESA_LIBRARY
// holds its path); otherwise every open fails and says why. Nothing that
// ships includes this.
//
// The library picks its rasteriser (GALLIUM_DRIVER, llvmpipe by default)
// once, when it makes its first context, and keeps it for the process. A
// context of another rasteriser comes from a second copy of the library,
// loaded into a namespace of its own (dlmopen), whose first context is made
// with the variable set to that rasteriser's name.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/reference/gl_calls.h"

#if defined(HLX_OSMESA_LIBRARY)
#include <GL/osmesa.h>
#endif

namespace hlxref {

class ReferenceGl {
public:
    // A context of width x height pixels at 16 (5:6:5 words) or 32 bits
    // (xRGB words), with 24 depth and 8 stencil bits, on the library's
    // default rasteriser or, given `driver` ("softpipe"), on that one. Rows
    // run bottom first, as GL numbers them. False, with why() set, when it
    // cannot be had.
    bool Open(int width, int height, int bits, const char* driver = nullptr) {
#if defined(HLX_OSMESA_LIBRARY)
        // One rasterising thread, as this system draws: the figures compare
        // the work, not the number of cores.
        setenv("LP_NUM_THREADS", "0", 0);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer runtime aborts a load with the library's own symbols
        // first, and figures of an instrumented build mean nothing anyway.
        return Fail("the reference OpenGL is not loaded into a sanitizer build");
#endif
        void* lib = driver ? DriverLibrary(driver) : Library();
        if (!lib) return Fail(dlerror());
        auto create = reinterpret_cast<decltype(&OSMesaCreateContextExt)>(dlsym(lib, "OSMesaCreateContextExt"));
        makeCurrent_ = reinterpret_cast<decltype(&OSMesaMakeCurrent)>(dlsym(lib, "OSMesaMakeCurrent"));
        destroy_ = reinterpret_cast<decltype(&OSMesaDestroyContext)>(dlsym(lib, "OSMesaDestroyContext"));
        auto proc = reinterpret_cast<decltype(&OSMesaGetProcAddress)>(dlsym(lib, "OSMesaGetProcAddress"));
        if (!create || !makeCurrent_ || !destroy_ || !proc) return Fail("the library lacks the OSMesa entry points");
        proc_ = proc;
        width_ = width;
        height_ = height;
        bits_ = bits;
        pixels_.assign(static_cast<size_t>(width) * height * (bits / 8), 0);
        {
            DriverChoice choice(driver);
            context_ = create(bits == 16 ? OSMESA_RGB_565 : OSMESA_BGRA, 24, 8, 0, nullptr);
        }
        if (!context_) return Fail("OSMesaCreateContextExt refused the format");
        if (!MakeCurrent()) return Fail("OSMesaMakeCurrent refused the buffer");
        bool all = true;
#define HLXREF_LOAD(name)                                                                  \
    calls_.name = reinterpret_cast<decltype(GlCalls::name)>(proc("gl" #name));             \
    all = all && calls_.name;
        HLXREF_GL_CALLS(HLXREF_LOAD)
#undef HLXREF_LOAD
        if (!all) return Fail("the library lacks a gl* entry point");
        ready_ = true;
        return true;
#else
        (void)width, (void)height, (void)bits, (void)driver;
        return Fail("no reference OpenGL (OSMesa) was found when this program was configured");
#endif
    }
    ~ReferenceGl() {
#if defined(HLX_OSMESA_LIBRARY)
        if (context_) destroy_(context_);
#endif
    }
    // Makes this context the library's current one (one per thread).
    bool MakeCurrent() {
#if defined(HLX_OSMESA_LIBRARY)
        return context_ && makeCurrent_(context_, pixels_.data(), bits_ == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE,
                                        width_, height_);
#else
        return false;
#endif
    }
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    const GlCalls& gl() const { return calls_; }
    // An extension's entry point (glActiveTextureARB, ...), or null.
    void* Proc(const char* name) const {
#if defined(HLX_OSMESA_LIBRARY)
        return ready_ ? reinterpret_cast<void*>(proc_(name)) : nullptr;
#else
        (void)name;
        return nullptr;
#endif
    }
    // Row `y` (0 at the bottom) of the buffer.
    const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_ * (bits_ / 8); }

private:
    bool Fail(const char* why) {
        why_ = why ? why : "unknown";
        return false;
    }
#if defined(HLX_OSMESA_LIBRARY)
    static void* Library() {
        static void* lib = dlopen(HLX_OSMESA_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        return lib;
    }
    // The second copy of the library, in a namespace of its own, for the
    // first rasteriser named; a program asks for one only.
    static void* DriverLibrary(const char* driver) {
        static std::string loadedFor;
        static void* lib = nullptr;
        if (lib) return loadedFor == driver ? lib : nullptr;
        DriverChoice choice(driver);
        lib = dlmopen(LM_ID_NEWLM, HLX_OSMESA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        loadedFor = driver;
        return lib;
    }
    // GALLIUM_DRIVER set to `driver` for the lifetime of the object, then put
    // back; nothing when no driver is named.
    class DriverChoice {
    public:
        explicit DriverChoice(const char* driver) : set_(driver != nullptr) {
            if (!set_) return;
            const char* old = std::getenv("GALLIUM_DRIVER");
            had_ = old != nullptr;
            if (had_) old_ = old;
            setenv("GALLIUM_DRIVER", driver, 1);
        }
        ~DriverChoice() {
            if (!set_) return;
            if (had_) setenv("GALLIUM_DRIVER", old_.c_str(), 1);
            else unsetenv("GALLIUM_DRIVER");
        }
        DriverChoice(const DriverChoice&) = delete;
        DriverChoice& operator=(const DriverChoice&) = delete;

    private:
        bool set_, had_ = false;
        std::string old_;
    };
    OSMesaContext context_ = nullptr;
    decltype(&OSMesaMakeCurrent) makeCurrent_ = nullptr;
    decltype(&OSMesaDestroyContext) destroy_ = nullptr;
    decltype(&OSMesaGetProcAddress) proc_ = nullptr;
    int height_ = 0;
#endif
    int width_ = 0, bits_ = 32;
    std::vector<uint8_t> pixels_;
    GlCalls calls_{};
    bool ready_ = false;
    std::string why_;
};

}  // namespace hlxref
