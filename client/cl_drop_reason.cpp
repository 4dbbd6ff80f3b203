// Why the client left a server, told to the player on screen: a server that stops answering
// for cl_timeout seconds is left with "Server connection timed out.", and a server that ends
// the connection gives its last printed line as the reason (the kick or shutdown message), and
// a server that refuses a connection being made gives its refusal.
// The reason waits until the drop has opened the main menu, which then shows it in a dialog
// the player closes with its Ok button.
#include "client/cl_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/cvar_seconds.h"
#include "core/seams/seam_ui_client.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"

#include <cstring>

namespace {

constexpr int REASON_TEXT = 256;
// Frames in a row over the limit before the connection is given up: packets that waited in
// the socket during one long frame (a level load) are read in the next one.
constexpr int SILENT_FRAMES = 5;
constexpr const char *REASON_CVAR = "cl_dropReason";

char pendingReason[REASON_TEXT];
char lastServerPrint[REASON_TEXT];
int silentFrames = 0;

// Only a server elsewhere can go away unnoticed; the local one tells its client itself.
bool RemoteServer() { return !NET_IsLoopback(clc.serverAddress) && K_strcasecmp(cls.serverName, "localhost") != 0; }

// The text without its line breaks and quotes, which the dialog would show as they are.
void CopyReason(char *to, const char *text) {
    K_strncpyz(to, text ? text : "", REASON_TEXT);
    size_t length = std::strlen(to);
    while (length > 0 && (to[length - 1] == '\n' || to[length - 1] == ' '))
        to[--length] = '\0';
    for (char *c = to; *c; c++) {
        if (*c == '\n' || *c == '"')
            *c = ' ';
    }
}

}  // namespace

void CL_NoteServerPrint(const char *text) { CopyReason(lastServerPrint, text); }

void CL_NoteServerDisconnect() {
    if (cls.state < CA_AWAITING_GAMESTATE || clc.demoPlaying || !RemoteServer())
        return;
    CopyReason(pendingReason, lastServerPrint[0] ? lastServerPrint : "Server disconnected");
}

void CL_RunCommandBeforeTheGame(const char *text) {
    Cmd_SplitArgs(text);
    if (std::strcmp(Cmd_ArgAt(0), "print") == 0) {
        CL_NoteServerPrint(Cmd_ArgAt(1));
        Com_Print("%s", Cmd_ArgAt(1));
    } else if (std::strcmp(Cmd_ArgAt(0), "disconnect") == 0) {
        CL_NoteServerDisconnect();
        Com_RaiseError(SEVERITY_DISCONNECT, "Server disconnected\n");
    }
}

void CL_CheckServerTimeout() {
    ConsoleVar *timeout = Cvar_Lookup("cl_timeout");
    if (cls.state < CA_AWAITING_GAMESTATE || clc.demoPlaying || !RemoteServer() || !timeout ||
        Cvar_SecondsAsMsec(timeout) <= 0 ||
        Msec_Since(cls.realTime, clc.lastConnectionPacketTime) <= Cvar_SecondsAsMsec(timeout)) {
        silentFrames = 0;
        return;
    }
    if (++silentFrames < SILENT_FRAMES)
        return;
    silentFrames = 0;
    Com_Print("Server connection timed out.\n");
    CopyReason(pendingReason, "Server connection timed out.");
    Com_RaiseError(SEVERITY_DISCONNECT, "Server connection timed out.\n");
}

void CL_GiveUpRefusedConnection(const char *refusal) {
    char message[sizeof(clc.serverMessage)];
    K_strncpyz(message, refusal, sizeof(message));
    CopyReason(pendingReason, refusal);
    CL_DropToMenu();
    // The refusal stays the server's last message, as the connection screen showed it.
    K_strncpyz(clc.serverMessage, message, sizeof(clc.serverMessage));
}

void CL_ShowDropReason() {
    if (!pendingReason[0])
        return;
    Cvar_Get(REASON_CVAR, "", CVF_SCRATCH);
    Cvar_SetForced(REASON_CVAR, pendingReason);
    pendingReason[0] = '\0';
    lastServerPrint[0] = '\0';
    uiClientSeam.CreateDialog("Disconnected", REASON_CVAR, "", 300, 120, "", "", "");
}

void CL_ForgetDropReason() {
    pendingReason[0] = '\0';
    lastServerPrint[0] = '\0';
    silentFrames = 0;
}
