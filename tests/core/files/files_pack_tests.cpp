// [Files] Pack archives: MD4, CRC-16, the name hash, checksums, member reads and seeks, private
// readers and damaged archives.
#include "files_fixture.h"

#include "core/files/crc16.h"
#include "core/files/md4.h"
#include "core/files/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace files_test;

namespace {

std::string Hex(const unsigned char *d, int n) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = char(rng() & 0xff);
    return s;
}

// Text that deflates well but not trivially.
std::string Compressible(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    std::string s;
    while (s.size() < n) s += words[rng() % 6];
    s.resize(n);
    return s;
}

}  // namespace

TEST(Md4, Rfc1320TestSuite) {
    struct Case {
        const char *input;
        const char *digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const Case &c : cases) {
        unsigned char digest[MD4_DIGEST_SIZE];
        Md4_Digest(c.input, std::strlen(c.input), digest);
        EXPECT_EQ(Hex(digest, 16), c.digest) << '"' << c.input << '"';
        // Fed a byte at a time, the digest is the same.
        Md4Context ctx;
        Md4_Init(&ctx);
        for (const char *p = c.input; *p; ++p) Md4_Update(&ctx, p, 1);
        Md4_Final(&ctx, digest);
        EXPECT_EQ(Hex(digest, 16), c.digest) << "bytewise \"" << c.input << '"';
    }
}

TEST(Md4, BlockChecksumFoldsTheFourWords) {
    // MD4("") = 31d6cfe0 d16ae931 b73c59d7 e0c089c0; as little-endian words, XORed.
    uint32_t w[4] = {0xe0cfd631u, 0x31e96ad1u, 0xd7593cb7u, 0xc089c0e0u};
    EXPECT_EQ(uint32_t(Com_BlockChecksum("", 0)), w[0] ^ w[1] ^ w[2] ^ w[3]);
}

TEST(Crc16, CcittFalseCheckValue) {
    const unsigned char digits[] = "123456789";
    EXPECT_EQ(Crc16_Block(digits, 9), 0x29B1);
    EXPECT_EQ(Crc16_Block(digits, 0), 0xffff);
    unsigned short crc;
    Crc16_Start(&crc);
    EXPECT_EQ(crc, 0xffff);
    Crc16_Update(&crc, digits, 4);
    Crc16_Update(&crc, digits + 4, 5);
    EXPECT_EQ(crc, 0x29B1);
}

TEST(NameHash, CaseSlashesAndTheFirstDot) {
    EXPECT_EQ(GenerateNameHash("maps/M1.BSP"), GenerateNameHash("maps\\m1.bsp"));
    EXPECT_EQ(GenerateNameHash("textures/a.b.tga"), GenerateNameHash("textures/a.tga"));
    // "ab": 'a' * 119 + 'b' * 120 = 97 * 119 + 98 * 120 = 23303; & 1023 = 775.
    EXPECT_EQ(GenerateNameHash("ab"), 775);
    EXPECT_EQ(GenerateNameHash(""), 0);
    // Bytes above 127 count as negative; the sum is masked the same way.
    EXPECT_EQ(GenerateNameHash("\xff"), (-1 * 119) & 1023);
    for (const char *n : {"a", "maps/m1.bsp", "\x80\x80\x80"}) {
        int h = GenerateNameHash(n);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 1024);
    }
}

class PackTest : public FsTest {};

TEST_F(PackTest, ChecksumMatchesAnIndependentComputation) {
    std::vector<PackMember> members = {
        {"a.txt", "first", true}, {"empty.dat", "", false}, {"b/c.bin", RandomBytes(3000, 1), false},
        {"d.txt", Compressible(50000, 2), true}};
    MakePack("oxil", "pak0.pk3", members);
    PackArchive *pack = FS_LoadPackFile(GamePath("oxil", "pak0.pk3").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->memberCount, 4);
    EXPECT_EQ(pack->checksum, ReferencePackChecksum(members));

    // The same members in another order: the same set, another checksum.
    std::vector<PackMember> reordered = {members[3], members[2], members[1], members[0]};
    MakePack("oxil", "pak1.pk3", reordered);
    PackArchive *other = FS_LoadPackFile(GamePath("oxil", "pak1.pk3").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->checksum, ReferencePackChecksum(reordered));
    EXPECT_NE(other->checksum, pack->checksum);

    // Only empty members: the checksum of an empty block.
    MakePack("oxil", "pak2.pk3", {{"x", "", true}, {"y", "", false}});
    PackArchive *empty = FS_LoadPackFile(GamePath("oxil", "pak2.pk3").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->checksum, Com_BlockChecksum("", 0));

    FS_FreePackFile(pack);
    FS_FreePackFile(other);
    FS_FreePackFile(empty);
}

