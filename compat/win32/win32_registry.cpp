// The registry stand-in on plain files (see win32_registry.h for the layout).
#include "compat/win32/win32_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Key elements and value names become file names: letters, digits and "_ - . space" only,
// never "." or "..".
bool SafeElement(const std::string &s) {
    if (s.empty() || s == "." || s == ".." || s.size() > 255) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

// Walks keyPath once, checking each element as its backslash or the final null is reached, so
// "A\B" gives the store folder plus "/A/B". An empty element is refused, which rules out an empty
// path, a doubled backslash and a leading or trailing one. out is written only on success.
bool KeyFolder(W32RegRoot root, const char *keyPath, std::string *out) {
    std::string folder = W32Reg_StoreFolder(root);
    if (folder.empty() || !keyPath) return false;
    std::string element;
    for (const char *p = keyPath;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!SafeElement(element)) return false;
            folder += "/" + element;
            element.clear();
            if (!*p) break;
        } else {
            element += *p;
        }
    }
    *out = folder;
    return true;
}

// Creates one level per slash: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root slash,
// which would otherwise give an empty name.
bool MakeFolders(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            // A level that already exists counts as made, so repeated writes to one key succeed.
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

}  // namespace

// Relative paths in either variable are ignored, so the store never depends on the working
// directory. The empty answer makes KeyFolder fail, and with it both reads and writes.
std::string W32Reg_StoreFolder(W32RegRoot root) {
    std::string base;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        return "";
    }
    return base + "/oxil2/registry/" + (root == W32REG_LOCAL_MACHINE ? "machine" : "user");
}

bool W32Reg_SetBinaryValue(W32RegRoot root, const char *keyPath, const char *valueName, const void *data, int size) {
    std::string folder;
    // The folders are made last, after the names and size have passed, so a refused call leaves
    // nothing on disk. Null data is accepted only with size 0, which stores an empty value.
    if (!valueName || !SafeElement(valueName) || size < 0 || size > W32REG_MAX_VALUE_SIZE || (!data && size > 0) ||
        !KeyFolder(root, keyPath, &folder) || !MakeFolders(folder))
        return false;
    std::string path = folder + "/" + valueName;
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char *p = static_cast<const char *>(data);
    int left = size;
    while (left > 0) {
        ssize_t n = write(fd, p, size_t(left));
        if (n <= 0) {
            // An interrupted write is retried from the same place; a result of 0 counts as
            // failure, so the loop cannot spin without progress.
            if (n < 0 && errno == EINTR) continue;
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= int(n);
    }
    // The order matters: the bytes are flushed before the rename makes them visible under the
    // value's name. Until then a reader still finds the earlier value.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool W32Reg_QueryBinaryValue(W32RegRoot root, const char *keyPath, const char *valueName, void *buffer, int *size) {
    std::string folder;
    if (!valueName || !size || !SafeElement(valueName) || !KeyFolder(root, keyPath, &folder)) return false;
    std::string path = folder + "/" + valueName;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > W32REG_MAX_VALUE_SIZE) {
        close(fd);
        return false;
    }
    int length = int(st.st_size);
    // A null buffer is a way to ask for the size: *size is filled in and the answer is still
    // false.
    if (!buffer || length > *size) {
        *size = length;
        close(fd);
        return false;
    }
    int done = 0;
    while (done < length) {
        ssize_t n = read(fd, static_cast<char *>(buffer) + done, size_t(length - done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        done += int(n);
    }
    close(fd);
    // Fewer bytes than fstat reported means the file shrank or a read failed; *size then keeps the
    // caller's number.
    if (done != length) return false;
    *size = length;
    return true;
}
