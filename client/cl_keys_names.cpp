// The names of the keys that are not printable characters, as configuration files and menus
// write them. Looked up without case; where two names share a number the first one names it.
#include "client/cl_local.h"

// Pairs each word with its key number in one constant table, which the other client sources reach
// through the extern declarations in cl_local.h, together with the row count below. The rows stand
// grouped by kind of key and not in order of number: MWHEELUP (184) comes before MWHEELDOWN (183),
// and KP_HOME (160) follows AUX16 (232). A search therefore has to walk the rows and cannot halve
// the table.
const KeyName keyNames[] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127}, {"UPARROW", 132},
    {"DOWNARROW", 133}, {"LEFTARROW", 134}, {"RIGHTARROW", 135}, {"ALT", 136}, {"CTRL", 137},
    {"SHIFT", 138}, {"COMMAND", 128}, {"CAPSLOCK", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147},
    {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154},
    {"F11", 155}, {"F12", 156}, {"INS", 139}, {"DEL", 140}, {"PGDN", 141}, {"PGUP", 142},
    {"HOME", 143}, {"END", 144}, {"MOUSE1", 178}, {"MOUSE2", 179}, {"MOUSE3", 180}, {"MOUSE4", 181},
    {"MOUSE5", 182}, {"MWHEELUP", 184}, {"MWHEELDOWN", 183}, {"JOY1", 185}, {"JOY2", 186},
    {"JOY3", 187}, {"JOY4", 188}, {"JOY5", 189}, {"JOY6", 190}, {"JOY7", 191}, {"JOY8", 192},
    {"JOY9", 193}, {"JOY10", 194}, {"JOY11", 195}, {"JOY12", 196}, {"JOY13", 197}, {"JOY14", 198},
    {"JOY15", 199}, {"JOY16", 200}, {"JOY17", 201}, {"JOY18", 202}, {"JOY19", 203}, {"JOY20", 204},
    {"JOY21", 205}, {"JOY22", 206}, {"JOY23", 207}, {"JOY24", 208}, {"JOY25", 209}, {"JOY26", 210},
    {"JOY27", 211}, {"JOY28", 212}, {"JOY29", 213}, {"JOY30", 214}, {"JOY31", 215}, {"JOY32", 216},
    {"AUX1", 217}, {"AUX2", 218}, {"AUX3", 219}, {"AUX4", 220}, {"AUX5", 221}, {"AUX6", 222},
    {"AUX7", 223}, {"AUX8", 224}, {"AUX9", 225}, {"AUX10", 226}, {"AUX11", 227}, {"AUX12", 228},
    {"AUX13", 229}, {"AUX14", 230}, {"AUX15", 231}, {"AUX16", 232}, {"KP_HOME", 160},
    {"KP_UPARROW", 161}, {"KP_PGUP", 162}, {"KP_LEFTARROW", 163}, {"KP_5", 164},
    {"KP_RIGHTARROW", 165}, {"KP_END", 166}, {"KP_DOWNARROW", 167}, {"KP_PGDN", 168},
    {"KP_ENTER", 169}, {"KP_INS", 170}, {"KP_DEL", 171}, {"KP_SLASH", 172}, {"KP_MINUS", 173},
    {"KP_PLUS", 174}, {"KP_NUMLOCK", 175}, {"KP_STAR", 176}, {"KP_EQUALS", 177}, {"PAUSE", 131},
    {"SEMICOLON", 59},
};

// Worked out from the array itself, so a row added above is counted without another change. The
// header declares the array without a bound, so other sources cannot take sizeof of it, and no
// closing null row marks the end: a loop over the table has to stop at this number.
const int keyNameCount = static_cast<int>(sizeof(keyNames) / sizeof(keyNames[0]));
