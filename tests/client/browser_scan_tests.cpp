// A local network scan over real sockets: the client's IP broadcasts go to the loopback
// broadcast, fake servers bound on the scanned ports answer, and each is listed once however
// often it answers. The scanned ports are fixed, so this suite runs alone (a CTest lock).
#include "platform/win32/platform_testing.h"
#include "tests/client/client_fixture.h"

#include "core/console/cvar.h"
#include "core/wire/seam_sys_net.h"
#include "platform/win32/sys_net.h"
#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace client_test {
namespace {

// A server that answers every "getinfo" with an info string.
struct FakeServer {
    // -1 means no open socket; Open puts it back after a failed bind, so the destructor does not
    // close that descriptor a second time.
    int socket = -1;
    int port = 0;
    // Counts across scans without a reset, so the test expects 2 after the first scan and 4 after
    // the second.
    int queries = 0;
    bool Open(int p) {
        socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(p));
        if (bind(socket, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
            close(socket);
            socket = -1;
            return false;
        }
        // Servers and client share one thread, so recvfrom must fail at once on an empty queue; a
        // blocking read in Answer would hang the test.
        fcntl(socket, F_SETFL, O_NONBLOCK);
        port = p;
        return true;
    }
    void Answer() {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t n;
        while ((n = recvfrom(socket, buffer, sizeof(buffer) - 1, 0, reinterpret_cast<sockaddr *>(&from), &length)) > 0) {
            buffer[n] = 0;
            // Skips the four 0xff marker bytes; the zero written after the data ends the
            // comparison inside a short packet.
            if (n > 4 && std::strncmp(buffer + 4, "getinfo", 7) == 0) {
                ++queries;
                std::string reply = "\xff\xff\xff\xffinfoResponse\n\\protocol\\1\\hostname\\fake" + std::to_string(port);
                sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
            }
            // recvfrom overwrites length with the size of the address it stored, so it is set back
            // to the full size before the next call.
            length = sizeof(from);
        }
    }
    ~FakeServer() {
        if (socket >= 0)
            close(socket);
    }
};

class ScanTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        Cvar_Get("net_port", "27960", CVF_STARTUP_ONLY);
        // The client's own socket gets a free port, which leaves 27960 to the first fake server.
        Cvar_SetForced("net_port", std::to_string(test_support::FreeLoopbackPort()).c_str());
        Cvar_Get("net_noipx", "1", CVF_SAVED | CVF_LATCHED);
        Cvar_SetForced("net_noipx", "1");
        Sys_FillSysNetSeam();
        Sys_SetLoopbackBroadcast(true);
        Sock_Configure(true);
    }
    void TearDown() override {
        Sock_Configure(false);
        Sys_SetLoopbackBroadcast(false);
        ClientTest::TearDown();
    }
    // Runs both ends by turns for 30 rounds of at least 5 ms each. It does not stop at the first
    // answer, so repeated answers also reach the client before the list is counted.
    void Exchange(std::vector<FakeServer> &servers) {
        static byte buffer[MAX_MSGLEN];
        for (int round = 0; round < 30; ++round) {
            for (FakeServer &s : servers)
                s.Answer();
            BitMessage msg;
            MSG_Setup(&msg, buffer, sizeof(buffer));
            NetAddress from;
            while (sysNetSeam.GetPacket(&from, &msg)) {
                CL_HandlePacket(&from, &msg);
                MSG_Setup(&msg, buffer, sizeof(buffer));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(ScanTest, EachAnsweringServerIsListedOncePerScan) {
    std::vector<FakeServer> servers(4);
    for (int i = 0; i < 4; ++i)
        if (!servers[i].Open(27960 + i))
            servers[i].port = 0;
    int answering = 0;
    // Port 0 marks a server whose bind failed; the others add 1 each.
    for (const FakeServer &s : servers)
        answering += s.port != 0;
    if (answering == 0)
        GTEST_SKIP() << "every scanned port is taken by another program";

    for (int scan = 0; scan < 2; ++scan) {
        Run("localservers");
        Exchange(servers);
        for (const FakeServer &s : servers) {
            if (!s.port)
                continue;
            EXPECT_EQ(s.queries, 2 * (scan + 1)) << s.port;  // two broadcasts a scan
            int listed = 0;
            // Ports are stored in network order. The check for 127 keeps a server elsewhere on the
            // network with the same port out of the count.
            for (int i = 0; i < cls.numLocalServers; ++i)
                if (ntohs(cls.localServers[i].port) == s.port && cls.localServers[i].ip[0] == 127)
                    ++listed;
            EXPECT_EQ(listed, 1) << s.port;
        }
        // Not an exact count: another program holding a scanned port may answer too.
        EXPECT_GE(cls.numLocalServers, answering);
    }
    EXPECT_THAT(Printed(), ::testing::HasSubstr("Scanning for servers on the local network...\n"));
}

}  // namespace
}  // namespace client_test
