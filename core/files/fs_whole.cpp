// Whole-file reads and writes (with the journal's record of configuration files), and the
// file operations on the base path's game directory: delete, copy, date and size, file times.
#include "core/files/fs_local.h"

#include "core/console/common.h"
#include "core/console/repeated_lines.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/text/shared_string.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Flushes a file or folder to the disk; false when the system reports the data not written.
bool SyncPath(const char *os, int flags) {
    int fd = open(os, flags | O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO is refused, not waited on
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Makes a written temporary the file itself: its data reach the disk before the rename, and the
// folder (which holds the rename) after it, so that a crash or a power cut leaves the old file or
// the new one whole, never a renamed file whose data were still in memory.
bool CommitOsFile(const char *tmp, const char *os) {
    if (!SyncPath(tmp, 0) || std::rename(tmp, os) != 0)
        return false;
    char folder[MAX_OSPATH];
    K_strncpyz(folder, os, sizeof(folder));
    char *slash = std::strrchr(folder, '/');
    if (slash == folder)
        slash[1] = '\0';
    else if (slash)
        *slash = '\0';
    else
        K_strncpyz(folder, ".", sizeof(folder));
    SyncPath(folder, O_DIRECTORY);  // the rename is done; a folder that cannot sync loses nothing now
    return true;
}

// Whole files are written to "<name>.tmp" and renamed over the old file, so that a crash in
// the middle of a write never leaves a half-written file behind.
// routine names the caller in warnings; opener is the handle opener whose fs_debug line the
// write prints (a whole-file write opens the file as that opener would).
void WriteWhole(const char *name, const void *buffer, int length, const char *mode, const char *routine,
                const char *opener) {
    char os[MAX_OSPATH], tmp[MAX_OSPATH];
    if (!FS_WritePath(os, name, routine)) return;
    if (std::strlen(os) + 4 >= sizeof(tmp)) {
        Com_Print("WARNING: %s: path longer than %d characters refused\n", routine, MAX_OSPATH - 1);
        return;
    }
    std::snprintf(tmp, sizeof(tmp), "%s.tmp", os);
    if (fs.debug->integer) Com_Print("%s: %s\n", opener, os);
    FS_MakeDirectories(os);
    FILE *fp = FS_OpenRegularFile(tmp, mode);
    if (!fp) {
        Com_Print("Failed to openg %s\n", name);
        return;
    }
    // The first failure's reason is the one told (a full disk, a file too large, ...).
    int failure = 0;
    errno = 0;
    if (length > 0 && std::fwrite(buffer, 1, size_t(length), fp) != size_t(length)) failure = errno ? errno : EIO;
    if (std::fclose(fp) != 0 && !failure) failure = errno ? errno : EIO;
    if (!failure && !CommitOsFile(tmp, os)) failure = errno ? errno : EIO;
    if (failure) {
        Com_Print("WARNING: %s: couldn't write %s: %s\n", routine, name, std::strerror(failure));
        std::remove(tmp);
    }
}

// A file read whole is held whole, and a few kilobytes of a pack inflate to gigabytes: each kind
// of file has a size far above any real one of its kind, any other kind the default, and a
// larger file is refused.
struct TextSizeLimit {
    const char *extension;
    int maxBytes;
};
constexpr int MIB = 1 << 20;
constexpr TextSizeLimit TEXT_SIZE_LIMITS[] = {
    {".shader", 8 * MIB},     // shader scripts (a whole game's are a few hundred KB)
    {".tik", 4 * MIB},        // model definitions
    {".cfg", 4 * MIB},        // configuration scripts
    {".txt", 8 * MIB},        // flare, static shader and other lists
    {".skin", 1 * MIB},       // skin files
    {".urc", 4 * MIB},        // UI layouts
    {".scr", 8 * MIB},        // level scripts
    {".zelvarfont", 1 * MIB}, // font descriptions (a few KB)
    {".mus", 1 * MIB},        // soundtracks (a few lines)
};
// Maps, pictures, sounds, models and saves: the largest real ones are a few tens of MB.
constexpr TextSizeLimit DEFAULT_SIZE_LIMIT = {"", 128 * MIB};

const TextSizeLimit *TextLimitFor(const char *name) {
    size_t length = std::strlen(name);
    for (const TextSizeLimit &limit : TEXT_SIZE_LIMITS) {
        size_t n = std::strlen(limit.extension);
        if (length > n && K_strcasecmp(name + length - n, limit.extension) == 0)
            return &limit;
    }
    return &DEFAULT_SIZE_LIMIT;
}

// Files refused for their size are not opened (nor inflated) again until the file system starts
// again: a caller that asks every frame would otherwise inflate the member every frame. The
// warning is printed the first time and, with the count, at every tenfold.
struct RefusedFile {
    std::string name;
    int count;
};
std::vector<RefusedFile> refusedFiles;

RefusedFile *FindRefused(const char *name) {
    for (RefusedFile &r : refusedFiles)
        if (K_strcasecmp(r.name.c_str(), name) == 0)
            return &r;
    return nullptr;
}

bool StatGameFile(const char *name, const char *routine, struct stat *st) {
    char os[MAX_OSPATH];
    if (!FS_WritePath(os, name, routine, false)) return false;
    return stat(os, st) == 0;
}

}  // namespace

int FS_ReadFile(const char *name, void **buffer, bool quiet) {
    FS_CheckInit();
    if (!name || !name[0]) Com_RaiseError(SEVERITY_FATAL, "FS_ReadFile with empty name\n");

    const bool isConfig = std::strstr(name, ".cfg") != nullptr;
    const int journal = filesStartupSeam.JournalMode();
    const FileHandle journalFile = (isConfig && journal) ? filesStartupSeam.JournalDataFile() : 0;

    if (isConfig && journal == 2 && journalFile && buffer) {
        Com_DevPrint("Loading %s from journal file.\n", name);
        int length = 0;
        if (FS_Read(&length, 4, journalFile) != 4 || length < 0) {
            *buffer = nullptr;
            return -1;
        }
        // The length comes from the journal: it must fit in what is left of the file before
        // anything is allocated for it.
        if (length > FS_StreamLength(journalFile) - FS_Position(journalFile))
            Com_RaiseError(SEVERITY_FATAL, "Read from journalDataFile failed");
        auto *data = static_cast<char *>(Z_TagMalloc(length + 1, ZONE_TEMP));
        if (FS_Read(data, length, journalFile) != length) Com_RaiseError(SEVERITY_FATAL, "Read from journalDataFile failed");
        data[length] = '\0';
        *buffer = data;
        return length;
    }

    RefusedFile *refused = buffer ? FindRefused(name) : nullptr;
    if (refused) {
        if (IsTenfoldCount(++refused->count))
            Com_Print("WARNING: %s was refused for its size %d times: not read\n", name, refused->count);
        *buffer = nullptr;
        if (isConfig && journal == 1 && journalFile) {
            int missing = -1;
            FS_Write(&missing, 4, journalFile);
            FS_FlushHandle(journalFile);
        }
        return -1;
    }
    FileHandle f = 0;
    int length = FS_FOpenFileRead(name, &f, false, quiet);
    if (!f) {
        if (buffer) *buffer = nullptr;
        // A missing configuration file is recorded too (as length -1, which the replay reads as
        // missing), so that the records of the files after it stay in step.
        if (buffer && isConfig && journal == 1 && journalFile) {
            int missing = -1;
            FS_Write(&missing, 4, journalFile);
            FS_FlushHandle(journalFile);
        }
        return -1;
    }
    if (!buffer) {
        FS_CloseHandle(f);
        return length;
    }
    const TextSizeLimit *limit = TextLimitFor(name);
    if (length > limit->maxBytes) {
        if (limit->extension[0])
            Com_Print("WARNING: %s is %d bytes, over the limit of %d bytes for %s files: not read\n", name, length,
                      limit->maxBytes, limit->extension);
        else
            Com_Print("WARNING: %s is %d bytes, over the limit of %d bytes: not read\n", name, length,
                      limit->maxBytes);
        refusedFiles.push_back({name, 1});
        FS_CloseHandle(f);
        *buffer = nullptr;
        // Recorded as missing, so that the journal's records of the files after it stay in step.
        if (isConfig && journal == 1 && journalFile) {
            int missing = -1;
            FS_Write(&missing, 4, journalFile);
            FS_FlushHandle(journalFile);
        }
        return -1;
    }
    if (length >= INT32_MAX - 64) {  // no room for the terminating byte in one zone block
        Com_Print("WARNING: %s is too large to read whole\n", name);
        FS_CloseHandle(f);
        *buffer = nullptr;
        return -1;
    }
    auto *data = static_cast<char *>(Z_TagMalloc(length + 1, ZONE_TEMP));
    int got = FS_Read(data, length, f);
    FS_CloseHandle(f);
    if (got != length) {
        // A damaged pack member or a file cut while reading: no partial contents.
        Com_Print("WARNING: %s could not be read whole (%d of %d bytes)\n", name, got, length);
        Z_Free(data);
        *buffer = nullptr;
        return -1;
    }
    data[length] = '\0';

    if (isConfig && journal == 1 && journalFile) {
        Com_DevPrint("Writing %s to journal file.\n", name);
        FS_Write(&length, 4, journalFile);
        FS_Write(data, length, journalFile);
        FS_FlushHandle(journalFile);
    }
    *buffer = data;
    return length;
}

int FS_ReadFileQuiet(const char *name, void **buffer) { return FS_ReadFile(name, buffer, false); }

void FS_ForgetRefusedFiles() { refusedFiles.clear(); }

void FS_FreeFile(void *buffer) {
    FS_CheckInit();
    if (!buffer) Com_RaiseError(SEVERITY_FATAL, "FS_FreeFile( NULL )");
    Z_Free(buffer);
}

void FS_WriteFile(const char *name, const void *buffer, int length) {
    FS_CheckInit();
    if (!name || !buffer) Com_RaiseError(SEVERITY_FATAL, "FS_WriteFile: NULL parameter");
    WriteWhole(name, buffer, length, "wb", "FS_WriteFile", "FS_FOpenFileWrite");
}

void FS_WriteTextFile(const char *name, const void *buffer, int length) {
    if (!name || (!buffer && length > 0) || !FS_IsStarted()) return;
    WriteWhole(name, buffer, length, "w", "FS_WriteTextFile", "FS_FOpenTextFileWrite");
}

int FS_DeleteFile(const char *name) {
    FS_CheckInit();
    char os[MAX_OSPATH];
    if (!FS_WritePath(os, name, "FS_DeleteFile")) return 0;
    if (fs.debug->integer) Com_Print("FS_DeleteFile: %s\n", os);
    return std::remove(os) == 0 ? 1 : 0;
}

bool FS_TruncateFile(const char *name, int length) {
    FS_CheckInit();
    char os[MAX_OSPATH];
    if (length < 0 || !FS_WritePath(os, name, "FS_TruncateFile")) return false;
    struct stat st {};
    // Only a regular file is cut (a FIFO would not be, and must not be waited on).
    return stat(os, &st) == 0 && S_ISREG(st.st_mode) && truncate(os, length) == 0;
}

namespace {

// Right-aligned decimal digits of a value known to fit (no sign), padded with pad to width.
char *PutNumber(char *p, int value, int width, char pad) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = n; i < width; ++i) *p++ = pad;
    while (n) *p++ = digits[--n];
    return p;
}

