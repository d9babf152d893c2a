// The library as the test suite's programs use it, in a program that has a
// stand-in for the host libGL loaded before it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <waffle.h>

#include <cstdint>
#include <string>

extern "C" int hostGlCalls;

namespace {

constexpr uint32_t kColorBufferBit = 0x4000, kRgba = 0x1908, kUnsignedByte = 0x1401;
constexpr uint32_t kRenderer = 0x1F01, kVersion = 0x1F02, kViewport = 0x0BA2, kTexture2D = 0x0DE1;

using ClearColorProc = void (*)(float, float, float, float);
using ClearProc = void (*)(uint32_t);
using ReadPixelsProc = void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*);
using GetStringProc = const unsigned char* (*)(uint32_t);
using GetIntegervProc = void (*)(uint32_t, int32_t*);
using GenTexturesProc = void (*)(int32_t, uint32_t*);
using BindTextureProc = void (*)(uint32_t, uint32_t);
using IsTextureProc = uint8_t (*)(uint32_t);

// The cast is unchecked, so T must match the real signature of the named function. A failed lookup
// comes back as a null pointer for the caller to test.
template <typename T>
T Proc(const char* name) {
    return reinterpret_cast<T>(waffle_dl_sym(WAFFLE_DL_OPENGL, name));
}

// The sizes of 1 are least values, so a deeper format also answers. Alpha, depth and stencil are
// left out and stay uncared for, which is why the tests below do not check the alpha they read
// back.
const int32_t kRgbDouble[] = {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_RED_SIZE, 1, WAFFLE_GREEN_SIZE, 1,
                              WAFFLE_BLUE_SIZE, 1, WAFFLE_DOUBLE_BUFFERED, 1, 0};

// waffle_init as the suite's programs call it, a display and an RGB
// double-buffered config; torn down after each test so the next can init.
class Waffle : public testing::Test {
protected:
    // A failed assertion here skips the test body, but googletest still runs TearDown, so the two
    // members start as null and TearDown checks them.
    void SetUp() override {
        const int32_t init[] = {WAFFLE_PLATFORM, WAFFLE_PLATFORM_SURFACELESS_EGL, 0};
        ASSERT_TRUE(waffle_init(init)) << waffle_error_get_info()->message;
        display_ = waffle_display_connect(nullptr);
        ASSERT_NE(display_, nullptr) << waffle_error_get_info()->message;
        config_ = waffle_config_choose(display_, kRgbDouble);
        ASSERT_NE(config_, nullptr) << waffle_error_get_info()->message;
    }
    // Releases in reverse order of creation. A test that disconnects the display itself must set
    // display_ to null, or it would be disconnected a second time here.
    void TearDown() override {
        if (config_) waffle_config_destroy(config_);
        if (display_) waffle_display_disconnect(display_);
        waffle_teardown();
    }
    waffle_display* display_ = nullptr;
    waffle_config* config_ = nullptr;
};

