// The plug-in as the host finds it: a module under its installed name that
// exports GetGFXWindow by name.
#include <gtest/gtest.h>

#include "platform/core/win32.h"
#include "platform/host3d/graphics_window.h"
#include "platform/testing/test_machine.h"
#include "plugin/build_config.h"

namespace {

using GetGfxWindowProc = HostGraphicsWindow* (*)(HWND parent, HostWindowSetup* setup);

TEST(PluginModule, LoadsUnderItsInstalledNameAndExportsItsEntry) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess host("C:\\3dsmax5\\3dsmax.exe");
    host.run([] {
        const char* name = kHostSdkVersion == 5 ? "kvlom5gl.drv" : "kvlom4gl.drv";
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, 0u) << name;
        EXPECT_NE(reinterpret_cast<GetGfxWindowProc>(GetProcAddress(module, "GetGFXWindow")), nullptr);
        FreeLibrary(module);
    });
}

}  // namespace
