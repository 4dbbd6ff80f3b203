/*
 * Runs the real client between recorded surroundings and plays the server's part towards it.
 * Tables of small functions are hung into the seams, and what the client asks of the renderer, the
 * game module, the network and the console ends up in process-wide logs that tests read back.
 * ServerMessage encodes what a server would send, the two peers carry it to the client's packet
 * handler, and DecodeClientPacket takes the client's answers apart. Since this state is global,
 * ClientTest::SetUp resets it for each test, and the seams have to be in place before CL_Startup
 * runs.
 */
#include "core/wire/wire_testing.h"
#include "tests/client/client_fixture.h"
#include "tests/client/client_ui_fake.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/wire/seam_sys_net.h"
#include "core/startup/com_frame.h"
#include "support/quiet_kernel.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace client_test {

namespace {

// Collects console output until Printed empties it; Dropped searches it for the text of an error.
std::string printed;
int fakeClock = 0;
// Datagrams that went through the SendPacket seam, shared by all remote peers.
std::vector<std::pair<NetAddress, std::vector<byte>>> sentIp;

void Capture(const char *text) { printed += text; }
// Throws a type other than AbortFrame, so a fatal error passes through Dropped and fails the test
// unless the test catches it.
[[noreturn]] void ThrowFatal(const char *text) { throw std::runtime_error(std::string("FATAL: ") + text); }
// Each reading is a second later than the one before, so a wait for time to pass ends after a few
// readings. SetUp does not set the clock back: time keeps rising from test to test.
int SlowClock() { return fakeClock += 1000; }
void CaptureSend(int length, const void *data, NetAddress to) {
    const byte *bytes = static_cast<const byte *>(data);
    // Copies the bytes, as the buffer belongs to the caller and may be reused after the call.
    sentIp.push_back({to, std::vector<byte>(bytes, bytes + length)});
}

RendererLog *R() { return &RendererLog::Get(); }
void Log(const std::string &line) { R()->calls.push_back(line); }

// Declared apart from the definition to carry the attribute, which has the compiler check the
// arguments against the format.
std::string Fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Cuts a line at 511 characters instead of writing past the buffer.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

void RShutdown(int close) { Log(Fmt("Shutdown %i", close)); }
void RStartRegistration(GLDriverInfo *out) {
    Log("StartRegistration");
    // Clears the structure first, so the fields not set here read as zero. The size comes from the
    // log object, which lets a test choose it.
    std::memset(out, 0, sizeof(*out));
    std::snprintf(out->rendererString, sizeof(out->rendererString), "recording renderer");
    out->width = R()->width;
    out->height = R()->height;
}
// Answers the same handle 7 for any name, as RRegisterShader does with 3, so a later draw line
// shows which kind of handle it got but not which name.
int RRegisterModel(const char *name) {
    Log(Fmt("RegisterModel %s", name));
    return 7;
}
int RRegisterShader(const char *name) {
    Log(Fmt("RegisterShader %s", name));
    return 3;
}
void RFinishRegistration() { Log("FinishRegistration"); }
void RSetWorldVisibility(const uint8_t *) { Log("SetWorldVisibility"); }
void RLoadWorldMap(const char *name) { Log(Fmt("LoadWorldMap %s", name)); }
void RResetScene() { Log("ResetScene"); }
void RAddEntity(const RefEntity *) { Log("AddRefEntity"); }
void RRenderScene(const RefViewDef *) { Log("RenderScene"); }
// Null is an accepted argument and gets a line of its own, so a test can tell it from white given
// as numbers.
void RSetDrawColor(const float *rgba) {
    if (rgba)
        Log(Fmt("SetDrawColor %g %g %g %g", rgba[0], rgba[1], rgba[2], rgba[3]));
    else
        Log("SetDrawColor null");
}
// Logs no numbers: the line serves to show when the window was set in relation to other drawing.
void RSet2DWindow(int, int, int, int, float, float, float, float, float, float) { Log("Set2DWindow"); }
void RDrawPic(float x, float y, float w, float h, float, float, float, float, int shader) {
    Log(Fmt("DrawPic %g %g %g %g %i", x, y, w, h, shader));
}
void RFillRect(float x, float y, float w, float h) { Log(Fmt("FillRect %g %g %g %g", x, y, w, h)); }
void RBeginFrame(int stereo) { Log(Fmt("BeginFrame %i", stereo)); }
// The client passes null pointers when it wants no times. With pointers it gets the fixed values 2
// and 3, which a test can recognise.
void RFinishFrame(int *front, int *back) {
    Log(front ? "FinishFrame timed" : "FinishFrame");
    if (front)
        *front = 2;
    if (back)
        *back = 3;
}
int RChangeVideoMode(int mode, GLDriverInfo *) {
    Log(Fmt("ChangeVideoMode %i", mode));
    return R()->videoModeResult;
}
int RGetModelTiki(int) { return -1; }
void RBounds(int, float *, float *) {}
float RRadius(int) { return 0; }
int RImageSize(int) { return 16; }
void RNothing() {}

RendererExports recordingExports;

RendererExports *RecordingEntry(int version, const RendererImports *imports) {
    Log(Fmt("ExchangeApi %i", version));
    // Copied before the refusal is looked at, so the service table can be inspected even after a
    // failed start.
    R()->imports = *imports;
    if (R()->refuse)
        return nullptr;
    RendererExports &e = recordingExports;
    // Starts from an empty table, so entries not assigned below are null.
    e = RendererExports{};
    e.Shutdown = RShutdown;
    e.StartRegistration = RStartRegistration;
    e.RegisterModel = RRegisterModel;
    e.RegisterShaderMipped = RRegisterShader;
    e.RegisterShaderUnmipped = RRegisterShader;
    e.FinishRegistration = RFinishRegistration;
    e.SetWorldVisibility = RSetWorldVisibility;
    e.LoadWorldMap = RLoadWorldMap;
    e.ResetScene = RResetScene;
    e.AddRefEntityToScene = RAddEntity;
    e.RenderScene = RRenderScene;
    e.SetDrawColor = RSetDrawColor;
    e.Set2DWindow = RSet2DWindow;
    e.DrawPicStretched = RDrawPic;
    e.FillRectBlended = RFillRect;
    e.BeginFrame = RBeginFrame;
    e.FinishFrame = RFinishFrame;
    e.ChangeVideoMode = RChangeVideoMode;
    e.GetModelTiki = RGetModelTiki;
    e.ModelBoundingBox = RBounds;
    e.ModelBoundingRadius = RRadius;
    e.ShaderImageWidth = RImageSize;
    e.ShaderImageHeight = RImageSize;
    e.ReloadTikiModels = RNothing;
    e.SwipeEnd = RNothing;
    return &e;
}

// [SECTION] the scripted module
FakeModule *M() { return &FakeModule::Get(); }
// Marks the time spent inside the module. The destructor also runs when an exception passes
// through, so the flag is down again by the time the error has been unwound.
struct Inside {
    Inside() { M()->insideCall = true; }
    ~Inside() { M()->insideCall = false; }
};
void MInit(const ClientGameImports *imports, int messageNum, int commandSequence) {
    // Keeps a copy of the table, through which tests call the client's services as the module
    // would.
    M()->imports = *imports;
    M()->calls.push_back(Fmt("init %i %i", messageNum, commandSequence));
}
void MShutdown() { M()->calls.push_back("shutdown"); }
void MDraw(int serverTime, int stereo, int demo) {
    Inside inside;
    M()->calls.push_back(Fmt("draw %i %i %i", serverTime, stereo, demo));
    Log("module frame");  // in the renderer's log too, to show the order of the drawing
    // Runs after the logging, so the frame is on record even if the hook raises.
    if (M()->onFrame)
        M()->onFrame();
}
int MConsole() {
    M()->calls.push_back("console");
    return M()->consoleAnswer;
}
void MVideo() { M()->calls.push_back("video"); }
void MDraw2D() {
    M()->calls.push_back("draw2d");
    Log("module overlay");
}

ClientGameExports *FakeLoad() {
    M()->calls.push_back("load");
    if (M()->refuseLoad)
        return nullptr;
    // Filled by position, so the order here has to match the members of ClientGameExports.
    M()->exports = {MInit, MShutdown, MDraw, MConsole, MVideo, MDraw2D};
    return &M()->exports;
}
// Once raised, unloadedInsideCall stays set until Reset, so a test can look at it well after the
// unload.
void FakeUnload() {
    M()->unloads++;
    if (M()->insideCall)
        M()->unloadedInsideCall = true;
}

}  // namespace

