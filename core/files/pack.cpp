// Opening and indexing .pk3 packs, the pack checksum, and reading members through readers whose
// buffers and inflate state live in the zone.
#include "core/files/pack.h"

#include "core/console/common.h"
#include "core/files/files.h"
#include "core/files/fs_local.h"
#include "core/files/md4.h"
#include "core/text/name_hash.h"
#include "core/console/zone.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kZipStored = 0;
constexpr int kZipDeflated = Z_DEFLATED;
constexpr int kMinCentralEntry = 46;         // bytes of a central-directory record without its name
constexpr int kUnreachableWarnings = 8;      // members named one by one when left out for their names

// minizip reads the central directory through these, on the descriptor the pack's reader
// uses, so that a pack costs one open file.
// minizip reads the directory a few bytes at a time, so reads are served from a window.
constexpr int kDirectoryWindow = 16384;

struct DirectoryStream {
    int fd;
    int64_t pos;
    int64_t size;
    bool error;
    int64_t windowStart;
    int windowLength;
    unsigned char window[kDirectoryWindow];
};

voidpf ZCALLBACK StreamOpen(voidpf opaque, const void *, int) { return opaque; }

uLong ZCALLBACK StreamRead(voidpf, voidpf stream, void *buf, uLong size) {
    auto *s = static_cast<DirectoryStream *>(stream);
    auto *out = static_cast<unsigned char *>(buf);
    uLong done = 0;
    while (done < size) {
        if (s->pos >= s->windowStart && s->pos < s->windowStart + s->windowLength) {
            int64_t at = s->pos - s->windowStart;
            uLong take = uLong(std::min<int64_t>(s->windowLength - at, int64_t(size - done)));
            std::memcpy(out + done, s->window + at, take);
            done += take;
            s->pos += int64_t(take);
            continue;
        }
        if (size - done >= uLong(kDirectoryWindow)) {  // large reads bypass the window
            ssize_t got = pread(s->fd, out + done, size_t(size - done), s->pos);
            if (got < 0) s->error = true;
            if (got <= 0) break;
            done += uLong(got);
            s->pos += got;
            continue;
        }
        // The search for the end record walks backwards: then the window reaches back too.
        int64_t start = s->pos;
        if (s->windowLength > 0 && s->pos < s->windowStart) start = std::max<int64_t>(0, s->pos + int64_t(size - done) - kDirectoryWindow);
        ssize_t got = pread(s->fd, s->window, sizeof(s->window), start);
        if (got < 0) s->error = true;
        if (got <= 0 || start + got <= s->pos) break;
        s->windowStart = start;
        s->windowLength = int(got);
    }
    return done;
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf stream) { return ZPOS64_T(static_cast<DirectoryStream *>(stream)->pos); }

long ZCALLBACK StreamSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto *s = static_cast<DirectoryStream *>(stream);
    int64_t base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
        default: return -1;
    }
    if (offset > uint64_t(INT64_MAX - base)) return -1;
    s->pos = base + int64_t(offset);
    return 0;
}

int ZCALLBACK StreamClose(voidpf, voidpf) { return 0; }  // the reader owns the descriptor

int ZCALLBACK StreamError(voidpf, voidpf stream) { return static_cast<DirectoryStream *>(stream)->error ? 1 : 0; }

}  // namespace

struct ZipReader {
    int fd;                       // the pack file, read with explicit offsets
    PackEntry *member;            // the open member, or null
    z_stream stream;
    bool inflating;               // stream holds an inflate state
    unsigned char *buffer;        // compressed bytes, zone block of bufferSize
    int bufferSize;
    uint64_t inLeft;              // compressed bytes of the member not yet read from the file
    int64_t filePos;              // next file offset to read
    int position;                 // uncompressed bytes delivered so far
    bool failed;                  // damaged data: further reads give nothing
};

void *Zip_AllocHook(void *, unsigned items, unsigned size) {
    uint64_t total = uint64_t(items) * size;
    if (total == 0 || total > uint64_t(INT_MAX - 64)) return nullptr;
    return Z_AllocZeroed(int(total));
}

void Zip_FreeHook(void *, void *ptr) {
    if (ptr) Z_Free(ptr);
}

