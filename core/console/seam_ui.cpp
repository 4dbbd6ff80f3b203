// Default game-UI services of the console kernel: nothing is shown until the UI fills the seam.
#include "core/seams/seam_ui.h"

namespace {
void DefaultPrintToConsole(const char *) {}
constexpr UiSeam kUiSeamDefaults = {
    .PrintToConsole = DefaultPrintToConsole,
};
}  // namespace

UiSeam uiSeam = kUiSeamDefaults;

void UiSeam_Reset() { uiSeam = kUiSeamDefaults; }
