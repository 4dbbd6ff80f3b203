/* Fault injection for whole-program tests, loaded with LD_PRELOAD: every rename and fsync the
 * program makes is logged, and a rename can be held so that the test kills the program between
 * two renames.
 *
 *   OXIL_FAULT_LOG    file the calls are appended to, one line each:
 *                     "fsync <path>", "rename <from> <to>", "held <to>"
 *   OXIL_FAULT_HOLD   while this file exists, renames whose target contains OXIL_FAULT_MATCH are
 *                     counted, and the one numbered OXIL_FAULT_AFTER (from 1) is done and then
 *                     held: the program sleeps there until it is killed.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void log_line(const char *what, const char *a, const char *b) {
    const char *path = getenv("OXIL_FAULT_LOG");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[3 * PATH_MAX];
    int n = snprintf(line, sizeof(line), b ? "%s %s %s\n" : "%s %s\n", what, a, b);
    if (n > 0)
        (void)!write(fd, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
    close(fd);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    target[n > 0 ? n : 0] = 0;
    int result = real(fd);
    log_line("fsync", target, NULL);
    return result;
}

int rename(const char *from, const char *to) {
    static int (*real)(const char *, const char *);
    static int counted;
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    int result = real(from, to);
    log_line("rename", from, to);
    const char *hold = getenv("OXIL_FAULT_HOLD");
    const char *match = getenv("OXIL_FAULT_MATCH");
    const char *after = getenv("OXIL_FAULT_AFTER");
    if (result == 0 && hold && match && after && access(hold, F_OK) == 0 && strstr(to, match) &&
        ++counted == atoi(after)) {
        log_line("held", to, NULL);
        for (;;)
            pause();
    }
    return result;
}