namespace {

// A hash of the whole name under the equality of FS_SameFileName: letters folded to one case,
// '\\' and ':' taken as '/'.
uint32_t WholeNameHash(const char *name) {
    uint32_t hash = 2166136261u;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c) {
        unsigned char folded = *c;
        if (folded >= 'A' && folded <= 'Z') folded = static_cast<unsigned char>(folded - 'A' + 'a');
        if (folded == '\\' || folded == ':') folded = '/';
        hash = (hash ^ folded) * 16777619u;
    }
    return hash;
}

}  // namespace

int GenerateNameHash(const char *name) { return int(uint64_t(Com_NameHashToDot(name)) & (PACK_HASH_SIZE - 1)); }

namespace {

ZipReader *NewReader(int fd) {
    auto *reader = static_cast<ZipReader *>(Z_AllocZeroed(sizeof(ZipReader)));
    reader->fd = fd;
    return reader;
}

// Where the member's data start, found once through minizip's check of the local header.
bool FindDataOffset(PackArchive *pack, PackEntry *entry) {
    if (entry->dataOffset >= 0) return true;
    unzFile uz = pack->directory;
    unz64_file_pos pos{entry->dirPos, entry->dirIndex};
    if (unzGoToFilePos64(uz, &pos) != UNZ_OK) return false;
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(uz, &method, &level, 1) != UNZ_OK) return false;
    ZPOS64_T offset = unzGetCurrentFileZStreamPos64(uz);
    unzCloseCurrentFile(uz);
    if (offset == 0 || offset > uint64_t(pack->fileSize) || entry->compressedSize > uint64_t(pack->fileSize) - offset)
        return false;
    entry->dataOffset = int64_t(offset);
    return true;
}

// Names the member with its control characters written as \xNN, so the warning stays one line.
void WarnUnreachableMember(const char *osPath, const char *name) {
    std::string shown;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c && shown.size() < 200; ++c) {
        if (*c < 32 || *c == 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", *c);
            shown += escaped;
        } else {
            shown += char(*c);
        }
    }
    Com_Print("WARNING: %s: member \"%s\" has a name no file can be opened by; left out\n", osPath, shown.c_str());
}

}  // namespace