TEST_F(Waffle, DrawsAndReadsBackThroughTheWorkstationNeverTheHostGl) {
    // The counter belongs to the whole process, so the test compares it with its value at the
    // start and not with zero.
    const int before = hostGlCalls;
    waffle_window* window = waffle_window_create(config_, 64, 48);
    waffle_context* context = waffle_context_create(config_, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(waffle_make_current(display_, window, context));
    EXPECT_EQ(waffle_get_current_context(), context);
    EXPECT_EQ(waffle_get_current_window(), window);
    ASSERT_TRUE(waffle_window_show(window));

    // Three functions come from waffle_dl_sym and one from waffle_get_proc_address, so both ways
    // of looking up a function are held to the same rule.
    const auto clearColor = Proc<ClearColorProc>("glClearColor");
    const auto clear = Proc<ClearProc>("glClear");
    const auto readPixels = Proc<ReadPixelsProc>("glReadPixels");
    const auto getString = reinterpret_cast<GetStringProc>(waffle_get_proc_address("glGetString"));
    ASSERT_TRUE(clearColor && clear && readPixels && getString);
    // Not the names the global scope binds: those are the host's.
    EXPECT_NE(reinterpret_cast<void*>(clear), dlsym(RTLD_DEFAULT, "glClear"));
    EXPECT_NE(reinterpret_cast<void*>(getString), dlsym(RTLD_DEFAULT, "glGetString"));

    const auto* renderer = reinterpret_cast<const char*>(getString(kRenderer));
    const auto* version = reinterpret_cast<const char*>(getString(kVersion));
    ASSERT_TRUE(renderer && version);
    EXPECT_NE(std::string(renderer), "");
    // The version must begin with a digit, as ParseGlVersion also requires.
    EXPECT_TRUE(version[0] >= '1' && version[0] <= '9') << version;

    // Clears to red and reads one pixel back. The array starts at zero, so a red of 255 can only
    // come from the read, which shows that the calls reached a working context.
    clearColor(1.0f, 0.0f, 0.0f, 1.0f);
    clear(kColorBufferBit);
    uint8_t pixel[4] = {0, 0, 0, 0};
    readPixels(10, 10, 1, 1, kRgba, kUnsignedByte, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_TRUE(waffle_window_swap_buffers(window));
    // The swap's own finish included.
    EXPECT_EQ(hostGlCalls, before);

    // The context is released before it is destroyed, so neither it nor the window is still
    // current at that point.
    EXPECT_TRUE(waffle_make_current(display_, nullptr, nullptr));
    EXPECT_EQ(waffle_get_current_context(), nullptr);
    EXPECT_TRUE(waffle_context_destroy(context));
    EXPECT_TRUE(waffle_window_destroy(window));
}

TEST_F(Waffle, SharedContextsSeeOneAnothersTexturesAndOthersDoNot) {
    waffle_context* first = waffle_context_create(config_, nullptr);
    // The second argument names the context to share objects with; null, as for the other two,
    // means sharing with none.
    waffle_context* shared = waffle_context_create(config_, first);
    waffle_context* alone = waffle_context_create(config_, nullptr);
    ASSERT_TRUE(first && shared && alone) << waffle_error_get_info()->message;
    // Surfaceless: current on no window of the program's.
    ASSERT_TRUE(waffle_make_current(display_, nullptr, first));
    uint32_t texture = 0;
    Proc<GenTexturesProc>("glGenTextures")(1, &texture);
    // glGenTextures only reserves a name. Until the first bind creates the texture, glIsTexture
    // answers false even in the context that made the name.
    Proc<BindTextureProc>("glBindTexture")(kTexture2D, texture);
    // Fetched once and called under two different contexts, so the answer depends on which one is
    // current.
    const auto isTexture = Proc<IsTextureProc>("glIsTexture");
    ASSERT_TRUE(waffle_make_current(display_, nullptr, shared));
    EXPECT_TRUE(isTexture(texture));
    ASSERT_TRUE(waffle_make_current(display_, nullptr, alone));
    EXPECT_FALSE(isTexture(texture));
    // Nothing is current when the contexts go, and the one whose textures are shared goes last.
    waffle_make_current(display_, nullptr, nullptr);
    waffle_context_destroy(alone);
    waffle_context_destroy(shared);
    waffle_context_destroy(first);
}

// A program may destroy its config, and disconnect the display it came
// from, once its contexts and windows are made: they stay usable until
// they are destroyed themselves.
TEST_F(Waffle, ContextsAndWindowsOutliveTheConfigTheyWereMadeFrom) {
    const auto clearColor = Proc<ClearColorProc>("glClearColor");
    const auto clear = Proc<ClearProc>("glClear");
    const auto readPixels = Proc<ReadPixelsProc>("glReadPixels");
    ASSERT_TRUE(clearColor && clear && readPixels);
    // The first pass has no window and makes the context current with a null one; the second draws
    // to a real window.
    for (const bool onWindow : {false, true}) {
        SCOPED_TRACE(onWindow ? "on a window" : "without a window");
        waffle_config* config = waffle_config_choose(display_, kRgbDouble);
        ASSERT_NE(config, nullptr);
        waffle_context* context = waffle_context_create(config, nullptr);
        waffle_window* window = onWindow ? waffle_window_create(config, 16, 16) : nullptr;
        ASSERT_TRUE(context && (window || !onWindow));
        // The config goes before the context is first made current, so the drawing below cannot
        // lean on it.
        ASSERT_TRUE(waffle_config_destroy(config));
        ASSERT_TRUE(waffle_make_current(display_, window, context)) << waffle_error_get_info()->message;
        clearColor(0.0f, 1.0f, 0.0f, 1.0f);
        clear(kColorBufferBit);
        uint8_t pixel[4] = {};
        readPixels(0, 0, 1, 1, kRgba, kUnsignedByte, pixel);
        // Green is the colour just cleared to, and the array began at zero.
        EXPECT_EQ(pixel[1], 255);
        EXPECT_TRUE(waffle_make_current(display_, nullptr, nullptr));
        EXPECT_TRUE(waffle_context_destroy(context));
        if (window) {
            EXPECT_TRUE(waffle_window_destroy(window));
        }
    }
    // The display before the config chosen on it.
    ASSERT_TRUE(waffle_display_disconnect(display_));
    // Keeps TearDown from disconnecting the display again. config_ stays set, so the config is
    // used once more below and then destroyed after its display has gone.
    display_ = nullptr;
    waffle_context* context = waffle_context_create(config_, nullptr);
    ASSERT_NE(context, nullptr) << waffle_error_get_info()->message;
    EXPECT_TRUE(waffle_context_destroy(context));
}

// waffle_window_create2 takes its sizes as pointer-sized values: one past
// 32 bits is refused, not cut to its low bits.
TEST_F(Waffle, RefusesWindowSizesPastThirtyTwoBits) {
    // This is 4294967312, whose low 32 bits are 16. A cut value would look like the good size
    // accepted at the end of the test. The shift needs a 64-bit intptr_t.
    constexpr intptr_t kPast = (intptr_t{1} << 32) + 16;
    // The first list puts the bad value in the width, the second in the height. There it is
    // 2147483648, one more than an int32_t can hold.
    const intptr_t refused[][5] = {
        {WAFFLE_WINDOW_WIDTH, kPast, WAFFLE_WINDOW_HEIGHT, 16, 0},
        {WAFFLE_WINDOW_WIDTH, 16, WAFFLE_WINDOW_HEIGHT, intptr_t{1} << 31, 0},
    };
    for (const auto& list : refused) {
        SCOPED_TRACE(list[1]);
        EXPECT_EQ(waffle_window_create2(config_, list), nullptr);
        EXPECT_EQ(waffle_error_get_code(), WAFFLE_ERROR_BAD_PARAMETER);
    }
    // The same keys with sizes in range must work, which shows that the refusals came from the
    // values.
    const intptr_t taken[] = {WAFFLE_WINDOW_WIDTH, 16, WAFFLE_WINDOW_HEIGHT, 16, 0};
    waffle_window* window = waffle_window_create2(config_, taken);
    ASSERT_NE(window, nullptr) << waffle_error_get_info()->message;
    EXPECT_TRUE(waffle_window_destroy(window));
}

// OpenGL sets a context's viewport to the window's size when the context is first made current.
// The context is therefore made after the resize and must report 80 by 60, not the 32 by 24 the
// window began with.
TEST_F(Waffle, AResizedWindowGivesANewContextItsSize) {
    waffle_window* window = waffle_window_create(config_, 32, 24);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waffle_window_resize(window, 80, 60));
    waffle_context* context = waffle_context_create(config_, nullptr);
    ASSERT_TRUE(waffle_make_current(display_, window, context));
    int32_t viewport[4] = {};
    Proc<GetIntegervProc>("glGetIntegerv")(kViewport, viewport);
    EXPECT_EQ(viewport[2], 80);
    EXPECT_EQ(viewport[3], 60);
    waffle_make_current(display_, nullptr, nullptr);
    waffle_context_destroy(context);
    waffle_window_destroy(window);
}

TEST_F(Waffle, RefusesWhatNoContextOffersAsUnsupportedOnPlatform) {
    // The longest list needs nine entries; shorter rows are filled with zeros, which does no harm
    // after the terminator. These lists are well formed, so the expected code is the platform one
    // and not a bad attribute. ChooseFormat gives a reason but no code, so the sample buffer list
    // also checks which code the library reports.
    const int32_t refused[][9] = {
        {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL_ES2, 0},
        {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_MAJOR_VERSION, 3, WAFFLE_CONTEXT_MINOR_VERSION, 2,
         WAFFLE_CONTEXT_PROFILE, WAFFLE_CONTEXT_CORE_PROFILE, 0},
        {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_MAJOR_VERSION, 9, 0},
        {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_SAMPLE_BUFFERS, 1, WAFFLE_SAMPLES, 4, 0},
    };
    for (const auto& list : refused) {
        SCOPED_TRACE(list[1]);
        EXPECT_EQ(waffle_config_choose(display_, list), nullptr);
        EXPECT_EQ(waffle_error_get_code(), WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM);
        // A refusal must explain itself as well as set a code.
        EXPECT_GT(waffle_error_get_info()->message_length, 0u);
    }
    EXPECT_FALSE(waffle_dl_can_open(WAFFLE_DL_OPENGL_ES2));
    EXPECT_TRUE(waffle_dl_can_open(WAFFLE_DL_OPENGL));
    EXPECT_FALSE(waffle_display_supports_context_api(display_, WAFFLE_CONTEXT_OPENGL_ES1));
    EXPECT_TRUE(waffle_display_supports_context_api(display_, WAFFLE_CONTEXT_OPENGL));
}

// Does not use the fixture, because it needs waffle uninitialised at the start. The steps depend
// on their order: the refused GLX init must leave the library uninitialised for the WGL one to
// succeed.
TEST(WaffleInit, AnswersOnlyItsPlatformsAndOnce) {
    EXPECT_EQ(waffle_get_proc_address("glClear"), nullptr);
    EXPECT_EQ(waffle_error_get_code(), WAFFLE_ERROR_NOT_INITIALIZED);
    const int32_t glx[] = {WAFFLE_PLATFORM, WAFFLE_PLATFORM_GLX, 0};
    EXPECT_FALSE(waffle_init(glx));
    EXPECT_EQ(waffle_error_get_code(), WAFFLE_ERROR_BUILT_WITHOUT_SUPPORT);
    const int32_t wgl[] = {WAFFLE_PLATFORM, WAFFLE_PLATFORM_WGL, 0};
    ASSERT_TRUE(waffle_init(wgl));
    // Success must also clear the error left by the refused init before it.
    EXPECT_EQ(waffle_error_get_code(), WAFFLE_NO_ERROR);
    // A second init fails even with the same list, until waffle_teardown is called.
    EXPECT_FALSE(waffle_init(wgl));
    EXPECT_EQ(waffle_error_get_code(), WAFFLE_ERROR_ALREADY_INITIALIZED);
    EXPECT_STREQ(waffle_error_to_string(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM), "WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM");
    EXPECT_STREQ(waffle_enum_to_string(WAFFLE_PLATFORM_SURFACELESS_EGL), "WAFFLE_PLATFORM_SURFACELESS_EGL");
    EXPECT_EQ(waffle_get_proc_address("eglGetDisplay"), nullptr);
    EXPECT_TRUE(waffle_teardown());
}

TEST(WaffleStrings, FindsWholeExtensionNamesOnly) {
    // GL_EXT_texture is also the beginning of GL_EXT_texture3D, which stands before it, so the
    // search must go on after a partial match. The two refused names are a beginning and an ending
    // of listed ones.
    const char* list = "GL_ARB_multitexture GL_EXT_texture3D GL_EXT_texture";
    EXPECT_TRUE(waffle_is_extension_in_string(list, "GL_EXT_texture3D"));
    EXPECT_TRUE(waffle_is_extension_in_string(list, "GL_EXT_texture"));
    EXPECT_FALSE(waffle_is_extension_in_string(list, "GL_ARB_multi"));
    EXPECT_FALSE(waffle_is_extension_in_string(list, "texture3D"));
}

}  // namespace