TEST_F(PackTest, StoredAndDeflatedMembersReadBack) {
    std::string big = Compressible(300000, 3), noise = RandomBytes(100000, 4);
    MakePack("oxil", "pak0.pk3",
             {{"stored.bin", noise, false}, {"deflated.txt", big, true}, {"Mixed/Case.TXT", "hello", true}});
    StartFs();
    EXPECT_EQ(ReadAll("stored.bin"), noise);
    EXPECT_EQ(ReadAll("deflated.txt"), big);
    // Member names are kept in lower case and looked up without case, '\\' as '/'.
    EXPECT_EQ(ReadAll("mixed/case.txt"), "hello");
    EXPECT_EQ(ReadAll("MIXED\\CASE.txt"), "hello");
    EXPECT_EQ(ReadAll("/mixed/case.txt"), "hello");
}

TEST_F(PackTest, PythonZipReadsLikeMinizip) {
    std::vector<PackMember> members = {{"maps/m1.bsp", RandomBytes(20000, 5), false},
                                       {"scripts/a.shader", Compressible(40000, 6), true},
                                       {"empty.cfg", "", true}};
    MakePack("oxil", "a.pk3", members);
    ASSERT_TRUE(WritePackWithPython(GamePath("oxil", "b.pk3"), members));
    PackArchive *a = FS_LoadPackFile(GamePath("oxil", "a.pk3").c_str());
    PackArchive *b = FS_LoadPackFile(GamePath("oxil", "b.pk3").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->checksum, b->checksum);
    EXPECT_EQ(b->checksum, ReferencePackChecksum(members));
    FS_FreePackFile(a);
    FS_FreePackFile(b);

    std::filesystem::remove(GamePath("oxil", "a.pk3"));
    StartFs();
    for (const PackMember &m : members) EXPECT_EQ(ReadAll(m.name.c_str()), m.data) << m.name;
}

TEST_F(PackTest, LaterDuplicateInOnePackWins) {
    MakePack("oxil", "pak0.pk3", {{"dup.txt", "first", true}, {"DUP.TXT", "second", true}});
    StartFs();
    EXPECT_EQ(ReadAll("dup.txt"), "second");
}

TEST_F(PackTest, MembersSharingAHashBucketAreAllFound) {
    // The hash stops at the first '.', so these names fall in one bucket; each must be found
    // whatever the order the chain holds them in.
    ASSERT_EQ(GenerateNameHash("textures/a.b.tga"), GenerateNameHash("textures/a.tga"));
    ASSERT_EQ(GenerateNameHash("textures/a.tga"), GenerateNameHash("textures/a.jpg"));
    MakePack("oxil", "pak0.pk3",
             {{"textures/a.b.tga", "first", true}, {"textures/a.tga", "second", true}, {"textures/a.jpg", "third", false}});
    StartFs();
    EXPECT_EQ(ReadAll("textures/a.b.tga"), "first");
    EXPECT_EQ(ReadAll("textures/a.tga"), "second");
    EXPECT_EQ(ReadAll("textures/a.jpg"), "third");
    EXPECT_EQ(ReadAll("textures/a.png"), "<missing>");
}

