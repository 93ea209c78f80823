/*
 * Answers trapped system calls from inside the process. install sorts the given path and
 * descriptor pairs and keeps them for the SIGSYS handler. handle reads the call number and its
 * arguments from the saved registers. It answers a descriptor stat as fstat and an open of a
 * listed path with a fresh copy of that path's descriptor. It writes the result into RAX, so the
 * interrupted call returns it, refusing any other call with -EACCES.
 */
#include "pages/server/TrappedCalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace TrappedCalls {

namespace {

// Never freed: the handler may run until the process ends.
const Files* files = nullptr;

// The longest path looked up (the kernel's own bound).
constexpr std::size_t pathLimit = 4096;

// O_RDONLY is zero and cannot be tested, so an open is refused when any other access or creation
// flag is set.
constexpr int writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_PATH | O_TMPFILE;

// The value of a call made from the handler, as the kernel gives it: -errno on failure.
long value(long rc) {
    // Must run straight after the call, before anything else changes errno.
    return rc < 0 ? -static_cast<long>(errno) : rc;
}

long openFile(long directory, const char* path, long flags) {
    if (!files || !path || (flags & writing) != 0) return -EACCES;
    // A path relative to another directory cannot be matched by its text; a relative path with
    // AT_FDCWD goes on but matches only if listed as written.
    if (path[0] != '/' && directory != AT_FDCWD) return -EACCES;
    const std::size_t length = ::strnlen(path, pathLimit);
    if (length == pathLimit) return -ENAMETOOLONG;
    const std::string_view wanted(path, length);
    // Binary search relies on install having sorted the list.
    const auto it = std::lower_bound(
        files->begin(), files->end(), wanted,
        [](const std::pair<std::string, int>& f, std::string_view p) { return f.first < p; });
    if (it == files->end() || it->first != wanted) return -EACCES;
    // A descriptor of its own, read from the start (the copies share the file's offset).
    if (::lseek(it->second, 0, SEEK_SET) < 0) return value(-1);
    return value(::fcntl(it->second, F_DUPFD_CLOEXEC, 0));
}

void handle(int, siginfo_t* info, void* context) {
    // The handler's own calls overwrite errno, which the interrupted code must not see change.
    const int saved = errno;
    auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    long result = -EACCES;
#if defined(__x86_64__)
    const auto arg = [&](int n) -> long {
        // Kernel argument order on x86-64; the fourth is R10 because the syscall instruction
        // overwrites RCX.
        static constexpr int order[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
        return static_cast<long>(registers[order[n]]);
    };
    switch (info->si_syscall) {
        case SYS_newfstatat: {
            const auto* path = reinterpret_cast<const char*>(arg(1));
            if ((arg(3) & AT_EMPTY_PATH) != 0 && path && path[0] == '\0')
                result = value(::syscall(SYS_fstat, arg(0), arg(2)));
            break;
        }
        case SYS_openat:
            result = openFile(arg(0), reinterpret_cast<const char*>(arg(1)), arg(2));
            break;
        case SYS_open:
            result = openFile(AT_FDCWD, reinterpret_cast<const char*>(arg(0)), arg(1));
            break;
        default:
            break;
    }
    registers[REG_RAX] = result;
#else
    (void)info;
    (void)registers;
    (void)result;
#endif
    errno = saved;
}

}  // namespace

void install(Files given) {
    std::sort(given.begin(), given.end());
    files = new Files(std::move(given));
    struct sigaction action {};
    action.sa_sigaction = handle;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        throw std::runtime_error(
            "No se han podido filtrar las llamadas al sistema del proceso de páginas.");
}

}  // namespace TrappedCalls
