// The client suites' test-side game UI.
#include "tests/client/client_ui_fake.h"

#include "client/cl_local.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/seams/seam_ui_client.h"
#include "sound/snd_public.h"

#include <cstdlib>

namespace client_test {

namespace {

// The command calls through the seam's slot and not CenterPrint itself, so a test that puts its
// own function in the slot also receives what the command prints.
void CenterPrintCommand() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: centerprint string [alpha]\n");
        return;
    }
    // The alpha is optional: "centerprint hi 0.5" has three arguments and gives 0.5, "centerprint
    // hi" has two and gives 1. atof turns a word that is no number into 0.
    float alpha = Cmd_ArgCount() > 2 ? static_cast<float>(std::atof(Cmd_ArgAt(2))) : 1.0f;
    uiClientSeam.CenterPrint(Cmd_ArgAt(1), alpha);
}

void LocationPrintCommand() {
    if (Cmd_ArgCount() < 4) {
        Com_Print("Usage: locationprint x y string [alpha]\n");
        return;
    }
    float alpha = Cmd_ArgCount() > 4 ? static_cast<float>(std::atof(Cmd_ArgAt(4))) : 1.0f;
    uiClientSeam.LocationPrint(std::atoi(Cmd_ArgAt(1)), std::atoi(Cmd_ArgAt(2)), Cmd_ArgAt(3), alpha);
}

void Startup() {
    Cmd_AddCommand("centerprint", CenterPrintCommand);
    Cmd_AddCommand("locationprint", LocationPrintCommand);
}

void Teardown() {
    Cmd_DropCommand("centerprint");
    Cmd_DropCommand("locationprint");
}

void BeginRegistration() {
    if (cls.rendererRunning)
        cls.re.StartRegistration(&cls.driverInfo);
}

// The sound system's sequence is ended even without a renderer; only the renderer's own call
// depends on it running.
void EndRegistration() {
    S_RegistrationEnd();
    if (cls.rendererRunning)
        cls.re.FinishRegistration();
    Com_TouchMemory();
}

void FullScreen2DWindow() {
    cls.re.Set2DWindow(0, 0, cls.driverInfo.width, cls.driverInfo.height, 0, static_cast<float>(cls.driverInfo.width),
                       static_cast<float>(cls.driverInfo.height), 0, -1, 1);
}

// A variable that was never registered reads as off, and asking does not create it.
bool CvarOn(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var && var->integer;
}

// The order decides what covers what: world first, overlay over it and graph on top. The overlay
// is left out until the client is in the game.
void UpdateAndDraw() {
    if (!cls.rendererRunning)
        return;
    FullScreen2DWindow();
    SCR_DrawScreenField();
    // The module's scene leaves the view's projection behind: the overlay is drawn in screen
    // pixels again, as every widget drawn after the game view is.
    FullScreen2DWindow();
    if (cls.state == CA_IN_GAME)
        CL_CGameDraw2D();
    if (CvarOn("debuggraph") || CvarOn("timegraph"))
        SCR_DrawGraph();
}

// Only the UI bit is cleared, so other key catchers keep their keys.
void FocusGameView() { cls.keyCatchers &= ~CATCH_UI; }
// The text is an argument and not the format, so a percent sign in it prints as it is.
void CenterPrint(const char *text, float) { Com_Print("%s\n", text); }
void LocationPrint(int, int, const char *text, float) { Com_Print("%s\n", text); }

}  // namespace

void InstallClientUiFake() {
    uiClientSeam.Startup = Startup;
    uiClientSeam.Teardown = Teardown;
    uiClientSeam.BeginRegistration = BeginRegistration;
    uiClientSeam.EndRegistration = EndRegistration;
    uiClientSeam.UpdateAndDraw = UpdateAndDraw;
    uiClientSeam.FocusGameView = FocusGameView;
    uiClientSeam.CenterPrint = CenterPrint;
    uiClientSeam.LocationPrint = LocationPrint;
}

}  // namespace client_test
