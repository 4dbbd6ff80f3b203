// A test-side game UI for the client suites: what the client needs of a UI to be driven alone.
// Media registration begins and ends the renderer's and the sound system's sequences; the frame
// draws the world full screen and then the module's 2-D overlay (and the debug graph when asked);
// focusing the game view clears the UI key catcher; screen texts print on the console, where
// start-up's "centerprint" and "locationprint" commands lead (teardown drops them). Everything
// else does nothing.
#pragma once

namespace client_test {

// Fills uiClientSeam with the fake (after UiClientSeam_Reset, which leaves do-nothing slots).
void InstallClientUiFake();

}  // namespace client_test