// text cut to a buffer of size bytes, as snprintf cuts it.
void CopyCut(char *out, int size, const char *text, size_t length) {
    size_t n = length < size_t(size - 1) ? length : size_t(size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

void FS_FormatFileDateSize(long long mtime, long long size, char *date, int dateSize, char *sizeText, int sizeSize) {
    if (dateSize <= 0) date = nullptr;
    if (sizeSize <= 0) sizeText = nullptr;
    if (date) {
        struct tm local {};
        time_t t = time_t(mtime);
        localtime_r(&t, &local);
        const int month = local.tm_mon + 1, year = local.tm_year + 1900, hour = local.tm_hour % 12;
        // "%2d/%02d/%04d %2d:%02d%c" written by hand for the dates a file has; any other
        // field values go through the format itself.
        if (month >= 1 && month <= 12 && local.tm_mday >= 0 && local.tm_mday <= 99 && year >= 1000 &&
            year <= 9999 && hour >= 0 && local.tm_min >= 0 && local.tm_min <= 99) {
            char text[24];
            char *p = PutNumber(text, month, 2, ' ');
            *p++ = '/';
            p = PutNumber(p, local.tm_mday, 2, '0');
            *p++ = '/';
            p = PutNumber(p, year, 4, '0');
            *p++ = ' ';
            p = PutNumber(p, hour, 2, ' ');
            *p++ = ':';
            p = PutNumber(p, local.tm_min, 2, '0');
            *p++ = local.tm_hour < 12 ? 'a' : 'p';
            CopyCut(date, dateSize, text, size_t(p - text));
        } else {
            std::snprintf(date, size_t(dateSize), "%2d/%02d/%04d %2d:%02d%c", month, local.tm_mday, year, hour,
                          local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
        }
    }
    if (sizeText) {
        const int bytes = size > INT32_MAX ? INT32_MAX : int(size);
        if (bytes >= 0) {
            char text[12];
            CopyCut(sizeText, sizeSize, text, size_t(PutNumber(text, bytes, 0, ' ') - text));
        } else {
            std::snprintf(sizeText, size_t(sizeSize), "%d", bytes);
        }
    }
}

void FS_FileDateSize(const char *name, char *date, int dateSize, char *size, int sizeSize) {
    if (dateSize <= 0) date = nullptr;
    if (sizeSize <= 0) size = nullptr;
    if (date) date[0] = '\0';
    if (size) size[0] = '\0';
    struct stat st {};
    if (!StatGameFile(name, "FS_FileDateSize", &st)) return;
    FS_FormatFileDateSize(static_cast<long long>(st.st_mtime), static_cast<long long>(st.st_size), date,
                          date ? dateSize : 0, size, size ? sizeSize : 0);
}

int FS_CompareFileTimes(const char *name1, const char *name2) {
    struct stat a {}, b {};
    if (!StatGameFile(name1, "FS_CompareFileTimes", &a)) return 0;
    if (!StatGameFile(name2, "FS_CompareFileTimes", &b)) return 1;
    return int(a.st_mtime - b.st_mtime);
}

void FS_CopyGameFile(const char *from, const char *to) {
    char fromOs[MAX_OSPATH], toOs[MAX_OSPATH];
    if (!FS_WritePath(fromOs, from, "FS_CopyGameFile") || !FS_WritePath(toOs, to, "FS_CopyGameFile")) return;
    FS_Copyfiles(fromOs, toOs);
}

bool FS_RenameFile(const char *from, const char *to) {
    FS_CheckInit();
    char fromOs[MAX_OSPATH], toOs[MAX_OSPATH];
    if (!FS_WritePath(fromOs, from, "FS_RenameFile") || !FS_WritePath(toOs, to, "FS_RenameFile")) return false;
    return CommitOsFile(fromOs, toOs);
}

void FS_Copyfiles(const char *fromOsPath, const char *toOsPath) {
    Com_Print("copy %s to %s\n", fromOsPath, toOsPath);
    FILE *in = FS_OpenRegularFile(fromOsPath, "rb");
    if (!in) return;
    struct stat st {};
    if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX - 64) {
        std::fclose(in);
        return;
    }
    int length = int(st.st_size);
    auto *data = static_cast<unsigned char *>(Z_TagMalloc(length + 1, ZONE_TEMP));
    size_t got = length ? std::fread(data, 1, size_t(length), in) : 0;
    std::fclose(in);
    if (got != size_t(length)) {
        Z_Free(data);
        Com_RaiseError(SEVERITY_FATAL, "Short read in FS_Copyfiles()\n");
    }
    FS_MakeDirectories(toOsPath);
    FILE *out = FS_OpenRegularFile(toOsPath, "wb");
    if (!out) {
        Z_Free(data);
        return;
    }
    size_t put = length ? std::fwrite(data, 1, size_t(length), out) : 0;
    std::fclose(out);
    Z_Free(data);
    if (put != size_t(length)) Com_RaiseError(SEVERITY_FATAL, "Short write in FS_Copyfiles()\n");
}
