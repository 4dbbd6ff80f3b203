// Pack archives: .pk3 (zip) files opened on the search path, their members indexed in a
// 1024-bucket name hash and in a member index sized to the pack, their 32-bit checksum, and
// member readers.
//
// The zip directory is read with minizip; member data are read by the engine's own reader with
// zlib's raw inflate, so that the read buffer and the inflate state come from the zone
// (Zip_AllocHook / Zip_FreeHook) and a handle can own a private reader of its own.
#pragma once

#include "core/text/shared.h"

#include <cstdint>
#include <cstdio>

constexpr int PACK_HASH_SIZE = 1024;
constexpr int PACK_READ_BUFFER = 65536;      // compressed bytes read at a time per open member
constexpr int PACK_SEEK_CHUNK = 32000;       // a forward seek reads and discards this much at a time

struct PackArchive;

// One member, in central-directory order.
struct PackEntry {
    const char *name;        // lower case and whole (long names are never cut)
    int length;              // uncompressed size
    uint64_t dirPos;         // minizip's place of the member in the central directory
    uint64_t dirIndex;       // and its number there
    uint64_t compressedSize;
    int64_t dataOffset;      // file offset of the member's data; -1 until first opened
    uint32_t crc;
    int method;              // 0 stored, 8 deflated; anything else cannot be opened
    bool encrypted;
    PackEntry *next;         // bucket chain, later members first
    PackEntry *indexNext;    // member index chain, later members first
    int nameHash;            // GenerateNameHash of the name: the bucket it is chained in
};

// A reader of one pack file: the file and at most one open member.
struct ZipReader;

struct PackArchive {
    char filename[MAX_OSPATH];   // OS path of the .pk3
    void *directory;             // minizip handle (unzFile) of the central directory
    void *directoryStream;       // minizip's view of the pack file (shares the reader's descriptor)
    ZipReader *reader;           // the shared reader
    int readerOwner;             // the handle whose member the shared reader holds (0: none)
    int checksum;                // pack checksum, little-endian
    int memberCount;
    int64_t fileSize;
    PackEntry *hash[PACK_HASH_SIZE];
    // The member index: whole names (case and separators folded as names compare), in a power
    // of two of chains at least as many as the members, so that a lookup stays short however
    // large the pack.
    PackEntry **index;
    uint32_t indexMask;
    PackEntry *entries;          // memberCount entries in one block
    char *names;                 // every member name, one block
};

// The shared name hash: characters up to the first '.', lower-cased, '\\' as '/', summed as
// signed 8-bit values times (position + 119), low 10 bits.
int GenerateNameHash(const char *name);

// Opens and indexes a pack; null when it cannot be read (a corrupt archive prints a warning).
PackArchive *FS_LoadPackFile(const char *osPath);
void FS_FreePackFile(PackArchive *pack);
// The entry whose name is the same file name, or null; hash is GenerateNameHash(name).
PackEntry *Pack_FindMember(PackArchive *pack, const char *name, int hash);
// The key of the member index for a name: a lookup in many packs works it out once and passes
// it to Pack_FindMemberKeyed.
uint32_t Pack_IndexKey(const char *name);
PackEntry *Pack_FindMemberKeyed(PackArchive *pack, const char *name, int hash, uint32_t indexKey);

// Member access on a reader (shared or private).
bool Zip_OpenMember(ZipReader *reader, PackArchive *pack, PackEntry *entry);
int Zip_ReadMember(ZipReader *reader, void *buffer, int length);
int Zip_TellMember(const ZipReader *reader);
void Zip_CloseMember(ZipReader *reader);
// Closes a reader made by Zip_ReopenPrivate (the member first, when one is open).
void Zip_CloseReader(ZipReader *reader);

// A copy of the pack's reader on a new stream of the same file, with no member open; null when
// the file cannot be opened again.
ZipReader *Zip_ReopenPrivate(const char *packPath, const ZipReader *reader);
bool Zip_MemberIsOpen(const ZipReader *reader);
// Forward seek in the open member with C origins (SEEK_SET, SEEK_CUR, SEEK_END: size - offset).
// -1 for a target before the current position; 0 otherwise.
int Zip_SeekMember(ZipReader *reader, int offset, int origin);

// zlib allocation routed to the zone.
void *Zip_AllocHook(void *opaque, unsigned items, unsigned size);
void Zip_FreeHook(void *opaque, void *ptr);
