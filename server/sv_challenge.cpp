// Connection challenges that need no table: a challenge is a keyed hash of the address, the port
// and a time window, the key drawn from the operating system's generator. A flood of requests
// from any number of addresses costs no record and cannot push a real client's challenge out; a
// peer cannot work out the challenge of an address it does not receive at.
#include "server/sv_local.h"

#include "core/startup/com_frame.h"

#include <sys/random.h>

#include <cstring>
#include <initializer_list>

namespace {

uint64_t key[2];
bool keyDrawn;

// One challenge stays good for this many windows of 2^16 ms (about 65 s): a client that waits
// several minutes for a free slot, sending its connect again, still holds a good one.
constexpr int WINDOW_SHIFT = 16;
constexpr unsigned WINDOWS_ACCEPTED = 5;

uint64_t Rotate(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// SipHash-2-4 of two 64-bit words.
uint64_t KeyedHash(uint64_t a, uint64_t b) {
    uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL, v1 = key[1] ^ 0x646f72616e646f6dULL;
    uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL, v3 = key[1] ^ 0x7465646279746573ULL;
    auto sipRound = [&] {
        v0 += v1; v1 = Rotate(v1, 13); v1 ^= v0; v0 = Rotate(v0, 32);
        v2 += v3; v3 = Rotate(v3, 16); v3 ^= v2;
        v0 += v3; v3 = Rotate(v3, 21); v3 ^= v0;
        v2 += v1; v1 = Rotate(v1, 17); v1 ^= v2; v2 = Rotate(v2, 32);
    };
    for (uint64_t m : {a, b, uint64_t(16) << 56}) {
        v3 ^= m;
        sipRound();
        sipRound();
        v0 ^= m;
    }
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        sipRound();
    return v0 ^ v1 ^ v2 ^ v3;
}

void DrawKeyOnce() {
    if (keyDrawn)
        return;
    SV_NewChallengeKey();
}

uint64_t AddressWord(NetAddress a, bool withPort) {
    uint64_t word = static_cast<uint64_t>(a.type) << 48;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<uint64_t>(a.ip[i]) << (8 * i);
    if (withPort)
        word |= static_cast<uint64_t>(a.port) << 32;
    return word;
}

int ChallengeInWindow(NetAddress from, unsigned window) {
    return static_cast<int>(KeyedHash(AddressWord(from, true), window));
}

unsigned CurrentWindow() { return static_cast<unsigned>(comFrameTime) >> WINDOW_SHIFT; }

}  // namespace

void SV_NewChallengeKey() {
    // The operating system's generator: a key that could be guessed would let a peer connect
    // from addresses it does not receive at.
    for (size_t got = 0; got < sizeof(key);) {
        ssize_t n = getrandom(reinterpret_cast<char *>(key) + got, sizeof(key) - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    keyDrawn = true;
}

uint64_t SV_AddressHash(NetAddress address) {
    DrawKeyOnce();
    return KeyedHash(AddressWord(address, false), 0xffffffffffffffffULL);
}

int SV_ChallengeFor(NetAddress from) {
    DrawKeyOnce();
    int challenge = ChallengeInWindow(from, CurrentWindow());
    return challenge ? challenge : 1;  // 0 is what a client sends before it has one
}

bool SV_ChallengeValid(NetAddress from, int challenge) {
    DrawKeyOnce();
    if (challenge == 0)
        return false;
    unsigned now = CurrentWindow();
    for (unsigned back = 0; back < WINDOWS_ACCEPTED; ++back) {
        int expected = ChallengeInWindow(from, now - back);
        if ((expected ? expected : 1) == challenge)
            return true;
    }
    return false;
}
