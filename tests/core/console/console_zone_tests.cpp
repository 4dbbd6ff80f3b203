// Zone memory: block sizes, guard words, pool lists, the failure messages and meminfo.
#include "core/console/console_testing.h"
#include "support/console_test_helpers.h"

#include <climits>
#include <string>

using namespace console_test;

namespace {

// These tests allocate and free blocks, then check sizes, per-pool counts and failure messages.
// The zone outlives a single test, so the fixture empties the sound, botlib and static pools
// before and after each one, which lets tests expect exact counts there. Other pools may already
// hold blocks, so tests compare them with a count taken just before. After a fatal error, a test
// calls Com_ResetErrorState before provoking another, or the next would meet leftover error state.
class ZoneTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        Z_FreeTagBlocks(ZONE_SOUND);
        Z_FreeTagBlocks(ZONE_BOTLIB);
        Z_FreeTagBlocks(ZONE_STATIC);
    }
    void TearDown() override {
        Z_FreeTagBlocks(ZONE_SOUND);
        Z_FreeTagBlocks(ZONE_BOTLIB);
        Z_FreeTagBlocks(ZONE_STATIC);
        ConsoleTest::TearDown();
    }
    // Takes a plain function pointer, so the lambdas passed in cannot capture; values they need go
    // through static variables. The fallback text makes a missing error readable in the failed
    // comparison.
    static std::string FatalText(void (*f)()) {
        try {
            f();
        } catch (const FatalError &e) {
            return e.what();
        }
        return "(no fatal error)";
    }
};

TEST_F(ZoneTest, BlockSizesRoundTheRequestUpToFourAndAddHeaderAndTrailer) {
    // The header holds four fields at the platform's sizes; the rounding rule around it holds.
    const int header = Z_BlockSize(4) - 4 - 4;
    EXPECT_GE(header, 16);
    EXPECT_EQ(header % 4, 0);
    struct Case {
        int request, rounded;
    };
    const Case cases[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {1000, 1000}, {1001, 1004}};
    for (const Case &c : cases) {
        EXPECT_EQ(Z_BlockSize(c.request), header + c.rounded + 4) << c.request;
        void *p = Z_TagMalloc(c.request, ZONE_SOUND);
        EXPECT_EQ(Z_BlockSizeOf(p), Z_BlockSize(c.request));
        // Blocks are aligned to 8 although sizes are rounded only to 4.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        Z_Free(p);
    }
}

TEST_F(ZoneTest, NewBlocksGoToTheEndOfTheirPoolAndFreeUnlinksThem) {
    void *a = Z_TagMalloc(10, ZONE_SOUND);
    void *b = Z_TagMalloc(10, ZONE_SOUND);
    void *c = Z_TagMalloc(10, ZONE_BOTLIB);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_SOUND), 2);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_BOTLIB), 1);
    Z_Free(a);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_SOUND), 1);
    // This releases b, so b must not be freed again. The botlib block is untouched and still has
    // to be freed by hand.
    Z_FreeTagBlocks(ZONE_SOUND);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_SOUND), 0);
    Z_FreeTagBlocks(ZONE_SOUND);  // an empty pool
    EXPECT_EQ(Z_PoolBlockCount(ZONE_BOTLIB), 1);
    Z_Free(c);
    (void)b;
}

TEST_F(ZoneTest, ZeroAndNegativeRequestsGiveNullWithADeveloperMessage) {
    // The refusal is reported by a developer print, which stays silent without this variable.
    Cvar_Get("developer", "1", 0);
    TakePrinted();
    EXPECT_EQ(Z_TagMalloc(0, ZONE_SOUND), nullptr);
    EXPECT_EQ(Z_TagMalloc(-5, ZONE_BOTLIB), nullptr);
    EXPECT_EQ(TakePrinted(), "Z_TagMalloc: Negative or zero size 0 tag 9\nZ_TagMalloc: Negative or zero size -5 tag 2\n");
}

TEST_F(ZoneTest, FailuresAreFatalWithThePoolsMessages) {
    EXPECT_EQ(FatalText([] { Z_TagMalloc(8, ZONE_NONE); }), "Z_TagMalloc: tried to use a 0 tag");
    Com_ResetErrorState();
    // Requests whose block size would not fit an int are refused, not wrapped into a small block.
    for (int size : {INT_MAX, INT_MAX - 20, INT_MAX - Z_BlockSize(1) + 8}) {
        static int request;
        request = size;
        std::string text = FatalText([] { Z_TagMalloc(request, ZONE_SOUND); });
        EXPECT_EQ(text.rfind("Z_TagMalloc: failed on allocation of ", 0), 0u) << size << ": " << text;
        Com_ResetErrorState();
    }
}

