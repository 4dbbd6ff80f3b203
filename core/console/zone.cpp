// Zone memory: tagged pools of guarded blocks taken from the C heap, one circular list per pool.
#include "core/console/zone.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/console_testing.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/text/msec_clock.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ZONEID = 0xFACC2;
constexpr int ZONE_TRAILER_SIZE = 4;

// The header in front of every block's user bytes. The fields and their order are the pool's
// layout; their sizes are the platform's, so on a 64-bit build the links are 8 bytes each and the
// header is larger than the 16 bytes a 32-bit build has.
struct ZoneBlock {
    int size;  // the whole block: header, user bytes, rounding and trailer
    ZoneBlock *prev;
    ZoneBlock *next;
    int id;
};

constexpr int ZONE_HEADER_SIZE = static_cast<int>(sizeof(ZoneBlock));
// The largest request whose block size still fits an int.
constexpr int ZONE_MAX_REQUEST = INT_MAX - ZONE_HEADER_SIZE - ZONE_TRAILER_SIZE - 3;

const char *const kPoolNames[ZONE_TAG_COUNT] = {
    "",
    "general memory pool.\n",
    "botlib memory pool.\n",
    "renderer memory pool.\n",
    "game memory pool.\n",
    "cgame memory pool.\n",
    "client memory pool.\n",
    "tiki memory pool.\n",
    "strings and commands memory pool.\n",
    "sound memory pool.\n",
    "static memory pool.\n",
    "static renderer memory pool.\n",
    "temporary memory pool.\n",
};

// List heads: sentinels whose prev and next point at themselves when the pool is empty. A head
// with null links has not been set up yet (the zone may be used before Z_Startup).
ZoneBlock pools[ZONE_TAG_COUNT];

ZoneBlock *Head(int tag) {
    ZoneBlock *head = &pools[tag];
    if (head->next == nullptr) {
        head->next = head->prev = head;
    }
    return head;
}

int TrailerOf(const ZoneBlock *block) {
    int trailer;
    std::memcpy(&trailer, reinterpret_cast<const char *>(block) + block->size - ZONE_TRAILER_SIZE, sizeof(trailer));
    return trailer;
}

ZoneBlock *BlockOf(void *ptr) {
    return reinterpret_cast<ZoneBlock *>(static_cast<char *>(ptr) - ZONE_HEADER_SIZE);
}

void Meminfo_f() {
    bool listBlocks = Cmd_ArgCount() > 1;
    long long allBytes = 0;
    int allBlocks = 0;
    Com_Print("-------------------------------------------\n");
    for (int tag = 1; tag < ZONE_TAG_COUNT; tag++) {
        ZoneBlock *head = Head(tag);
        long long bytes = 0;
        int blocks = 0;
        for (ZoneBlock *b = head->next; b != head; b = b->next) {
            if (listBlocks) {
                Com_Print("block: %p size: %i", static_cast<void *>(b + 1), b->size);
            }
            bytes += b->size;
            blocks++;
        }
        Com_Print("%i Kbytes in %i blocks in ", static_cast<int>(bytes / 1024), blocks);
        Com_Print("%s", kPoolNames[tag]);
        allBytes += bytes;
        allBlocks += blocks;
    }
    Com_Print("\n%.2f megabytes in %i blocks in all memory pools\n", static_cast<double>(allBytes) / (1024.0 * 1024.0),
              allBlocks);
}

}  // namespace

int Z_BlockSize(int size) { return (size + ZONE_HEADER_SIZE + ZONE_TRAILER_SIZE + 3) & ~3; }

void *Z_TagMalloc(int size, ZoneTag tag) {
    if (size <= 0) {
        Com_DevPrint("Z_TagMalloc: Negative or zero size %i tag %i\n", size, static_cast<int>(tag));
        return nullptr;
    }
    if (tag == ZONE_NONE) {
        Com_RaiseError(SEVERITY_FATAL, "Z_TagMalloc: tried to use a 0 tag");
    }
    if (static_cast<int>(tag) < 0 || static_cast<int>(tag) >= ZONE_TAG_COUNT) {
        Com_RaiseError(SEVERITY_FATAL, "Z_TagMalloc: bad tag %i", static_cast<int>(tag));
    }
    // A request so large that the block size would not fit an int fails like a refused allocation
    // instead of wrapping into a small block.
    if (size > ZONE_MAX_REQUEST) {
        Com_RaiseError(SEVERITY_FATAL, "Z_TagMalloc: failed on allocation of %i bytes", size);
    }
    int blockSize = Z_BlockSize(size);
    auto *block = static_cast<ZoneBlock *>(std::malloc(static_cast<size_t>(blockSize)));
    if (block == nullptr) {
        Com_RaiseError(SEVERITY_FATAL, "Z_TagMalloc: failed on allocation of %i bytes", blockSize);
    }
    block->size = blockSize;
    block->id = ZONEID;
    ZoneBlock *head = Head(tag);
    block->next = head;
    block->prev = head->prev;
    head->prev->next = block;
    head->prev = block;
    std::memcpy(reinterpret_cast<char *>(block) + blockSize - ZONE_TRAILER_SIZE, &ZONEID, sizeof(ZONEID));
    return block + 1;
}