PackArchive *FS_LoadPackFile(const char *osPath) {
    if (!osPath || std::strlen(osPath) >= sizeof(PackArchive::filename)) return nullptr;
    // Opened without blocking: opening a FIFO named like a pack would wait for a writer for
    // ever. Only a regular file is a pack.
    struct stat st {};
    int fd = FS_OpenRegularDescriptor(osPath, O_RDONLY, true, &st);
    if (fd < 0) return nullptr;
    auto *stream = static_cast<DirectoryStream *>(Z_AllocZeroed(sizeof(DirectoryStream)));
    stream->fd = fd;
    stream->size = st.st_size;
    zlib_filefunc64_def io = {StreamOpen, StreamRead, StreamWrite, StreamTell, StreamSeek, StreamClose, StreamError, stream};
    unzFile uz = unzOpen2_64(osPath, &io);
    unz_global_info64 global{};
    if (!uz || unzGetGlobalInfo64(uz, &global) != UNZ_OK || global.number_entry > uint64_t(st.st_size) / kMinCentralEntry) {
        Com_Print("WARNING: %s is not a valid pack file, skipped\n", osPath);
        if (uz) unzClose(uz);
        Z_Free(stream);
        close(fd);
        return nullptr;
    }

    int count = int(global.number_entry);
    std::vector<PackEntry> entries;
    std::vector<uint32_t> crcs;
    std::string names;
    std::vector<size_t> nameStart;
    entries.reserve(count);
    crcs.reserve(count);
    std::vector<char> nameBuf(65536 + 1);
    bool damaged = false;
    int unreachable = 0;  // members left out for their names

    int status = count > 0 ? unzGoToFirstFile(uz) : UNZ_OK;
    for (int i = 0; i < count; ++i) {
        if (status != UNZ_OK) {
            damaged = true;
            break;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(uz, &info, nameBuf.data(), uLong(nameBuf.size() - 1), nullptr, 0, nullptr, 0) != UNZ_OK) {
            damaged = true;
            break;
        }
        unz64_file_pos pos{};
        unzGetFilePos64(uz, &pos);
        nameBuf[std::min<size_t>(info.size_filename, nameBuf.size() - 1)] = '\0';
        if (info.uncompressed_size > 0) crcs.push_back(uint32_t(info.crc));  // little-endian host
        // A name no game path can have (".." or "::" in it, a control character) could never be
        // opened; listed, it would be offered to callers that then fail to read it. It counts in
        // the checksum all the same.
        const bool reachable = FS_ValidGamePath(nameBuf.data());
        if (!reachable && ++unreachable <= kUnreachableWarnings) WarnUnreachableMember(osPath, nameBuf.data());
        if (reachable && info.uncompressed_size < uint64_t(INT_MAX)) {
            PackEntry e{};
            e.length = int(info.uncompressed_size);
            e.dirPos = pos.pos_in_zip_directory;
            e.dirIndex = pos.num_of_file;
            e.compressedSize = info.compressed_size;
            e.dataOffset = -1;
            e.crc = uint32_t(info.crc);
            e.method = int(info.compression_method);
            e.encrypted = (info.flag & 1) != 0;
            nameStart.push_back(names.size());
            for (const char *c = nameBuf.data(); *c; ++c)
                names.push_back((*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c);
            names.push_back('\0');
            entries.push_back(e);
        }
        status = unzGoToNextFile(uz);
    }
    if (unreachable > kUnreachableWarnings)
        Com_Print("WARNING: %s: %d more members with such names left out\n", osPath, unreachable - kUnreachableWarnings);
    if (damaged)
        Com_Print("WARNING: %s has a damaged directory; %d of %d members read\n", osPath, int(entries.size()), count);

    auto *pack = static_cast<PackArchive *>(Z_AllocZeroed(sizeof(PackArchive)));
    std::memcpy(pack->filename, osPath, std::strlen(osPath) + 1);
    pack->directory = uz;
    pack->directoryStream = stream;
    pack->fileSize = st.st_size;
    pack->memberCount = int(entries.size());
    pack->checksum = Com_BlockChecksum(crcs.data(), int(crcs.size() * 4));
    if (!entries.empty()) {
        pack->names = static_cast<char *>(Z_TagMalloc(int(names.size()), ZONE_GENERAL));
        std::memcpy(pack->names, names.data(), names.size());
        pack->entries = static_cast<PackEntry *>(Z_AllocZeroed(int(entries.size() * sizeof(PackEntry))));
        uint32_t chains = 1;
        while (chains < entries.size()) chains <<= 1;
        pack->index = static_cast<PackEntry **>(Z_AllocZeroed(int(chains * sizeof(PackEntry *))));
        pack->indexMask = chains - 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            PackEntry *e = &pack->entries[i];
            *e = entries[i];
            e->name = pack->names + nameStart[i];
            int hash = GenerateNameHash(e->name);
            e->nameHash = hash;
            e->next = pack->hash[hash];
            pack->hash[hash] = e;
            PackEntry **chain = &pack->index[WholeNameHash(e->name) & pack->indexMask];
            e->indexNext = *chain;
            *chain = e;
        }
    }
    pack->reader = NewReader(fd);
    return pack;
}

void FS_FreePackFile(PackArchive *pack) {
    if (!pack) return;
    if (pack->directory) unzClose(pack->directory);
    if (pack->directoryStream) Z_Free(pack->directoryStream);
    Zip_CloseReader(pack->reader);
    if (pack->entries) Z_Free(pack->entries);
    if (pack->names) Z_Free(pack->names);
    if (pack->index) Z_Free(pack->index);
    Z_Free(pack);
}

uint32_t Pack_IndexKey(const char *name) { return WholeNameHash(name); }

PackEntry *Pack_FindMemberKeyed(PackArchive *pack, const char *name, int hash, uint32_t indexKey) {
    // Both chains hold later members first, and only members of the caller's bucket count, so
    // the index finds exactly the member a walk of that bucket would.
    if (!pack->index) return nullptr;
    for (PackEntry *e = pack->index[indexKey & pack->indexMask]; e; e = e->indexNext)
        if (e->nameHash == hash && FS_SameFileName(e->name, name) == 0) return e;
    return nullptr;
}

PackEntry *Pack_FindMember(PackArchive *pack, const char *name, int hash) {
    return Pack_FindMemberKeyed(pack, name, hash, WholeNameHash(name));
}

