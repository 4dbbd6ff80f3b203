// Helpers of the socket suites: printed-text capture, free loopback ports, raw UDP peers and a
// scripted fake SOCKS5 proxy. Every socket here is bound to 127.0.0.1 and every wait is bounded.
#pragma once

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/wire/net_address.h"
#include "platform/win32/sys_net.h"
#include "support/print_capture.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace net_test {

using test_support::PrintCapture;

inline sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

inline int BoundPort(int s) {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
    return ntohs(a.sin_port);
}

// A UDP socket on 127.0.0.1 (port 0: any free one), or -1.
inline int OpenUdp(int port = 0) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(port);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0) {
        close(s);
        return -1;
    }
    return s;
}

// A base port P such that P .. P + count - 1 are all free on 127.0.0.1 right now.
inline int FreePortRun(int count) {
    for (int attempt = 0; attempt < 50; attempt++) {
        int s = OpenUdp();
        int base = BoundPort(s);
        close(s);
        if (base + count > 65535)
            continue;
        std::vector<int> held;
        bool ok = true;
        for (int i = 0; i < count && ok; i++) {
            int h = OpenUdp(base + i);
            ok = h >= 0;
            if (ok)
                held.push_back(h);
        }
        for (int h : held)
            close(h);
        if (ok)
            return base;
    }
    return -1;
}

inline NetAddress IpAddress(int port, byte a = 127, byte b = 0, byte c = 0, byte d = 1) {
    NetAddress n{};
    n.type = ADDR_IP;
    n.ip[0] = a;
    n.ip[1] = b;
    n.ip[2] = c;
    n.ip[3] = d;
    n.port = htons(static_cast<uint16_t>(port));
    return n;
}

// Waits up to `msec` for a datagram on a raw socket; answers its length or -1.
inline int ReceiveWithin(int s, byte *buffer, int size, int msec, sockaddr_in *from = nullptr) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, msec) <= 0)
        return -1;
    socklen_t length = sizeof(sockaddr_in);
    sockaddr_in dummy;
    return static_cast<int>(recvfrom(s, buffer, size, 0,
                                     reinterpret_cast<sockaddr *>(from ? from : &dummy), &length));
}

// A scripted SOCKS5 proxy: accepts one control connection and runs the steps in order, each
// reading a fixed number of bytes and then answering (or closing). It also owns the UDP socket
// that plays the relay.
class FakeSocksProxy {
public:
    struct Step {
        int read;                 // bytes to read before answering
        std::vector<byte> reply;  // bytes to answer with
        bool closeAfter = false;  // close the connection after answering
        bool silent = false;      // never answer (the engine's timeout must end the exchange)
        bool associate = false;   // answer with a successful associate naming the relay socket
        byte relayIp[4] = {127, 0, 0, 1};
    };
    static Step AssociateStep(byte a = 127, byte d = 1) {
        Step s{10, {}};
        s.associate = true;
        s.relayIp[0] = a;
        s.relayIp[3] = d;
        return s;
    }

    explicit FakeSocksProxy(std::vector<Step> steps) : steps_(std::move(steps)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a = Loopback(0);
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        listen(listener_, 1);
        port_ = BoundPort(listener_);
        relay_ = OpenUdp();
        relayPort_ = BoundPort(relay_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeSocksProxy() {
        stop_ = true;
        thread_.join();
        close(listener_);
        close(relay_);
    }
    int port() const { return port_; }
    int relayPort() const { return relayPort_; }
    int relaySocket() const { return relay_; }
    // Every byte the engine sent on the control connection (read after the exchange).
    std::vector<byte> received() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    void Run() {
        pollfd p{listener_, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop_ && poll(&p, 1, 20) <= 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return;
        }
        if (stop_)
            return;
        int c = accept(listener_, nullptr, nullptr);
        for (const Step &step : steps_) {
            std::vector<byte> in(step.read);
            int got = 0;
            while (got < step.read && !stop_) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 20) <= 0)
                    continue;
                ssize_t r = recv(c, in.data() + got, step.read - got, 0);
                if (r <= 0)
                    break;
                got += static_cast<int>(r);
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                received_.insert(received_.end(), in.begin(), in.begin() + got);
            }
            if (got < step.read)
                break;
            if (step.silent) {
                while (!stop_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
            }
            std::vector<byte> reply = step.reply;
            if (step.associate)
                reply = {5, 0, 0, 1, step.relayIp[0], step.relayIp[1], step.relayIp[2],
                         step.relayIp[3], static_cast<byte>(relayPort_ >> 8),
                         static_cast<byte>(relayPort_)};
            if (!reply.empty())
                send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (step.closeAfter) {
                close(c);
                return;
            }
        }
        // Keep the control connection open until the test ends, as a real proxy would.
        while (!stop_) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 20) > 0) {
                byte sink[256];
                if (recv(c, sink, sizeof(sink), 0) <= 0)
                    break;
            }
        }
        close(c);
    }

    std::vector<Step> steps_;
    std::vector<byte> received_;
    std::mutex lock_;
    int listener_ = -1;
    int port_ = 0;
    int relay_ = -1;
    int relayPort_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The name lookup the suites run with: "localhost" as /etc/hosts gives it, every other name
// unknown. No test may send a name query off the machine.
inline bool LocalOnlyLookup(const char *name, byte ip[4], int *error) {
    if (std::strcmp(name, "localhost") == 0) {
        const byte local[4] = {127, 0, 0, 1};
        std::memcpy(ip, local, 4);
        return true;
    }
    *error = EAI_NONAME;
    return false;
}

}  // namespace net_test
