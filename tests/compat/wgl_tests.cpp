// The WGL stand-in as the renderer's driver start uses it: driver names map to the system's GL
// library or to nothing (never to a path), the system driver gives the stand-in's WGL functions,
// and display modes change only to listed ones, with the codes the mode fallbacks read.
#include "compat/wgl/wgl.h"
#include "compat/wgl/wgl_testing.h"

#include <gtest/gtest.h>

namespace {

TEST(WglDrivers, NamesMapToTheSystemLibraryOrToNothing) {
    Wgl_ResetDrivers();
    struct Case {
        const char *name;
        bool loads;
    };
    const Case cases[] = {
        {"opengl32", true}, {"OpenGL32", true},        {"3dfxvgl", false},         {"glide3x", false},
        {"", false},        {"/usr/lib/libGL.so.1", false}, {"../opengl32", false},
    };
    for (const Case &c : cases) {
        void *library = Wgl_LoadLibrary(c.name);
        EXPECT_EQ(library != nullptr, c.loads) << c.name;
        if (library) {
            EXPECT_NE(Wgl_GetProcAddress(library, "wglCreateContext"), nullptr);
            EXPECT_NE(Wgl_GetProcAddress(library, "glClear"), nullptr);
            EXPECT_TRUE(Wgl_FreeLibrary(library));
        }
    }
    EXPECT_EQ(Wgl_GetProcAddress(nullptr, "glClear"), nullptr);
    EXPECT_FALSE(Wgl_FreeLibrary(nullptr));
    // An added driver must be a plain word.
    EXPECT_FALSE(Wgl_AddDriver("a/b", "/tmp/x.so"));
    EXPECT_FALSE(Wgl_AddDriver("mydriver", ""));
    Wgl_ResetDrivers();
}

TEST(WglDisplay, ModesChangeOnlyToListedOnesAndTheDesktopComesBack) {
    const WglDisplayMode modes[] = {{640, 480, 16, 60}, {800, 600, 32, 0}, {1024, 768, 32, 75}};
    const WglDisplayMode desktop = {1024, 768, 32, 75};
    Wgl_SetDisplayModes(modes, 3, desktop);
    struct Case {
        WglDisplayMode request;
        int code;
        int width;  // the current width afterwards
    };
    const Case cases[] = {
        {{640, 480, 0, 0}, WGL_DISP_CHANGE_SUCCESSFUL, 640},   {{800, 600, 32, 85}, WGL_DISP_CHANGE_SUCCESSFUL, 800},
        {{640, 480, 32, 0}, WGL_DISP_CHANGE_BADMODE, 800},     {{1024, 768, 0, 60}, WGL_DISP_CHANGE_BADMODE, 800},
        {{512, 384, 0, 0}, WGL_DISP_CHANGE_BADMODE, 800},      {{0, 480, 0, 0}, WGL_DISP_CHANGE_BADPARAM, 800},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Wgl_ChangeDisplaySettings(&c.request), c.code) << c.request.width << "x" << c.request.height;
        WglDisplayMode current{};
        ASSERT_TRUE(Wgl_EnumDisplaySettings(WGL_ENUM_CURRENT_SETTINGS, &current));
        EXPECT_EQ(current.width, c.width);
    }
    EXPECT_EQ(Wgl_ChangeDisplaySettings(nullptr), WGL_DISP_CHANGE_SUCCESSFUL);
    WglDisplayMode current{};
    ASSERT_TRUE(Wgl_EnumDisplaySettings(WGL_ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(current.width, 1024);
    WglDisplayMode listed{};
    EXPECT_TRUE(Wgl_EnumDisplaySettings(2, &listed));
    EXPECT_FALSE(Wgl_EnumDisplaySettings(3, &listed));
    EXPECT_FALSE(Wgl_EnumDisplaySettings(-2, &listed));
    Wgl_ResetDisplay();
}

}  // namespace