bool Zip_OpenMember(ZipReader *reader, PackArchive *pack, PackEntry *entry) {
    if (!reader || !entry) return false;
    Zip_CloseMember(reader);
    if (entry->encrypted || (entry->method != kZipStored && entry->method != kZipDeflated)) return false;
    if (!FindDataOffset(pack, entry)) return false;
    if (entry->method == kZipStored && entry->compressedSize != uint64_t(entry->length)) return false;

    reader->inLeft = entry->compressedSize;
    reader->filePos = entry->dataOffset;
    reader->position = 0;
    reader->failed = false;
    if (entry->method == kZipDeflated) {
        // Small members get a buffer that holds all their compressed bytes.
        uint64_t want = std::max<uint64_t>(1, std::min<uint64_t>(entry->compressedSize, PACK_READ_BUFFER));
        reader->bufferSize = int(want);
        reader->buffer = static_cast<unsigned char *>(Zip_AllocHook(nullptr, reader->bufferSize, 1));
        std::memset(&reader->stream, 0, sizeof(reader->stream));
        reader->stream.zalloc = Zip_AllocHook;
        reader->stream.zfree = Zip_FreeHook;
        if (inflateInit2(&reader->stream, -MAX_WBITS) != Z_OK) {
            Zip_FreeHook(nullptr, reader->buffer);
            reader->buffer = nullptr;
            return false;
        }
        reader->inflating = true;
    }
    reader->member = entry;
    return true;
}

int Zip_ReadMember(ZipReader *reader, void *buffer, int length) {
    if (!reader || !reader->member || reader->failed || length <= 0) return 0;
    PackEntry *entry = reader->member;
    int room = std::min(length, entry->length - reader->position);
    if (room <= 0) return 0;

    if (!reader->inflating) {
        ssize_t got = pread(reader->fd, buffer, size_t(room), reader->filePos);
        if (got < 0) got = 0;
        if (got < room) reader->failed = true;
        reader->filePos += got;
        reader->position += int(got);
        return int(got);
    }

    z_stream &zs = reader->stream;
    zs.next_out = static_cast<Bytef *>(buffer);
    zs.avail_out = uInt(room);
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0 && reader->inLeft > 0) {
            size_t take = size_t(std::min<uint64_t>(reader->inLeft, uint64_t(reader->bufferSize)));
            ssize_t got = pread(reader->fd, reader->buffer, take, reader->filePos);
            if (got <= 0) {
                reader->failed = true;
                break;
            }
            reader->filePos += got;
            reader->inLeft -= uint64_t(got);
            zs.next_in = reader->buffer;
            zs.avail_in = uInt(got);
        }
        int ret = inflate(&zs, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) break;
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && reader->inLeft == 0) {
            reader->failed = true;  // the member's data end before its declared size
            break;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            reader->failed = true;
            break;
        }
    }
    int produced = room - int(zs.avail_out);
    reader->position += produced;
    return produced;
}

int Zip_TellMember(const ZipReader *reader) { return reader && reader->member ? reader->position : -1; }

void Zip_CloseMember(ZipReader *reader) {
    if (!reader || !reader->member) return;
    if (reader->inflating) {
        inflateEnd(&reader->stream);
        reader->inflating = false;
    }
    Zip_FreeHook(nullptr, reader->buffer);
    reader->buffer = nullptr;
    reader->bufferSize = 0;
    std::memset(&reader->stream, 0, sizeof(reader->stream));
    reader->member = nullptr;
}

void Zip_CloseReader(ZipReader *reader) {
    if (!reader) return;
    Zip_CloseMember(reader);
    if (reader->fd >= 0) close(reader->fd);
    Z_Free(reader);
}

ZipReader *Zip_ReopenPrivate(const char *packPath, const ZipReader *reader) {
    if (!packPath || !reader) return nullptr;
    int fd = FS_OpenRegularDescriptor(packPath, O_RDONLY, true, nullptr);
    if (fd < 0) return nullptr;
    return NewReader(fd);
}

bool Zip_MemberIsOpen(const ZipReader *reader) { return reader && reader->member; }

int Zip_SeekMember(ZipReader *reader, int offset, int origin) {
    if (!Zip_MemberIsOpen(reader)) return -1;
    int64_t cur = reader->position;
    int64_t target;
    switch (origin) {
        case SEEK_CUR: target = cur + offset; break;
        case SEEK_END: target = int64_t(reader->member->length) - offset; break;
        case SEEK_SET: target = offset; break;
        default: return 0;
    }
    if (target < cur) return -1;
    static unsigned char scratch[PACK_SEEK_CHUNK];
    while (cur < target) {
        int take = int(std::min<int64_t>(target - cur, PACK_SEEK_CHUNK));
        int got = Zip_ReadMember(reader, scratch, take);
        if (got <= 0) break;  // the end of the member: the position stays there
        cur += got;
    }
    return 0;
}
