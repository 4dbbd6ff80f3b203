// The widget library's import table and frame block as the game UI fills them: the slots copied
// from the renderer (again after a renderer restart), the engine routines in their slots, the
// game UI's own slots, and the frame block's mouse and clock.
#include "gameui/ui_local.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "startup_fixture.h"
#include "uilib/ui_glue.h"

#include <gmock/gmock.h>

namespace gameui_test {
namespace {

using ::testing::ElementsAre;

// The function in a slot as a plain address, whatever its type.
template <class F>
const void *Address(F f) {
    // Slot types differ in signature, so each pointer is reduced to a bare address that fits one
    // table column. The comparison therefore proves which function is held, not that its
    // parameters agree.
    return reinterpret_cast<const void *>(f);
}

using ImportsTest = StartupTest;

// The rows read their addresses when the table is built, so the fill has to come first. The
// renderer rows compare with the client's live table and slots 37 to 41 with the client seam as it
// stands at that moment. The slot numbers are only labels for the failure message; a number
// without a row is not checked here.
TEST_F(ImportsTest, SlotsHoldTheRenderersCopiesTheEngineRoutinesAndTheGameUisOwn) {
    UI_FillImports();
    const RendererExports &re = client().renderer;
    const UIImports &i = uiImports;
    struct Row {
        const char *slot;
        const void *held;
        const void *expected;
    } rows[] = {
        {"0", Address(i.RE_RegisterShaderUnmipped), Address(re.RegisterShaderUnmipped)},
        {"1", Address(i.RE_RegisterShaderRefresh), Address(re.RegisterShaderRefresh)},
        {"2", Address(i.RE_Set2DWindow), Address(re.Set2DWindow)},
        {"3", Address(i.RE_SetDrawColor), Address(re.SetDrawColor)},
        {"4", Address(i.RE_SetScissor), Address(re.SetScissor)},
        {"5", Address(i.RE_DrawPicStretched), Address(re.DrawPicStretched)},
        {"6", Address(i.RE_DrawPicTiled), Address(re.DrawPicTiled)},
        {"7", Address(i.LoadFont), Address(re.LoadFont)},
        // The renderer's own function, with its (font, text, x, y, length) order.
        {"8", Address(i.RE_DrawFontString), Address(re.DrawFontString)},
        {"9", Address(i.RE_FillRectBlended), Address(re.FillRectBlended)},
        {"10", Address(i.RE_ShaderImageWidth), Address(re.ShaderImageWidth)},
        {"11", Address(i.RE_ShaderImageHeight), Address(re.ShaderImageHeight)},
        {"12", Address(i.UI_PickFile), Address(UI_PickFile)},
        {"13", Address(i.UI_LoadFilesWithExtension), Address(UI_LoadFilesWithExtension)},
        {"14", Address(i.FS_ReadFileQuiet), Address(FS_ReadFileQuiet)},
        {"15", Address(i.FS_FreeFile), Address(FS_FreeFile)},
        {"16", Address(i.FS_WriteTextFile), Address(FS_WriteTextFile)},
        {"21", Address(i.UI_CvarLatchedString), Address(UI_CvarLatchedString)},
        {"22", Address(i.Cvar_Lookup), Address(Cvar_Lookup)},
        {"23", Address(i.UI_SetCvar), Address(UI_SetCvar)},
        {"24", Address(i.Cvar_ResetToDefault), Address(Cvar_ResetToDefault)},
        {"25", Address(i.Cbuf_AddText), Address(Cbuf_AddText)},
        {"30", Address(i.UI_IsKeyDown), Address(UI_IsKeyDown)},
        {"33", Address(i.Cmd_CompleteName), Address(Cmd_CompleteName)},
        {"34", Address(i.Cvar_CompleteName), Address(Cvar_CompleteName)},
        {"36", Address(i.UI_RemapWidgetClass), Address(UI_RemapWidgetClass)},
        {"37", Address(i.CL_KeyNameForCommand), Address(gameUiClientSeam.KeyNameForCommand)},
        {"38", Address(i.CL_KeyBinding), Address(gameUiClientSeam.KeyBinding)},
        {"39", Address(i.CL_BindKey), Address(gameUiClientSeam.BindKey)},
        {"40", Address(i.CL_KeysForCommand), Address(gameUiClientSeam.KeysForCommand)},
        {"41", Address(i.CL_KeyNameForNumber), Address(gameUiClientSeam.KeyNameForNumber)},
    };
    // EXPECT rather than ASSERT, so one run reports every slot that differs.
    for (const Row &row : rows) EXPECT_EQ(row.held, row.expected) << "slot " << row.slot;
}

// After a renderer restart the client's copy of the renderer table holds other functions: the
// next fill (the screen-size change vid_restart runs) copies those.
TEST_F(ImportsTest, ARendererRestartIsFollowedByARefillFromTheNewTable) {
    // This first fill puts the old functions in the slots; the checks below then pass only if
    // UI_ApplyScreenSize copies the table again.
    UI_FillImports();
    // Static because the lambdas below must convert to plain function pointers and so cannot
    // capture. A static is initialised only once, hence the separate assignment that resets it on
    // each run.
    static int width;
    width = 0;
    client().renderer.ShaderImageWidth = [](int) { return width = 77; };
    client().renderer.FillRectBlended = [](float, float, float, float) { width = -1; };
    UI_ApplyScreenSize();
    // The call also leaves 77 in width, so the -1 expected afterwards can only come from the
    // replaced fill function.
    EXPECT_EQ(uiImports.RE_ShaderImageWidth(1), 77);
    uiImports.RE_FillRectBlended(0, 0, 1, 1);
    EXPECT_EQ(width, -1);
}

// The match is case-sensitive and covers the whole name; null means the class keeps its own name.
// "OxilLabel" gives null too, so a remapped name is not remapped again.
TEST_F(ImportsTest, OnlyTheExactNameLabelIsRemappedToTheGamesLabel) {
    struct Row {
        const char *name;
        const char *remapped;
    } rows[] = {{"Label", "OxilLabel"}, {"label", nullptr}, {"LABEL", nullptr}, {"Labels", nullptr},
                {"Button", nullptr},   {"OxilLabel", nullptr}, {"", nullptr}};
    for (const Row &row : rows) {
        const char *got = UI_RemapWidgetClass(row.name);
        if (row.remapped)
            EXPECT_STREQ(got, row.remapped) << row.name;
        else
            EXPECT_EQ(got, nullptr) << row.name;
    }
}

// Both rows get 5 as the held buttons from the client. With the menu mouse on, 5 passes through;
// with it off, the block shows 0, while the position 120, 340 is still filled in.
TEST_F(ImportsTest, TheFrameBlockReadsZeroButtonsOutsideMenuMouseMode) {
    struct Row {
        bool menuMouse;
        int buttons;
        int menuFlag;
    } rows[] = {{true, 5, 1}, {false, 0, 0}};
    // The client hands over what is held, whatever the mouse's mode.
    gameUiClientSeam.GetUIMouseState = [](int *x, int *y, int *buttons) { *x = 120, *y = 340, *buttons = 5; };
    for (const Row &row : rows) {
        client().uiMouse = row.menuMouse;
        h().SetTime(4321);
        client().driverInfo.width = 1024;
        client().driverInfo.height = 768;
        UI_FillFrameState();
        const UIFrameState &f = uiFrameState;
        EXPECT_EQ(f.mouseButtons, row.buttons) << "menu mouse " << row.menuMouse;
        EXPECT_EQ(f.menuMouse, row.menuFlag);
        EXPECT_EQ(f.mouseX, 120);
        EXPECT_EQ(f.mouseY, 340);
        EXPECT_EQ(f.time, 4321);
        // The screen size comes from the client's driver info, set above before the fill.
        EXPECT_EQ(f.screenWidth, 1024);
        EXPECT_EQ(f.screenHeight, 768);
    }
}

TEST_F(ImportsTest, TheLatchedStringCountsWhenNotEmptyAndTheDefaultWhenTheCvarIsMissing) {
    Cvar_Get("ui_test_latch", "1", CVF_LATCHED);
    EXPECT_STREQ(UI_CvarLatchedString("ui_test_latch", "d"), "1");
    // An unforced set on a latched variable only parks the new value: the latched string becomes
    // "2" while the current string stays "1", as the lookup below confirms.
    Cvar_Set2("ui_test_latch", "2", false);
    EXPECT_STREQ(UI_CvarLatchedString("ui_test_latch", "d"), "2");
    EXPECT_STREQ(Cvar_Lookup("ui_test_latch")->string, "1");
    // The default "d" is returned only here, where no such variable exists; the earlier calls
    // passed it as well and got the variable's own value.
    EXPECT_STREQ(UI_CvarLatchedString("ui_test_no_such_cvar", "d"), "d");
}

TEST_F(ImportsTest, SetCvarIsUnforcedSoProtectedVariablesStay) {
    Cvar_Get("ui_test_plain", "a", 0);
    Cvar_Get("ui_test_readonly", "a", CVF_READONLY);
    UI_SetCvar("ui_test_plain", "b");
    // Both variables start as "a", so the same call shows both outcomes: the plain one becomes
    // "b", the read-only one keeps "a".
    UI_SetCvar("ui_test_readonly", "b");
    EXPECT_STREQ(Cvar_Lookup("ui_test_plain")->string, "b");
    EXPECT_STREQ(Cvar_Lookup("ui_test_readonly")->string, "a");
}

TEST_F(ImportsTest, KeysDownAndKeyCatchingGoToTheClient) {
    h().keysDown = {'w'};
    EXPECT_EQ(UI_IsKeyDown('w'), 1);
    EXPECT_EQ(UI_IsKeyDown('s'), 0);
    // Starts without the UI bit, which the fake client has set by default, so the check shows that
    // UI_CatchKeys adds its own bit and keeps the console's.
    client().keyCatchers = UI_CATCH_CONSOLE;
    UI_CatchKeys();
    EXPECT_EQ(client().keyCatchers, UI_CATCH_CONSOLE | UI_CATCH_UI);
}

TEST_F(ImportsTest, FilesWithAnExtensionGoToTheLibrarysListInListOrder) {
    h().WriteFile("b.tga", "x");
    h().WriteFile("a.tga", "x");
    h().WriteFile("c.wav", "x");
    int count = 0;
    // The expected order is taken from the file system's own listing, so the test does not depend
    // on how that listing is sorted. The names are copied into strings before the list is
    // released.
    char **gathered = FS_GatherFiles("", ".tga", &count);
    std::vector<std::string> expected(gathered, gathered + count);
    FS_ReleaseFileList(gathered);
    ASSERT_EQ(expected.size(), 2u);
    // The list is global, so names left from earlier use would be counted as results; it is
    // cleared again at the end for the same reason.
    uiFileNameList.Clear();
    UI_LoadFilesWithExtension(".tga");
    std::vector<std::string> listed;
    for (StringList::Node *n = uiFileNameList.Head(); n; n = n->next) listed.push_back(n->text.c_str());
    EXPECT_EQ(listed, expected);
    uiFileNameList.Clear();
}

}  // namespace
}  // namespace gameui_test
