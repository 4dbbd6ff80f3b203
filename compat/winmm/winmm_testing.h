// For tests: the joystick stand-in closed between cases.
#pragma once

// Closes every stick opened and the host's joystick subsystem.
void Wm_JoyShutdown();
