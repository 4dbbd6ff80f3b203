// The search path and the handle table: start-up and shut-down of the file system, opening
// files along the search path, and reading, writing and seeking through handles.
#include "core/files/fs_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Holds the file system's shared state: the list of search entries, the handle slots and the pure
// checksums. Start-up pushes directories and packs onto the head of the list, so what is added
// last is searched first. Opening a file for reading walks that list, fills a slot and hands out
// its number; 0 stands for no file. Reading, writing, seeking and closing go through the slot,
// which tells a stdio file from a pack member. A non-null list is what counts as started, so
// stopping closes the handles before it drops the list.
FsState fs;
namespace {
int NoJournal() { return 0; }
FileHandle NoJournalData() { return 0; }
void NoStartupSets(const char *) {}
// Each hook has a default that does nothing, so calls through the seam need no null check.
constexpr FilesStartupSeam kFilesStartupSeamDefaults = {
    .JournalMode = NoJournal,
    .JournalDataFile = NoJournalData,
    .ApplyStartupSets = NoStartupSets,
};
}  // namespace

FilesStartupSeam filesStartupSeam = kFilesStartupSeamDefaults;

void FilesStartupSeam_Reset() { filesStartupSeam = kFilesStartupSeamDefaults; }

namespace {

// Used only to drop the commands at shut-down. FS_Startup adds them by separate calls, so a new
// command has to be entered in both places.
constexpr const char *kCommands[] = {"path", "dir", "cd", "touchFile"};

// Cuts a long name at MAX_OSPATH - 1 bytes and always terminates it; dest needs room for
// MAX_OSPATH bytes.
void CopyName(char *dest, const char *src) {
    size_t n = std::min(std::strlen(src), size_t(MAX_OSPATH - 1));
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// While a pure list is set, directories serve only configuration, data, saved-game and
// screenshot files.
bool PureAllowsLooseFile(const char *name) {
    size_t n = std::strlen(name);
    auto endsWith = [&](const char *suffix) {
        size_t s = std::strlen(suffix);
        // The length test keeps the pointer from landing before the start of a short name. The
        // comparison minds case.
        return n >= s && std::strcmp(name + n - s, suffix) == 0;
    };
    return endsWith(".cfg") || endsWith(".dat") || endsWith("ssv") || endsWith("sav") || endsWith("spv") ||
           endsWith("tga");
}

// A game directory from fs_game is one plain directory name.
bool PlainDirectoryName(const char *dir) {
    // Separators and colons are refused because the name becomes a single component of the paths
    // built from it.
    return FS_ValidGamePath(dir) && !std::strchr(dir, '/') && !std::strchr(dir, '\\') && !std::strchr(dir, ':');
}

// Handle 0 passes this range test, so FS_Read and FS_Write turn it away themselves. Its slot is
// not handed out by FS_HandleForFile.
FileHandleSlot &Slot(FileHandle f) {
    if (f < 0 || f >= FS_MAX_HANDLES) Com_RaiseError(SEVERITY_DROP, "FS_FileForHandle: out of reange");
    return fs.handles[f];
}

// Only forgets the pointers and closes nothing, so an open file or reader must be closed first. A
// slot with neither file nor zip counts as free.
void ClearSlot(FileHandleSlot &slot) {
    slot.file = nullptr;
    slot.zip = nullptr;
    slot.pack = nullptr;
    slot.entry = nullptr;
    slot.zipPosition = 0;
    slot.writeFailed = false;
    slot.privateZip = false;
    slot.flushEachWrite = false;
    slot.isZipEntry = false;
    slot.name[0] = '\0';
}

// Handles opened without a private reader share their pack's reader, which holds one member
// at a time. When another handle has moved it, this handle's member is made current again at
// this handle's position, so that handles never read each other's data.
ZipReader *MemberReader(FileHandle f, FileHandleSlot &slot) {
    // readerOwner names the handle whose member the shared reader holds, 0 for none. If handle 5
    // opens a member in the pack that handle 3 is reading, the owner becomes 5; the next read
    // through 3 reopens its own member and seeks to its saved zipPosition.
    if (!slot.privateZip && slot.pack->readerOwner != f) {
        if (Zip_OpenMember(slot.zip, slot.pack, slot.entry)) {
            slot.pack->readerOwner = f;
            // A failed seek closes the member, so the check below raises an error instead of
            // letting the caller read from the wrong position.
            if (Zip_SeekMember(slot.zip, slot.zipPosition, SEEK_SET) != 0) Zip_CloseMember(slot.zip);
        }
    }
    if (!Zip_MemberIsOpen(slot.zip))
        Com_RaiseError(SEVERITY_FATAL, "Tried to read from a zip file %s that was not open\n", slot.name);
    return slot.zip;
}

// Opens a file of the write directory (base path and current game directory) with the given
// stdio mode; writing modes create the missing directories first. A regular file only, or with
// pipeAllowed a pipe too (read as a stream).
FileHandle OpenInWriteDirectory(const char *name, const char *mode, const char *routine, bool checkInit,
                                bool pipeAllowed = false) {
    if (checkInit)
        FS_CheckInit();
    else if (!FS_IsStarted())
        return 0;
    char os[MAX_OSPATH];
    if (!FS_WritePath(os, name, routine)) return 0;
    if (fs.debug && fs.debug->integer) Com_Print("%s: %s\n", routine, os);
    if (mode[0] != 'r') FS_MakeDirectories(os);
    // This picks a number without reserving it. The slot stays free until slot.file is set, so a
    // failed open has nothing to release, and running out of handles is noticed before a file is
    // open.
    FileHandle h = FS_HandleForFile();
    FILE *fp = pipeAllowed ? FS_OpenReadStream(os) : FS_OpenRegularFile(os, mode);
    if (!fp) return 0;
    FileHandleSlot &slot = fs.handles[h];
    ClearSlot(slot);
    slot.file = fp;
    CopyName(slot.name, name);
    return h;
}

}  // namespace

void FS_CheckInit() {
    if (!FS_IsStarted()) Com_RaiseError(SEVERITY_FATAL, "Filesystem call made without initialization\n");
}

bool FS_IsStarted() { return fs.searchPaths != nullptr; }

bool FS_PackIsPure(const PackArchive *pack) {
    // Without a pure list every pack is allowed.
    if (fs.pureCount == 0) return true;
    for (int i = 0; i < fs.pureCount; ++i)
        if (fs.pureChecksums[i] == pack->checksum) return true;
    return false;
}

// [SECTION] start and stop

void FS_AddSearchDirectory(const char *path, const char *dir) {
    // Both lengths are checked before the strcpy calls below; >= leaves room for the terminator.
    if (std::strlen(dir) >= sizeof(fs.gameDir) || std::strlen(path) >= sizeof(SearchDirectory::path)) {
        Com_Print("WARNING: search directory %.200s/%.200s is too long, skipped\n", path, dir);
        return;
    }
    // Each call overwrites this, so the directory added last is the current game directory, which
    // writing uses.
    std::strcpy(fs.gameDir, dir);

    // Zeroed memory leaves entry->pack null, as it leaves dir null in the pack entries below. Each
    // entry thus holds either a directory or a pack, which is how the search tells them apart.
    auto *sd = static_cast<SearchDirectory *>(Z_AllocZeroed(sizeof(SearchDirectory)));
    std::strcpy(sd->path, path);
    std::strcpy(sd->gamedir, dir);
    auto *entry = static_cast<SearchPathEntry *>(Z_AllocZeroed(sizeof(SearchPathEntry)));
    entry->dir = sd;
    entry->next = fs.searchPaths;
    fs.searchPaths = entry;

    std::string osDir = std::string(path) + "/" + dir;
    int count = 0;
    char **list = sysFilesSeam.ListDirectory(osDir.c_str(), ".pk3", &count);
    std::vector<std::string> names;
    for (int i = 0; list && i < count && i < FS_MAX_PAKS_PER_DIR; ++i) names.emplace_back(list[i]);
    sysFilesSeam.FreeDirectoryList(list);
    // Each pack goes to the head of the list, so a later name is searched earlier: with pak0.pk3
    // and pak1.pk3 the order is pak1, pak0, then the directory itself.
    std::sort(names.begin(), names.end());  // byte order, case-sensitive

    for (const std::string &name : names) {
        std::string osPath = osDir + "/" + name;
        if (osPath.size() >= size_t(MAX_OSPATH)) continue;
        PackArchive *pack = FS_LoadPackFile(osPath.c_str());
        // A pack that cannot be loaded is passed over, and the others still join the search path.
        if (!pack) continue;
        auto *packEntry = static_cast<SearchPathEntry *>(Z_AllocZeroed(sizeof(SearchPathEntry)));
        packEntry->pack = pack;
        packEntry->next = fs.searchPaths;
        fs.searchPaths = packEntry;
    }
}

void FS_Startup(const char *baseGame) {
    Com_Print("----- FS_Startup -----\n");
    fs.debug = Cvar_Get("fs_debug", "0", 0);
    fs.copyFiles = Cvar_Get("fs_copyfiles", "0", CVF_STARTUP_ONLY);
    fs.cdPath = Cvar_Get("fs_cdpath", sysFilesSeam.DiscDataPath(), CVF_STARTUP_ONLY);
    fs.basePath = Cvar_Get("fs_basepath", sysFilesSeam.StartDir(), CVF_STARTUP_ONLY);
    fs.game = Cvar_Get("fs_game", "", CVF_STARTUP_ONLY | CVF_SERVERINFO);

    // The order of these calls sets the priority. With a CD path and an accepted fs_game, files
    // are looked up in base path/game, CD path/game, base path/base game and CD path/base game, in
    // that order.
    if (fs.cdPath->string[0]) FS_AddSearchDirectory(fs.cdPath->string, baseGame);
    FS_AddSearchDirectory(fs.basePath->string, baseGame);

    const char *game = fs.game->string;
    // The second directory is added only on top of the standard base game and only if its name
    // differs, ignoring case, so the same directory does not enter the list twice.
    if (game[0] && K_strcasecmp(baseGame, FS_BASEGAME) == 0 && K_strcasecmp(game, baseGame) != 0) {
        if (!PlainDirectoryName(game)) {
            Com_Print("WARNING: fs_game \"%.200s\" is not a plain directory name, ignored\n", game);
        } else {
            if (fs.cdPath->string[0]) FS_AddSearchDirectory(fs.cdPath->string, game);
            FS_AddSearchDirectory(fs.basePath->string, game);
        }
    }

    fs.mapDir = Cvar_Get("mapdir", "", 0);
    fs.fileDir = Cvar_Get("fs_filedir", FS_DefaultFileDir(), 0);
    Cmd_AddCommand("path", FS_Path_f);
    Cmd_AddCommand("dir", FS_Dir_f);
    Cmd_AddCommand("cd", FS_Cd_f);
    Cmd_AddCommand("touchFile", FS_TouchFile_f);
    FS_Path_f();
    Com_Print("----------------------\n");
}

void FS_StartFileSystem() {
    // Has to run before FS_Startup, which reads these variables at once to build the search path;
    // a value applied later would not change the list.
    for (const char *name : {"fs_cdpath", "fs_basepath", "fs_game", "fs_copyfiles"})
        filesStartupSeam.ApplyStartupSets(name);
    FS_Startup(FS_BASEGAME);
    // Zero also counts as failure, so an empty default.cfg stops the start just as a missing one
    // does.
    if (FS_ReadFile("default.cfg", nullptr, false) <= 0) Com_RaiseError(SEVERITY_FATAL, "Couldn't load default.cfg");
}

void FS_StopFileSystem() {
    // Handles still open would keep readers of packs freed below.
    for (FileHandle f = 1; f < FS_MAX_HANDLES; ++f)
        if (fs.handles[f].file || fs.handles[f].zip) FS_CloseHandle(f);
    for (SearchPathEntry *e = fs.searchPaths, *next; e; e = next) {
        // The link is read before the entry that holds it is freed.
        next = e->next;
        if (e->pack) FS_FreePackFile(e->pack);
        if (e->dir) Z_Free(e->dir);
        Z_Free(e);
    }
    // From here on FS_IsStarted is false. The handles had to be closed earlier, because
    // FS_CloseHandle raises a fatal error once the list is gone.
    fs.searchPaths = nullptr;
    FS_FlushCaseCache();
    FS_ForgetRefusedFiles();
    for (const char *name : kCommands) Cmd_DropCommand(name);
}

// [SECTION] handles

FileHandle FS_HandleForFile() {
    for (FileHandle f = 1; f < FS_MAX_HANDLES; ++f)
        if (!fs.handles[f].file && !fs.handles[f].zip) return f;
    Com_RaiseError(SEVERITY_DROP, "FS_HandleForFile: none free");
}

FILE *FS_FileForHandle(FileHandle f) {
    // Every failure here raises an error instead of returning null, so callers use the stream
    // without testing it.
    FileHandleSlot &slot = Slot(f);
    if (slot.isZipEntry) Com_RaiseError(SEVERITY_DROP, "FS_FileForHandle: can't get FILE on zip file");
    if (!slot.file) Com_RaiseError(SEVERITY_DROP, "FS_FileForHandle: NULL");
    return slot.file;
}

// Measures by seeking to the end and then returns to the old position, so it can be used in the
// middle of reading. Lengths beyond INT32_MAX are reported as INT32_MAX.
int FS_StreamLength(FileHandle f) {
    FILE *fp = FS_FileForHandle(f);
    long pos = std::ftell(fp);
    std::fseek(fp, 0, SEEK_END);
    long end = std::ftell(fp);
    std::fseek(fp, pos, SEEK_SET);
    return end > long(INT32_MAX) ? INT32_MAX : int(end);
}

// Returns the length of the first readable match, or -1 with *out left at 0. A length of 0 is a
// file that was found but is empty, so callers must not take it for a failure.
int FS_FOpenFileRead(const char *name, FileHandle *out, bool privateZip, bool quiet) {
    FS_CheckInit();
    if (!out) Com_RaiseError(SEVERITY_FATAL, "FS_FOpenFileRead: NULL 'file' parameter passed\n");
    if (!name) Com_RaiseError(SEVERITY_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    *out = 0;
    const char *game = FS_ReadableName(name);
    if (!game) return -1;

    int hash = GenerateNameHash(game);
    FileHandle h = FS_HandleForFile();
    FileHandleSlot &slot = fs.handles[h];
    ClearSlot(slot);
    slot.privateZip = privateZip;

    // The member index key is the same in every pack: worked out at the first pack that may
    // hold the name.
    uint32_t indexKey = 0;
    bool keyKnown = false;
    for (SearchPathEntry *e = fs.searchPaths; e; e = e->next) {
        if (PackArchive *pack = e->pack) {
            // An empty hash bucket proves that the pack lacks the name, so the cheap test comes
            // before the scan of the pure checksums and before the key is computed.
            if (!pack->hash[hash] || !FS_PackIsPure(pack)) continue;
            if (!keyKnown) {
                indexKey = Pack_IndexKey(game);
                keyKnown = true;
            }
            PackEntry *entry = Pack_FindMemberKeyed(pack, game, hash, indexKey);
            if (!entry) continue;
            ZipReader *reader = pack->reader;
            if (privateZip) {
                // A private reader keeps its own position, so other handles on the same pack
                // cannot move it.
                reader = Zip_ReopenPrivate(pack->filename, pack->reader);
                if (!reader) Com_RaiseError(SEVERITY_FATAL, "Couldn't reopen %s", pack->filename);
            }
            if (!Zip_OpenMember(reader, pack, entry)) {
                // The search goes on after a member that cannot be read, so a copy further down
                // the list can still serve the request. A private reader is closed here because no
                // slot has taken it over.
                Com_Print("WARNING: %s in %s cannot be read, skipped\n", entry->name, pack->filename);
                if (privateZip)
                    Zip_CloseReader(reader);
                else
                    pack->readerOwner = 0;  // its previous member was closed by the attempt
                continue;
            }
            slot.zip = reader;
            slot.pack = pack;
            slot.entry = entry;
            slot.isZipEntry = true;
            // Takes the shared reader over from any handle that was using it; that handle notices
            // in MemberReader and reopens its own member.
            if (!privateZip) pack->readerOwner = h;
            CopyName(slot.name, game);
            if (fs.debug->integer) Com_Print("FS_FOpenFileRead: %s (found in '%s')\n", game, pack->filename);
            *out = h;
            return entry->length;
        }
        SearchDirectory *dir = e->dir;
        // Applies to directories only; packs were tested by checksum above.
        if (fs.pureCount && !PureAllowsLooseFile(game)) continue;
        char from[MAX_OSPATH];
        FILE *fp = FS_OpenLooseFile(dir->path, dir->gamedir, game, from);
        if (!fp) continue;
        slot.file = fp;
        CopyName(slot.name, game);
        if (fs.debug->integer) Com_Print("FS_FOpenFileRead: %s (found in '%s/%s')\n", game, dir->path, dir->gamedir);
        // With fs_copyfiles set, a file found under the CD path is also copied to the base path,
        // which is searched first, so the next open can find it there.
        if (fs.copyFiles->integer && std::strcmp(dir->path, fs.cdPath->string) == 0) {
            // From the file that was opened (found perhaps by a match that ignores case) to the
            // name asked for under the base path.
            char to[MAX_OSPATH];
            if (FS_BuildOsPath(to, fs.basePath->string, dir->gamedir, game)) FS_Copyfiles(from, to);
        }
        *out = h;
        return FS_StreamLength(h);
    }

    // privateZip was set before the search and is the one field to undo; file and zip are still
    // null, so the slot remains free.
    slot.privateZip = false;
    if (!quiet) Com_DevPrint("Can't find %s\n", name);
    return -1;
}

FileHandle FS_FOpenFileWrite(const char *name) { return OpenInWriteDirectory(name, "wb", "FS_FOpenFileWrite", true); }
// The text-mode writer serves the log before and after the file system runs: without a search
// path it fails instead of raising an error.
FileHandle FS_FOpenTextFileWrite(const char *name) { return OpenInWriteDirectory(name, "w", "FS_FOpenTextFileWrite", false); }
FileHandle FS_FOpenFileAppend(const char *name) { return OpenInWriteDirectory(name, "ab", "FS_FOpenFileAppend", true); }
// Goes straight to the write directory: it neither walks the search list nor consults the pure
// list.
FileHandle FS_FOpenLooseFileRead(const char *name) {
    return OpenInWriteDirectory(name, "rb", "FS_FOpenLooseFileRead", true);
}
FileHandle FS_FOpenLooseStreamRead(const char *name) {
    return OpenInWriteDirectory(name, "rb", "FS_FOpenLooseStreamRead", true, true);
}

// Returns false for a number out of range, and also when a write, a flush or the close itself
// failed, so a writer learns here whether its file is complete.
bool FS_CloseHandle(FileHandle f) {
    FS_CheckInit();
    if (f <= 0 || f >= FS_MAX_HANDLES) return false;
    FileHandleSlot &slot = fs.handles[f];
    bool ok = !slot.writeFailed;
    if (slot.isZipEntry) {
        // A private reader belongs to the handle and is closed with it. A shared reader stays with
        // the pack; only its member is closed, and only while this handle still owns it, since
        // otherwise another handle's member would be cut off.
        if (slot.privateZip) {
            Zip_CloseReader(slot.zip);
        } else if (slot.pack->readerOwner == f) {
            Zip_CloseMember(slot.zip);
            slot.pack->readerOwner = 0;
        }
    } else if (slot.file) {
        // fclose writes what is still buffered; its failure means the file is not whole.
        if (std::ferror(slot.file)) ok = false;
        if (std::fclose(slot.file) != 0) ok = false;
    }
    ClearSlot(slot);
    return ok;
}

// [SECTION] reading, writing, seeking

int FS_Read(void *buffer, int length, FileHandle f) {
    FS_CheckInit();
    if (f == 0 || length <= 0) return 0;
    FileHandleSlot &slot = Slot(f);
    if (slot.isZipEntry) {
        ZipReader *reader = MemberReader(f, slot);
        int got = Zip_ReadMember(reader, buffer, length);
        // Saved after each read, because another handle may move the shared reader before this one
        // reads again.
        slot.zipPosition = Zip_TellMember(reader);
        return got;
    }
    FILE *fp = FS_FileForHandle(f);
    auto *out = static_cast<unsigned char *>(buffer);
    int done = 0;
    bool retried = false;
    while (done < length) {
        size_t got = std::fread(out + done, 1, size_t(length - done), fp);
        if (got == 0) {
            if (std::ferror(fp)) Com_RaiseError(SEVERITY_FATAL, "FS_Read: -1 bytes read");
            // The first empty read is tried once more and the second ends the loop. Asking for 100
            // bytes with 40 left reads 40, 0 and 0, and returns 40.
            if (retried) break;
            retried = true;
            continue;
        }
        done += int(got);
    }
    return done;
}

// Returns the full length or 0, not a partial count, even if some bytes went out before the
// failure. A handle on a pack member raises an error in FS_FileForHandle.
int FS_Write(const void *buffer, int length, FileHandle f) {
    FS_CheckInit();
    if (f == 0 || length <= 0) return 0;
    FileHandleSlot &slot = Slot(f);
    FILE *fp = FS_FileForHandle(f);
    auto *in = static_cast<const unsigned char *>(buffer);
    int done = 0;
    bool retried = false;
    while (done < length) {
        size_t put = std::fwrite(in + done, 1, size_t(length - done), fp);
        if (put == 0) {
            // Set before the cause is known and withdrawn only for the retry, so both failing
            // returns leave the mark for FS_CloseHandle to report.
            slot.writeFailed = true;
            if (std::ferror(fp)) {
                Com_Print("FS_Write: -1 bytes written\n");
                return 0;
            }
            if (retried) {
                Com_Print("FS_Write: 0 bytes written\n");
                return 0;
            }
            slot.writeFailed = false;  // one zero-byte write is retried
            retried = true;
            continue;
        }
        retried = false;  // only two zero-byte writes in a row give up
        done += int(put);
    }
    if (slot.flushEachWrite && std::fflush(fp) != 0) {
        slot.writeFailed = true;
        return 0;
    }
    return length;
}

void FS_WriteFormatted(FileHandle f, const char *format, ...) {
    char text[FS_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The length is measured from the buffer because vsnprintf returns the length before cutting.
    // Text longer than FS_FORMAT_SIZE - 1 characters is written cut off.
    FS_Write(text, int(std::strlen(text)), f);
}

int FS_Seek(FileHandle f, int offset, FsOrigin origin) {
    FS_CheckInit();
    int cOrigin;
    switch (origin) {
        case ORIGIN_CURRENT: cOrigin = SEEK_CUR; break;
        case ORIGIN_END: cOrigin = SEEK_END; break;
        case ORIGIN_SET: cOrigin = SEEK_SET; break;
        default: Com_RaiseError(SEVERITY_FATAL, "Bad origin in FS_Seek\n");
    }
    FileHandleSlot &slot = Slot(f);
    if (slot.isZipEntry) {
        // Brings this handle's own member back first, so an offset from the current position
        // counts from where this handle stood.
        ZipReader *reader = MemberReader(f, slot);
        int result = Zip_SeekMember(reader, offset, cOrigin);
        // Read back from the reader even if the seek failed, so the slot agrees with where the
        // reader really is.
        slot.zipPosition = Zip_TellMember(reader);
        return result;
    }
    return std::fseek(FS_FileForHandle(f), offset, cOrigin);
}

int FS_Position(FileHandle f) {
    FileHandleSlot &slot = Slot(f);
    // Taken from the slot because the shared reader may be standing in another handle's member.
    if (slot.isZipEntry) return slot.zipPosition;
    return int(std::ftell(FS_FileForHandle(f)));
}

// The C library allows setvbuf only before any other operation on the stream, so call this right
// after opening.
void FS_SetUnbuffered(FileHandle f) { std::setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0); }

bool FS_FlushHandle(FileHandle f) {
    if (std::fflush(FS_FileForHandle(f)) == 0) return true;
    // Remembered in the slot, so the later close reports failure even if the caller ignores this
    // result.
    Slot(f).writeFailed = true;
    return false;
}