// A pack with more members than buckets: every lookup rule holds as the bucket walk gave it,
// case and '\\' folded, the later of two equal names first, and a ':' (which compares as '/'
// but hashes apart) finding nothing.
TEST_F(PackTest, LookupInALargePackKeepsTheBucketRules) {
    std::vector<PackMember> members;
    for (int i = 0; i < 3000; ++i) members.push_back({"m/n" + std::to_string(i) + ".dat", std::to_string(i), false});
    members.push_back({"dup/x.txt", "first", false});
    members.push_back({"DUP/X.TXT", "second", false});
    MakePack("oxil", "pak0.pk3", members);
    PackArchive *pack = FS_LoadPackFile(GamePath("oxil", "pak0.pk3").c_str());
    ASSERT_NE(pack, nullptr);
    auto found = [&](const char *name) {
        PackEntry *e = Pack_FindMember(pack, name, GenerateNameHash(name));
        return e ? std::string(e->name) + "#" + std::to_string(e - pack->entries) : std::string("<none>");
    };
    struct Case {
        const char *query;
        const char *member;  // name#position, or <none>
    } cases[] = {
        {"m/n0.dat", "m/n0.dat#0"},
        {"M/N2999.DAT", "m/n2999.dat#2999"},
        {"m\\n1234.dat", "m/n1234.dat#1234"},
        {"dup/x.txt", "dup/x.txt#3001"},
        {"m:n7.dat", "<none>"},
        {"m/n3000.dat", "<none>"},
        {"m/n7.da", "<none>"},
    };
    for (const Case &c : cases) EXPECT_EQ(found(c.query), c.member) << c.query;
    for (int i = 0; i < 3000; i += 7) {
        std::string name = "m/n" + std::to_string(i) + ".dat";
        EXPECT_EQ(found(name.c_str()), name + "#" + std::to_string(i));
    }
    FS_FreePackFile(pack);
}

TEST_F(PackTest, LongMemberNamesAreKeptWhole) {
    std::string stem(90, 'x');
    std::string a = stem + "/one.txt", b = stem + "/two.txt";
    MakePack("oxil", "pak0.pk3", {{a, "one", true}, {b, "two", true}});
    StartFs();
    EXPECT_EQ(ReadAll(a.c_str()), "one");
    EXPECT_EQ(ReadAll(b.c_str()), "two");
    EXPECT_EQ(ReadAll(stem.substr(0, 79).c_str()), "<missing>");
}

TEST_F(PackTest, SeekForwardOnlyWithinAMember) {
    std::string data = Compressible(100000, 7);
    MakePack("oxil", "pak0.pk3", {{"d.txt", data, true}, {"s.bin", data, false}});
    StartFs();
    for (const char *name : {"d.txt", "s.bin"}) {
        SCOPED_TRACE(name);
        FileHandle f = 0;
        ASSERT_EQ(FS_FOpenFileRead(name, &f, false, true), int(data.size()));
        char buf[16];
        ASSERT_EQ(FS_Read(buf, 10, f), 10);
        EXPECT_EQ(FS_Position(f), 10);
        EXPECT_EQ(FS_Seek(f, 0, ORIGIN_CURRENT), 0);   // to the current position: nothing read
        EXPECT_EQ(FS_Position(f), 10);
        EXPECT_EQ(FS_Seek(f, 70000, ORIGIN_SET), 0);   // more than two seek chunks
        EXPECT_EQ(FS_Position(f), 70000);
        ASSERT_EQ(FS_Read(buf, 5, f), 5);
        EXPECT_EQ(std::string(buf, 5), data.substr(70000, 5));
        EXPECT_EQ(FS_Seek(f, 100, ORIGIN_CURRENT), 0);
        EXPECT_EQ(FS_Position(f), 70105);
        EXPECT_EQ(FS_Seek(f, 10, ORIGIN_SET), -1);     // backwards
        EXPECT_EQ(FS_Position(f), 70105);
        // The end origin counts back from the member's size.
        EXPECT_EQ(FS_Seek(f, 4, ORIGIN_END), 0);
        EXPECT_EQ(FS_Position(f), int(data.size()) - 4);
        ASSERT_EQ(FS_Read(buf, 16, f), 4);
        EXPECT_EQ(std::string(buf, 4), data.substr(data.size() - 4));
        // A target past the end stops at the end.
        EXPECT_EQ(FS_Seek(f, -10, ORIGIN_END), 0);
        EXPECT_EQ(FS_Position(f), int(data.size()));
        FS_CloseHandle(f);
    }
}

