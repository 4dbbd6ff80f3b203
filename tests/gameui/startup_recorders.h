// Recorders behind the game UI's start-up seam for the start-up suites (startup_recorders.cpp).
#pragma once

namespace gameui_test {

// Each routine start-up hands on writes a harness line with its name, then runs.
void InstallStartupRecorders();

}  // namespace gameui_test