// Counts by the start of the line: "SetDrawColor" also counts "SetDrawColor null", and
// "FinishFrame" also counts "FinishFrame timed".
int RendererLog::Count(const std::string &prefix) const {
    int n = 0;
    for (const std::string &c : calls)
        if (c.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

RendererLog &RendererLog::Get() {
    static RendererLog log;
    return log;
}

FakeModule &FakeModule::Get() {
    static FakeModule m;
    return m;
}

// Leaves imports and exports alone; the next load and init write them anew.
void FakeModule::Reset() {
    calls.clear();
    onFrame = nullptr;
    consoleAnswer = 0;
    insideCall = unloadedInsideCall = false;
    unloads = 0;
    refuseLoad = false;
}

// [SECTION] messages

ServerMessage::ServerMessage() { MSG_Setup(&msg, data, sizeof(data)); }

// Appends a bare operation byte, for messages whose operation has no body or a body the test
// writes itself.
ServerMessage &ServerMessage::Op(int op) {
    MSG_WriteInt8(&msg, op);
    return *this;
}

ServerMessage &ServerMessage::Gamestate(int commandSequence, const std::vector<std::pair<int, std::string>> &strings,
                                        const std::vector<EntityNetState> &baselines) {
    MSG_WriteInt8(&msg, svc_gamestate);
    MSG_WriteInt32(&msg, commandSequence);
    for (const auto &[index, text] : strings) {
        MSG_WriteInt8(&msg, svc_configstring);
        MSG_WriteInt16(&msg, index);
        MSG_WriteString(&msg, text.c_str());
    }
    // Baselines are written as differences from a freshly initialised entity. The last argument
    // forces an entry out even if nothing differs, so the operation byte before it is not left
    // without a body.
    EntityNetState none;
    MSG_InitEntityNetState(&none);
    for (const EntityNetState &base : baselines) {
        MSG_WriteInt8(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &none, &base, true);
    }
    // A zero byte closes the list of strings and baselines.
    MSG_WriteInt8(&msg, 0);
    return *this;
}

ServerMessage &ServerMessage::Snapshot(int reliableAck, int serverTime, int deltaDistance, int flags,
                                       const PlayerNetState &ps, const std::vector<EntityNetState> &entities,
                                       const PlayerNetState *fromPs, const std::vector<EntityNetState> &from,
                                       int areaBytes) {
    MSG_WriteInt8(&msg, svc_snapshot);
    MSG_WriteInt32(&msg, reliableAck);
    MSG_WriteInt32(&msg, serverTime);
    MSG_WriteInt8(&msg, 0);
    MSG_WriteInt8(&msg, deltaDistance);
    MSG_WriteInt8(&msg, flags);
    MSG_WriteInt8(&msg, areaBytes);
    // Sets all the bits of the area mask.
    for (int i = 0; i < areaBytes; ++i)
        MSG_WriteInt8(&msg, 0xff);
    MSG_WritePlayerStateDelta(&msg, fromPs, &ps);
    // A merge walk like the server's: unchanged entities are left out, new ones come from their
    // baseline, which is all zero for entities the game state did not name.
    EntityNetState none{};
    // Both lists must be in ascending order of number. With from {5} and entities {5, 6}, the
    // first step meets 5 on both sides and the second writes 6 as new.
    size_t oi = 0, ni = 0;
    while (oi < from.size() || ni < entities.size()) {
        // A list that has run out reports 99999, above any entity number, so the other list is
        // always taken. Both cannot report it at once, as the loop has then ended.
        int on = oi < from.size() ? from[oi].number : 99999;
        int nn = ni < entities.size() ? entities[ni].number : 99999;
        if (on == nn) {
            // Not forced: an entity equal to its old state writes nothing, and the client carries
            // it over.
            MSG_WriteDeltaEntity(&msg, &from[oi], &entities[ni], false);
            ++oi;
            ++ni;
        } else if (nn < on) {
            MSG_WriteDeltaEntity(&msg, &none, &entities[ni], true);
            ++ni;
        } else {
            // No new state means the entity is gone, and the client is told to remove it.
            MSG_WriteDeltaEntity(&msg, &from[oi], nullptr, true);
            ++oi;
        }
    }
    // This number, written in the width of an entity number, ends the list.
    MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteSnapSounds(&msg, nullptr, 0);
    return *this;
}

ServerMessage &ServerMessage::Command(int sequence, const std::string &text) {
    MSG_WriteInt8(&msg, svc_serverCommand);
    MSG_WriteInt32(&msg, sequence);
    MSG_WriteString(&msg, text.c_str());
    return *this;
}

// Sets both copies of the origin alike, so the position is the same whichever of them is read.
EntityNetState MakeEntity(int number, float x, float y, float z) {
    EntityNetState e;
    MSG_InitEntityNetState(&e);
    e.number = number;
    e.netorigin[0] = e.origin[0] = x;
    e.netorigin[1] = e.origin[1] = y;
    e.netorigin[2] = e.origin[2] = z;
    e.modelindex = 1;
    return e;
}

// Needs at least four bytes. A leading -1 marks text sent outside the channel; anything else goes
// through serverChannel, whose sequence state moves on, so each packet should be decoded once and
// in order.
ClientPacket DecodeClientPacket(const byte *data, int length, NetChannel *serverChannel) {
    ClientPacket p;
    p.size = length;
    int32_t first;
    std::memcpy(&first, data, 4);
    if (first == -1) {
        p.outOfBand = true;
        p.text.assign(reinterpret_cast<const char *>(data) + 4, length - 4);
        // Strips trailing zero bytes so that the text compares equal to a plain string.
        while (!p.text.empty() && p.text.back() == 0)
            p.text.pop_back();
        return p;
    }
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    std::memcpy(buffer, data, length);
    msg.curSize = length;
    // Until the channel has a whole message there is nothing to decode. The peers leave such
    // packets out of what they return.
    if (!Netchan_Receive(serverChannel, &msg)) {
        p.incomplete = true;
        return p;
    }
    p.serverId = MSG_ReadInt32(&msg);
    p.messageAck = MSG_ReadInt32(&msg);
    p.commandAck = MSG_ReadInt32(&msg);
    // Stops at the end of the data or at an operation it does not know, because the length of an
    // unknown body cannot be told.
    for (;;) {
        int op = MSG_ReadUInt8(&msg);
        if (op == -1 || MSG_ReadOverflowed(&msg))
            break;
        if (op == clc_reliableCommand) {
            int n = MSG_ReadInt32(&msg);
            p.reliable.push_back({n, MSG_ReadText(&msg)});
        } else if (op == clc_userMove || op == clc_userMoveFull) {
            p.moveOp = op;
            int count = MSG_ReadUInt8(&msg);
            // The first move is a difference from an all-zero command and each later one from the
            // move before it, so none can be skipped.
            MoveCommand previous{};
            for (int i = 0; i < count; ++i) {
                MoveCommand cmd;
                MSG_ParseUserCmdDelta(&msg, &previous, &cmd);
                p.moves.push_back(cmd);
                previous = cmd;
            }
        } else {
            break;
        }
    }
    return p;
}

// [SECTION] peers

LoopbackPeer::LoopbackPeer() {
    NetAddress client{};
    client.type = ADDR_LOOPBACK;
    Netchan_Open(&channel, SIDE_SERVER, client, 0);
}

std::vector<ClientPacket> LoopbackPeer::Read() {
    std::vector<ClientPacket> out;
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    while (NET_ReadLoopback(SIDE_SERVER, &from, &msg)) {
        ClientPacket p = DecodeClientPacket(msg.data, msg.curSize, &channel);
        if (!p.incomplete)
            out.push_back(p);
        // Reading changed the size and position of the message, so it is set up afresh for the
        // next packet.
        MSG_Setup(&msg, buffer, sizeof(buffer));
    }
    return out;
}

void LoopbackPeer::SendOutOfBand(const std::string &text) {
    NetAddress client{};
    client.type = ADDR_LOOPBACK;
    // Passed as an argument and not as the format, so a percent sign in the text stays as it is.
    NET_SendConnectionless(SIDE_SERVER, client, "%s", text.c_str());
}

void LoopbackPeer::Send(const ServerMessage &message) {
    // Puts the message in the loopback queue; the client sees it when Deliver runs.
    Netchan_Send(&channel, message.msg.curSize, message.msg.data);
}

void LoopbackPeer::Deliver() {
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    while (NET_ReadLoopback(SIDE_CLIENT, &from, &msg)) {
        CL_HandlePacket(&from, &msg);
        MSG_Setup(&msg, buffer, sizeof(buffer));
    }
}

RemotePeer::RemotePeer(const char *ip, int port) {
    NET_ParseNumericAddress(ip, &address);
    // The address keeps its port in network byte order.
    address.port = htons(static_cast<uint16_t>(port));
    NetAddress client{};
    client.type = ADDR_LOOPBACK;
    // Opened towards a loopback address and not the peer's own, which makes Netchan_Send write to
    // the queue that Send empties below.
    Netchan_Open(&channel, SIDE_SERVER, client, 0);
}

std::vector<ClientPacket> RemotePeer::Read() {
    std::vector<ClientPacket> out;
    // Takes all collected datagrams, including those to other addresses, which are then discarded.
    // With two remote peers, the first to read uses up the packets of both.
    auto packets = std::move(sentIp);
    sentIp.clear();
    for (auto &[to, bytes] : packets)
        if (NET_CompareAdr(to, address)) {
            ClientPacket p = DecodeClientPacket(bytes.data(), static_cast<int>(bytes.size()), &channel);
            if (!p.incomplete)
                out.push_back(p);
        }
    return out;
}

void RemotePeer::SendOutOfBand(const std::string &text, const NetAddress *from) {
    // Four 0xff bytes are the -1 that marks a packet outside the channel. The optional from lets a
    // test send the text from a different address.
    std::string packet = "\xff\xff\xff\xff" + text;
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    std::memcpy(buffer, packet.data(), packet.size());
    msg.curSize = static_cast<int>(packet.size());
    CL_HandlePacket(from ? from : &address, &msg);
}

void RemotePeer::Send(const ServerMessage &message) {
    // The channel writes to the loopback queue; hand the bytes on as if they came from the peer.
    Netchan_Send(&channel, message.msg.curSize, message.msg.data);
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    // Loops because a long message leaves the channel as several fragments.
    while (NET_ReadLoopback(SIDE_CLIENT, &from, &msg)) {
        CL_HandlePacket(&address, &msg);
        MSG_Setup(&msg, buffer, sizeof(buffer));
    }
}

// [SECTION] the fixture

void ClientTest::SetUp() {
    // The order matters: the kernel and the seams are reset first, as a reset after the hooks
    // below were installed would wipe them out.
    test_support::RestartKernel({Capture, ThrowFatal, SlowClock});
    ClientSeam_Reset();
    SysNetSeam_Reset();
    UiClientSeam_Reset();
    InstallClientUiFake();
    sysNetSeam.SendPacket = CaptureSend;
    // The captured sends stand for an open socket of every kind.
    sysNetSeam.NoSocketFor = [](NetAddressType) -> const char * { return nullptr; };
    sentIp.clear();
    Com_CreateFrameCvars();
    Netchan_Startup(0);
    NET_ClearLoopback();
    // The client's static state and the two log objects outlive a test, so they are put back to
    // their starting values before the client starts.
    std::memset(&cls, 0, sizeof(cls));
    renderer.calls.clear();
    renderer.width = 640;
    renderer.height = 480;
    renderer.refuse = false;
    renderer.videoModeResult = 1;
    module.Reset();
    clientLinksSeam.ExchangeRendererApi = RecordingEntry;
    clientLinksSeam.LoadCGame = FakeLoad;
    clientLinksSeam.UnloadCGame = FakeUnload;
    CL_InstallSeams();
    CL_Startup();
    // Drops the start-up messages, so a test begins with empty output.
    printed.clear();
}

void ClientTest::TearDown() {
    // Shutting down may itself raise an abort. It is swallowed so that the loopback queues are
    // still emptied for the next test.
    try {
        CL_Shutdown();
    } catch (const AbortFrame &) {
    }
    NET_ClearLoopback();
}

std::string ClientTest::Printed() {
    std::string out = printed;
    printed.clear();
    return out;
}

void ClientTest::Run(const std::string &line) {
    // Runs the line before returning, without waiting for a frame.
    Cbuf_ExecuteText(WHEN_NOW, (line + "\n").c_str());
}

std::string ClientTest::Dropped(const std::function<void()> &f) {
    // Remembers the earlier output so that an old error line is not taken for a new one. For the
    // same reason f must not call Printed: with printed shorter than before, substr would throw.
    std::string before = printed;
    try {
        f();
    } catch (const AbortFrame &) {
        std::string now = printed.substr(before.size());
        size_t at = now.find("ERROR: ");
        if (at == std::string::npos)
            return "(disconnect)";
        size_t end = now.find('\n', at);
        // Skips the seven characters of "ERROR: " and stops before the line break: "ERROR: abc\n"
        // found at 0 ends at 10 and gives 10 - 0 - 7 = 3 characters, "abc".
        return now.substr(at + 7, end - at - 7);
    }
    return "";
}

std::string ClientTest::Frame(int msec) {
    return Dropped([&] { CL_RunFrame(msec); });
}

void ClientTest::ConnectLoopback(LoopbackPeer &peer, const std::vector<std::pair<int, std::string>> &strings) {
    Run("connect localhost");
    Frame();
    // Empties the queue of the client's connection request; the answer below does not depend on
    // what it says.
    peer.Read();
    peer.SendOutOfBand("connectResponse");
    peer.Deliver();
    ServerMessage gs;
    auto all = strings;
    // Placed first and given server id 77. The list is copied because the caller's is constant.
    all.insert(all.begin(), {CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\77"});
    gs.Gamestate(0, all);
    peer.Send(gs);
    peer.Deliver();
}

void ClientTest::AwaitGamestate(RemotePeer &peer) {
    Run(std::string("connect ") + NET_AddressToString(peer.address));
    Frame();
    peer.SendOutOfBand("challengeResponse 7");
    // Lets the client act on the challenge and send its connection request before the peer accepts
    // it. Over loopback no challenge is needed, so ConnectLoopback has no such step.
    Frame();
    peer.SendOutOfBand("connectResponse");
}

void ClientTest::Parse(ServerMessage &message, int sequence) {
    // Set by hand because the message skips the channel, which would otherwise supply the number.
    clc.serverMessageSequence = sequence;
    // Reads through a copy, so the read position of the caller's message stays untouched; the
    // bytes themselves are shared, and message must outlive the call.
    BitMessage read = message.msg;
    MSG_StartRead(&read);
    CL_ParseServerMessage(&read);
}

}  // namespace client_test