TEST_F(ZoneTest, FreeingNullIsADropError) {
    try {
        Z_Free(nullptr);
        FAIL();
    } catch (const AbortFrame &e) {
        EXPECT_EQ(e.severity(), SEVERITY_DROP);
    }
    EXPECT_NE(TakePrinted().find("ERROR: Z_Free: NULL pointer\n"), std::string::npos);
}

TEST_F(ZoneTest, AWritePastTheEndIsCaughtByCheckHeapAndByFree) {
    static char *p;
    // A request of 4 is not rounded up, so the trailer starts right at p[4]. With a smaller
    // request the byte after the data would be padding.
    p = static_cast<char *>(Z_TagMalloc(4, ZONE_SOUND));
    char saved = p[4];
    p[4] = 'X';  // the first byte of the trailer
    EXPECT_EQ(FatalText([] { Z_CheckHeap(); }), "Z_CheckHeap: memory block wrote past end");
    Com_ResetErrorState();
    EXPECT_EQ(FatalText([] { Z_Free(p); }), "Z_Free: memory block wrote past end");
    Com_ResetErrorState();
    // Neither failed check released the block. Restoring the byte makes the heap valid again, so
    // that the block can be freed here and does not fail the pool clean-up in TearDown.
    p[4] = saved;
    Z_CheckHeap();
    Z_Free(p);
}

TEST_F(ZoneTest, FreeingAPointerWithoutHeaderIsFatal) {
    alignas(16) static char notABlock[128] = {};
    // Pointing into the middle of the array keeps the header lookup, which reads before the
    // pointer, inside memory the test owns.
    EXPECT_EQ(FatalText([] { Z_Free(notABlock + 64); }), "Z_Free: freed a pointer without ZONEID");
}

TEST_F(ZoneTest, ZeroedStaticAndTemporaryAllocations) {
    auto *z = static_cast<unsigned char *>(Z_AllocZeroed(33));
    auto *s = static_cast<unsigned char *>(Z_AllocStatic(17));
    for (int i = 0; i < 33; i++) ASSERT_EQ(z[i], 0);
    for (int i = 0; i < 17; i++) ASSERT_EQ(s[i], 0);
    // The result is not kept because Z_FreeStatic releases the whole pool, this block and s
    // together.
    Z_AllocStatic(5);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_STATIC), 2);
    Z_FreeStatic();
    EXPECT_EQ(Z_PoolBlockCount(ZONE_STATIC), 0);
    int temps = Z_PoolBlockCount(ZONE_TEMP);
    void *t = Z_AllocTemp(10);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_TEMP), temps + 1);
    Z_Free(t);
    Z_Free(z);
    int strings = Z_PoolBlockCount(ZONE_STRINGS);
    // The copy takes a block of its own from the strings pool, and the caller has to free it.
    char *copy = Com_DupString("text");
    EXPECT_STREQ(copy, "text");
    EXPECT_EQ(Z_PoolBlockCount(ZONE_STRINGS), strings + 1);
    Z_Free(copy);
    Com_TouchMemory();
}

TEST_F(ZoneTest, MeminfoPrintsTwelvePoolsAndTheTotal) {
    Z_Startup();  // registers meminfo
    void *a = Z_TagMalloc(2000, ZONE_SOUND);
    void *b = Z_TagMalloc(10, ZONE_SOUND);
    TakePrinted();
    Run("meminfo\n");
    std::string text = TakePrinted();
    EXPECT_EQ(text.rfind("-------------------------------------------\n", 0), 0u);
    // The sizes are added before dividing, as whole kilobytes taken per block would lose the small
    // one entirely.
    int kb = (Z_BlockSize(2000) + Z_BlockSize(10)) / 1024;
    EXPECT_NE(text.find(std::to_string(kb) + " Kbytes in 2 blocks in sound memory pool.\n"), std::string::npos) << text;
    size_t lines = 0;
    // Counts pools by the ending of their lines. The total line ends in "pools" without a full
    // stop, so it does not match.
    for (size_t at = text.find(" memory pool.\n"); at != std::string::npos; at = text.find(" memory pool.\n", at + 1)) lines++;
    EXPECT_EQ(lines, 12u);
    EXPECT_NE(text.find("megabytes in "), std::string::npos);
    EXPECT_NE(text.find(" blocks in all memory pools\n"), std::string::npos);
    EXPECT_EQ(text.find("block: "), std::string::npos);
    Run("meminfo all\n");
    // Single blocks are listed only with "all", with their full size including header and trailer.
    text = TakePrinted();
    EXPECT_NE(text.find("size: " + std::to_string(Z_BlockSize(2000))), std::string::npos);
    Z_Free(a);
    Z_Free(b);
}

}  // namespace
