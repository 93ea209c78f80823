#include "pages/server/PageRoot.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace PageRoot {

namespace {

// Where the new root is made before it becomes the root: a folder every system has. Its own
// contents stay out of sight, beneath the new root's file system.
constexpr const char* staging = "/tmp";

struct Bound {
    std::string path;  // in the new root, as outside
    int fd = -1;       // the folder or file, opened before the staging folder is covered
    bool folder = false;
};

class Descriptors {
public:
    ~Descriptors() {
        for (const Bound& b : bound)
            if (b.fd >= 0) ::close(b.fd);
    }
    std::vector<Bound> bound;
};

bool writeAll(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

// The absolute, lexically normal form of `path`; empty for a relative one or one that climbs.
std::string normal(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out.find("/../") != std::string::npos || out.ends_with("/..")) return {};
    return out;
}

bool beneath(const std::string& path, const std::string& folder) {
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// The paths that exist, each opened where it is now (its mount, this namespace's); none beneath
// another (its folder's binding shows it already), parents first.
void open(const std::vector<std::string>& paths, Descriptors& out) {
    std::vector<std::string> wanted;
    for (const std::string& p : paths)
        if (std::string n = normal(p); !n.empty() && n != "/") wanted.push_back(std::move(n));
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (const std::string& path : wanted) {
        if (std::any_of(out.bound.begin(), out.bound.end(),
                        [&](const Bound& b) { return b.folder && beneath(path, b.path); }))
            continue;
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) continue;  // absent here
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
            ::close(fd);
            continue;
        }
        out.bound.push_back({path, fd, S_ISDIR(info.st_mode)});
    }
}

// The mount flags a bind of `fd`'s mount must keep: those the kernel locks on a mount that comes
// from another namespace (its access-time rule, and no set-id or devices where it had none).
unsigned long lockedFlags(int fd) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0) return 0;
    unsigned long flags = 0;
    if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return flags;
}

constexpr unsigned long sealed = MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC;

// Makes the folders that lead to `path` beneath the staging root, listing the ones it made.
bool makeWay(const std::string& path, bool folder, std::vector<std::string>& made) {
    std::string at = staging;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        at += "/" + path.substr(start, end - start);
        const bool last = end == path.size();
        if (last && !folder) {
            const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
            if (fd < 0) return false;
            ::close(fd);
        } else if (::mkdir(at.c_str(), 0700) == 0) {
            if (!last) made.push_back(at);
        } else if (errno != EEXIST) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool bind(const Bound& b) {
    const std::string source = "/proc/self/fd/" + std::to_string(b.fd);
    const std::string target = staging + b.path;
    // A mount with mounts beneath it that came from another namespace may only be bound whole.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 &&
        (errno != EINVAL ||
         ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0))
        return false;
    return ::mount(nullptr, target.c_str(), nullptr,
                   MS_BIND | MS_REMOUNT | sealed | lockedFlags(b.fd), nullptr) == 0;
}

}  // namespace

bool enter(const std::vector<std::string>& paths) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The same ids inside as outside: files keep their owners, and the process is no one else.
    if (!writeAll("/proc/self/setgroups", "deny") ||
        !writeAll("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeAll("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return false;
    // Nothing mounted here reaches the namespace it came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Opened in this namespace (a mount of another cannot be bound here), before the staging
    // folder is covered.
    Descriptors opened;
    open(paths, opened);
    if (::mount("tmpfs", staging, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "mode=0700,size=64k,nr_inodes=1024") != 0)
        return false;
    std::vector<std::string> made = {staging};
    for (const Bound& b : opened.bound)
        if (!makeWay(b.path, b.folder, made)) return false;
    // The way to each bound path can be passed, not read: the root lists nothing.
    for (const std::string& folder : made)
        if (::chmod(folder.c_str(), 0111) != 0) return false;
    for (const Bound& b : opened.bound)
        if (!bind(b)) return false;
    // The staging folder becomes the root; the old one is let go, with every mount in it.
    if (::chdir(staging) != 0) return false;
    if (::syscall(SYS_pivot_root, ".", ".") == 0) {
        if (::umount2(".", MNT_DETACH) != 0) return false;
    } else if (::chroot(".") != 0) {
        // (A root file system that cannot be pivoted, as an initial one in memory: the old root
        // stays mounted, out of reach of a process that cannot change its root again.)
        return false;
    }
    if (::chdir("/") != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_BIND | MS_REMOUNT | sealed, nullptr) == 0;
}

}  // namespace PageRoot
