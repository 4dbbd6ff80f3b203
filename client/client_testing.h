// For fuzzing and tests: the key bindings and the input state put back to their start.
#pragma once

// Frees every binding and clears the key states.
void CL_ResetKeys();
// Puts the buttons, the mouse modes and the camera look back to their start.
void CL_ResetInput();
