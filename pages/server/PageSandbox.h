#pragma once
// The page process's sandbox. A document that takes over Poppler (a decoder or font bug) runs
// with what this leaves it: its socket, its document, the files needed to draw (fonts, their
// configuration and cache, Poppler's data) for reading, a short list of system calls and no
// way to reach another process, to outlive the application or to raise its limits.
//
// Its files are confined in as many of these ways as the kernel offers, never in none:
//   - a root of its own (PageRoot): a user and mount namespace in which nothing but those files
//     exists, no /proc and no other folder of the user's; where the kernel lets an ordinary
//     process make user namespaces;
//   - Landlock over the same files, where the kernel has it;
//   - where it has neither, the process opens no file once its filter is in force but the fonts
//     and Poppler's character maps it opened ahead (PreloadedFonts), and is told nothing of any
//     other path.

#include <cstdint>
#include <functional>
#include <string>

#include "pages/PageConfinement.h"

namespace PageSandbox {

inline constexpr int noLandlock = PageConfinement::noLandlock;
using Confinement = PageConfinement;

// Puts the whole sandbox in force, in this order: the process is killed when `parent` ends
// (false when it has ended already); every descriptor but 0-2, `socket` and the fonts opened
// ahead is closed; the process enters its own root where it can; every capability is dropped
// and no program could regain one; processor time, address space, core dumps and file sizes are
// limited, hard limits equal to the soft ones (a write past the file-size limit fails, it does
// not kill); `warmUp` runs and settle() follows; then files are restricted with Landlock where
// the kernel has it, and system calls to an allow-list. Throws std::runtime_error when a part
// that must hold cannot be put in force. `confinement` is what holds.
bool enter(int parent, int socket, const std::function<void()>& warmUp, Confinement& confinement);

// The first part of enter(), up to the warm-up: the death signal, the descriptors, the own root,
// the privileges and the limits. A zygote stops there, warms up, settles and makes its readers,
// each of which enters the whole sandbox (what this part did again, but the own root, which it
// shares, then files and calls). False when `parent` has ended.
bool prepare(int parent, int socket);

// After the warm-up: in a process whose files neither its own root nor Landlock can confine,
// the fonts are opened ahead and the font configuration narrowed to them. Once.
void settle();

// What confines the files of a page process that enters the sandbox from this one: its root as
// prepare() left it, and the Landlock version the kernel offers.
Confinement confinement();

// Lowers the memory limit, hard and soft, to what one document of `documentBytes` (mapped into
// the process) may take. A limit once lowered cannot be raised again. In a build with
// AddressSanitizer, whose shadow memory takes more address space than any limit, the
// application watches the process's memory instead.
void limitMemory(std::int64_t documentBytes);

// The Landlock version the running kernel offers, or `noLandlock`.
int landlockVersion();

}  // namespace PageSandbox