TEST_F(PackTest, PrivateReadersDoNotDisturbSharedOnes) {
    std::string one = Compressible(200000, 8), two = Compressible(200000, 9);
    MakePack("oxil", "pak0.pk3", {{"one.txt", one, true}, {"two.txt", two, true}});
    StartFs();
    FileHandle shared = 0, priv = 0;
    ASSERT_GT(FS_FOpenFileRead("one.txt", &shared, false, true), 0);
    ASSERT_GT(FS_FOpenFileRead("two.txt", &priv, true, true), 0);
    std::string gotOne, gotTwo;
    std::vector<char> buf(7000);
    for (;;) {
        int a = FS_Read(buf.data(), int(buf.size()), shared);
        gotOne.append(buf.data(), size_t(std::max(a, 0)));
        int b = FS_Read(buf.data(), 3000, priv);
        gotTwo.append(buf.data(), size_t(std::max(b, 0)));
        if (a <= 0 && b <= 0) break;
    }
    EXPECT_EQ(gotOne, one);
    EXPECT_EQ(gotTwo, two);
    FS_CloseHandle(priv);
    // Closing the private handle leaves the shared reader's member open.
    EXPECT_EQ(FS_Seek(shared, 0, ORIGIN_CURRENT), 0);
    FS_CloseHandle(shared);
}

TEST_F(PackTest, SharedHandlesEachReadTheirOwnMember) {
    std::string one = Compressible(150000, 11), two = RandomBytes(90000, 12);
    MakePack("oxil", "pak0.pk3", {{"one.txt", one, true}, {"two.bin", two, false}});
    StartFs();
    FileHandle a = 0, b = 0;
    ASSERT_GT(FS_FOpenFileRead("one.txt", &a, false, true), 0);
    ASSERT_GT(FS_FOpenFileRead("two.bin", &b, false, true), 0);
    std::string gotOne, gotTwo;
    std::vector<char> buf(5000);
    int n = FS_Read(buf.data(), 5000, a);
    gotOne.append(buf.data(), size_t(n));
    n = FS_Read(buf.data(), 3000, b);
    gotTwo.append(buf.data(), size_t(n));
    EXPECT_EQ(FS_Seek(a, 1000, ORIGIN_CURRENT), 0);  // a's member made current again
    gotOne.append(one.substr(5000, 1000));
    EXPECT_EQ(FS_Position(a), 6000);
    EXPECT_EQ(FS_Position(b), 3000);
    // Closing a leaves b's member open on the shared reader.
    while ((n = FS_Read(buf.data(), int(buf.size()), a)) > 0) gotOne.append(buf.data(), size_t(n));
    FS_CloseHandle(a);
    while ((n = FS_Read(buf.data(), int(buf.size()), b)) > 0) gotTwo.append(buf.data(), size_t(n));
    FS_CloseHandle(b);
    EXPECT_EQ(gotOne, one);
    EXPECT_EQ(gotTwo, two);
}

TEST_F(PackTest, PrivateReopenOfAVanishedPackIsFatal) {
    MakePack("oxil", "gone.pk3", {{"m.txt", "member", true}});
    StartFs();
    std::filesystem::remove(GamePath("oxil", "gone.pk3"));
    FileHandle f = 0;
    try {
        FS_FOpenFileRead("m.txt", &f, true, true);
        ADD_FAILURE() << "no error";
    } catch (const FatalError &e) {
        EXPECT_NE(std::string(e.what()).find("Couldn't reopen " + GamePath("oxil", "gone.pk3")), std::string::npos)
            << e.what();
    }
    Com_ResetErrorState();
    // The shared reader still has the file open.
    EXPECT_EQ(ReadAll("m.txt"), "member");
}

TEST_F(PackTest, MembersTooLargeForTheEngineAreLeftOut) {
    MakePack("oxil", "pak0.pk3", {{"huge.bin", "small really", false}, {"ok.txt", "fine", true}});
    std::string bytes = tmp.Read("base/oxil/pak0.pk3");
    // The first central-directory record: its uncompressed size claims 2 GiB.
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    bytes[central + 24] = 0;
    bytes[central + 25] = 0;
    bytes[central + 26] = 0;
    bytes[central + 27] = char(0x80);
    tmp.Write("base/oxil/pak0.pk3", bytes);
    StartFs();
    EXPECT_EQ(ReadAll("huge.bin"), "<missing>");
    EXPECT_EQ(ReadAll("ok.txt"), "fine");
}