void Z_Free(void *ptr) {
    if (ptr == nullptr) {
        Com_RaiseError(SEVERITY_DROP, "Z_Free: NULL pointer");
    }
    ZoneBlock *block = BlockOf(ptr);
    if (block->id != ZONEID) {
        Com_RaiseError(SEVERITY_FATAL, "Z_Free: freed a pointer without ZONEID");
    }
    // The trailer and both neighbours are usually cold; start the three loads together.
    __builtin_prefetch(reinterpret_cast<char *>(block) + block->size - ZONE_TRAILER_SIZE);
    __builtin_prefetch(block->prev, 1);
    __builtin_prefetch(block->next, 1);
    if (TrailerOf(block) != ZONEID) {
        Com_RaiseError(SEVERITY_FATAL, "Z_Free: memory block wrote past end");
    }
    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->id = 0;  // a second free of the same pointer is caught as a block without ZONEID
    std::free(block);
}

void Z_FreeTagBlocks(ZoneTag tag) {
    ZoneBlock *head = Head(tag);
    while (head->next != head) {
        Z_Free(head->next + 1);
    }
    head->next = head->prev = head;
}

void Z_CheckHeap() {
    for (int tag = 0; tag < ZONE_TAG_COUNT; tag++) {
        ZoneBlock *head = Head(tag);
        for (ZoneBlock *b = head->next; b != head; b = b->next) {
            if (TrailerOf(b) != ZONEID) {
                Com_RaiseError(SEVERITY_FATAL, "Z_CheckHeap: memory block wrote past end");
            }
        }
    }
}

void *Z_AllocZeroed(int size) {
    void *p = Z_TagMalloc(size, ZONE_GENERAL);
    if (p) {
        std::memset(p, 0, static_cast<size_t>(size));
    }
    return p;
}

void *Z_AllocStatic(int size) {
    void *p = Z_TagMalloc(size, ZONE_STATIC);
    if (p) {
        std::memset(p, 0, static_cast<size_t>(size));
    }
    return p;
}

void Z_FreeStatic() { Z_FreeTagBlocks(ZONE_STATIC); }

void *Z_AllocTemp(int size) { return Z_TagMalloc(size, ZONE_TEMP); }

char *Com_DupString(const char *text) {
    if (text == nullptr) {
        text = "";
    }
    size_t len = std::strlen(text);
    if (len >= static_cast<size_t>(ZONE_MAX_REQUEST)) {
        Com_RaiseError(SEVERITY_FATAL, "Z_TagMalloc: failed on allocation of %i bytes", INT_MAX);
    }
    auto *copy = static_cast<char *>(Z_TagMalloc(static_cast<int>(len) + 1, ZONE_STRINGS));
    std::memcpy(copy, text, len + 1);
    return copy;
}

void Com_TouchMemory() {
    // Reads one word in every 64 bytes of every block, so that pages swapped out during a load
    // come back before play starts.
    const int started = sysSeam.ClockMsec();
    unsigned sum = 0;
    long long bytesTouched = 0;
    for (int tag = 0; tag < ZONE_TAG_COUNT; tag++) {
        ZoneBlock *head = Head(tag);
        for (ZoneBlock *b = head->next; b != head; b = b->next) {
            const volatile unsigned char *bytes = reinterpret_cast<const unsigned char *>(b);
            for (int i = 0; i < b->size; i += 64) {
                sum += bytes[i];
            }
            bytesTouched += b->size;
        }
    }
    static volatile unsigned sink;
    sink = sink + sum;
    const ConsoleVar *developer = Cvar_Lookup("developer");
    if (developer && developer->integer == 2)
        Com_DevPrint("Com_TouchMemory: %i kbytes %i msec\n", static_cast<int>(bytesTouched / 1024),
                     static_cast<int>(Msec_Since(sysSeam.ClockMsec(), started)));
}

void Z_Startup() {
    // The lists start empty. Blocks taken before start-up (none in a normal start) stay linked:
    // cutting them loose would corrupt the list at their owner's next free.
    for (int tag = 0; tag < ZONE_TAG_COUNT; tag++) {
        Head(tag);
    }
    Cmd_AddCommand("meminfo", Meminfo_f);
}

void Z_Shutdown() {
    Z_CheckHeap();
    for (int tag = 0; tag < ZONE_TAG_COUNT; tag++) {
        Z_FreeTagBlocks(static_cast<ZoneTag>(tag));
    }
}

int Z_PoolBlockCount(ZoneTag tag) {
    int n = 0;
    ZoneBlock *head = Head(tag);
    for (ZoneBlock *b = head->next; b != head; b = b->next) {
        n++;
    }
    return n;
}

int Z_BlockSizeOf(const void *ptr) { return BlockOf(const_cast<void *>(ptr))->size; }
