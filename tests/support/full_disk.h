// FullDisk: holds the process's file size limit at a few bytes for its life, as a disk with that
// much room left: writes past it fail (the signal that would end the process is ignored
// meanwhile).
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace test_support {

class FullDisk {
public:
    explicit FullDisk(rlim_t room) {
        getrlimit(RLIMIT_FSIZE, &old);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = room;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit old{};
    void (*previousHandler)(int) = nullptr;
};

}  // namespace test_support
