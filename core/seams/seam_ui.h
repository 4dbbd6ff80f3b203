// Seam through which the console kernel reaches the game UI: the console print hook. The game UI
// fills it at start-up; tests fill it with fakes. The default drops the text.
#pragma once

struct UiSeam {
    // Keeps the text for the UI's console window; a text starting with the character 7 goes only
    // to the mini console, without the 7.
    void (*PrintToConsole)(const char *text);
};

extern UiSeam uiSeam;

// Puts the defaults back (tests).
void UiSeam_Reset();
