// Opening loose files and packs by their operating-system paths. Nothing is opened in a way that
// can block: opening a FIFO for reading waits for a writer for ever (and for writing, for a
// reader), so every open is non-blocking, and only a regular file is used; a FIFO, a device or
// a socket named like a game file is skipped with a warning naming it. The one exception is a
// stream read in order that the user names on purpose (the journal of a replay), which may be a
// pipe.
#include "core/files/fs_local.h"

#include "core/console/common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void SayNotRegular(const char *os) { Com_Print("WARNING: %s is not a regular file, skipped\n", os); }

// The open flags of a stdio mode ("r", "w" or "a", with or without 'b').
int FlagsOfMode(const char *mode) {
    switch (mode[0]) {
        case 'w': return O_WRONLY | O_CREAT | O_TRUNC;
        case 'a': return O_WRONLY | O_CREAT | O_APPEND;
        default: return O_RDONLY;
    }
}

}  // namespace

int FS_OpenRegularDescriptor(const char *os, int flags, bool warnFolders, struct stat *st) {
    int fd = open(os, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        // A FIFO opened for writing while nobody reads it (or a device without its driver).
        if (errno == ENXIO) SayNotRegular(os);
        return -1;
    }
    struct stat own {};
    if (!st) st = &own;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        bool folder = S_ISDIR(st->st_mode);
        if (!folder || warnFolders) SayNotRegular(os);
        close(fd);
        errno = folder ? EISDIR : EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE *FS_OpenRegularFile(const char *os, const char *mode) {
    int fd = FS_OpenRegularDescriptor(os, FlagsOfMode(mode), false, nullptr);
    if (fd < 0) return nullptr;
    FILE *fp = fdopen(fd, mode);
    if (!fp) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return fp;
}

FILE *FS_OpenReadStream(const char *os) {
    // The open of a pipe waits for its writer: asked for by name, that wait is the one wanted.
    int fd = open(os, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        if (!S_ISDIR(st.st_mode)) Com_Print("WARNING: %s is neither a regular file nor a pipe, skipped\n", os);
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "rb");
    if (!fp) close(fd);
    return fp;
}
