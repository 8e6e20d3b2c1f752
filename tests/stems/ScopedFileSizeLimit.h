// Lowers the process's file size limit while it lives, so that writing past it fails the way a
// full disk does (the limit signal is ignored meanwhile).
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace tarnwick::test
{
class ScopedFileSizeLimit final
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace tarnwick::test