TEST_F(PackTest, EachPackKeepsOneOpenFile) {
    auto openFiles = [] {
        int n = 0;
        for (auto &e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 30; ++i) MakePack("oxil", "p" + std::to_string(i) + ".pk3", {{"f" + std::to_string(i), "x", true}});
    int before = openFiles();
    StartFs();
    EXPECT_EQ(openFiles() - before, 30);
    EXPECT_EQ(ReadAll("f0"), "x");
    StopFs();
    EXPECT_EQ(openFiles(), before);
}

TEST_F(PackTest, ZoneHooksServeTheInflater) {
    void *p = Zip_AllocHook(nullptr, 10, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(p)[999], 0);
    Zip_FreeHook(nullptr, p);
    EXPECT_EQ(Zip_AllocHook(nullptr, 0x10000, 0x10000), nullptr);  // too large for one block
}

TEST_F(PackTest, DamagedArchivesAreSkippedWithAWarning) {
    std::string data = Compressible(20000, 10);
    MakePack("oxil", "good.pk3", {{"good.txt", "fine", true}, {"data.txt", data, true}});
    std::string bytes = tmp.Read("base/oxil/good.pk3");
    // Garbage, a cut archive, and one whose member data were overwritten.
    tmp.Write("base/oxil/garbage.pk3", "this is not a zip file at all, not even close");
    tmp.Write("base/oxil/truncated.pk3", bytes.substr(0, bytes.size() / 2));
    // A member whose deflate data start with a reserved block type.
    MakePack("oxil", "z_other.pk3", {{"other.txt", data, true}});
    std::string other = tmp.Read("base/oxil/z_other.pk3");
    size_t nameLength = uint8_t(other[26]) | (uint8_t(other[27]) << 8);
    size_t extraLength = uint8_t(other[28]) | (uint8_t(other[29]) << 8);
    other[30 + nameLength + extraLength] = char(0xFF);
    tmp.Write("base/oxil/z_other.pk3", other);

    StartFs();
    std::string printed = TakePrinted();
    EXPECT_NE(printed.find("garbage.pk3"), std::string::npos) << printed;
    EXPECT_NE(printed.find("truncated.pk3"), std::string::npos) << printed;
    EXPECT_EQ(ReadAll("good.txt"), "fine");
    EXPECT_EQ(ReadAll("data.txt"), data);
    // The damaged member gives no contents rather than wrong ones.
    EXPECT_EQ(ReadAll("other.txt"), "<missing>");
}

// Members whose names no game path can have could never be opened: they are left out of the
// index and of listings, each named in a warning, and still count in the pack's checksum.
TEST_F(PackTest, MembersNoNameCanReachAreLeftOutAndNamed) {
    const std::vector<PackMember> members = {{"scripts/a..b.shader", "x {}", true},
                                             {"scripts/a::b.shader", "y {}", true},
                                             {std::string("scripts/a\x01" "b.shader"), "z {}", true},
                                             {"scripts/ok.shader", "ok {}", true}};
    MakePack("oxil", "pak0.pk3", members);
    StartFs();
    const std::string printed = TakePrinted();
    for (const char *shown : {"scripts/a..b.shader", "scripts/a::b.shader", "scripts/a\\x01b.shader"})
        EXPECT_NE(printed.find(std::string("member \"") + shown + "\" has a name no file can be opened by"),
                  std::string::npos)
            << shown << "\n" << printed;
    int count = 0;
    char **list = FS_GatherFiles("scripts", ".shader", &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], "ok.shader");
    FS_ReleaseFileList(list);
    EXPECT_EQ(ReadAll("scripts/ok.shader"), "ok {}");
    StopFs();
    PackArchive *pack = FS_LoadPackFile(GamePath("oxil", "pak0.pk3").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->checksum, ReferencePackChecksum(members));
    FS_FreePackFile(pack);
}

// Opening a FIFO for reading waits for a writer: one named like a pack must not hold start-up.
// A watchdog opens it for writing when start-up has not come back in time, so that a fault ends
// the test instead of hanging it.
TEST_F(PackTest, AFifoNamedLikeAPackIsPassedOver) {
    MakePack("oxil", "pak0.pk3", {{"m.txt", "member", true}});
    const std::string fifo = GamePath("oxil", "zz.pk3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::mutex lock;
    std::condition_variable done;
    bool started = false, blocked = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (done.wait_for(held, std::chrono::seconds(20), [&] { return started; })) return;
        blocked = true;
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) close(fd);
    });
    StartFs();
    {
        std::lock_guard<std::mutex> held(lock);
        started = true;
    }
    done.notify_all();
    watchdog.join();
    EXPECT_FALSE(blocked) << "start-up waited on the FIFO";
    EXPECT_NE(TakePrinted().find(fifo + " is not a regular file, skipped"), std::string::npos);
    EXPECT_EQ(ReadAll("m.txt"), "member");
}
