// Chat: "say" and "say_team" from a client go to every player as a print, prefixed with the
// speaker's name from the userinfo. The stand-in has no teams, so a team message reaches all
// players too, marked as such.
#include "modules/game/g_local.h"

namespace game {

namespace {

constexpr int USERINFO_SIZE = 1024;
constexpr int NAME_SIZE = 64;
constexpr int MESSAGE_SIZE = 256;

// The value of "name" in a "\key\value" userinfo, or "player" without one.
void NameOf(const char *info, char *name, int size) {
    CopyText(name, "player", size);
    const char *p = info;
    while (*p == '\\') {
        const char *key = ++p;
        while (*p && *p != '\\')
            ++p;
        bool isName = p - key == 4 && std::strncmp(key, "name", 4) == 0;
        if (!*p)
            return;
        const char *value = ++p;
        while (*p && *p != '\\')
            ++p;
        if (isName && p > value) {
            int length = static_cast<int>(p - value) < size - 1 ? static_cast<int>(p - value) : size - 1;
            std::memcpy(name, value, static_cast<size_t>(length));
            name[length] = '\0';
            return;
        }
    }
}

// A print's text stands in quotes: quotes from the player become apostrophes, control
// characters blanks.
void Sanitise(char *text) {
    for (char *c = text; *c; ++c) {
        if (*c == '"')
            *c = '\'';
        else if (static_cast<unsigned char>(*c) < ' ')
            *c = ' ';
    }
}

}  // namespace

void SayCommand(int clientNum, bool team) {
    if (gi.ArgCount() < 2)
        return;
    char info[USERINFO_SIZE];
    gi.GetUserinfo(clientNum, info, sizeof(info));
    char name[NAME_SIZE];
    NameOf(info, name, sizeof(name));
    char message[MESSAGE_SIZE];
    CopyText(message, gi.JoinedArgs(), sizeof(message));
    Sanitise(name);
    Sanitise(message);
    gi.Print("%s%s: %s\n", team ? "(team) " : "", name, message);
    gi.SendCommandFromGame(-1, "print \"%s%s: %s\n\"", team ? "(team) " : "", name, message);
}

}  // namespace game
