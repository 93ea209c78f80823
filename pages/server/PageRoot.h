#pragma once
// A root of the page process's own: a new user and mount namespace whose file tree is an empty,
// read-only folder holding only the given folders and files, each bound read-only (no set-id, no
// devices, no programs) at its own path. Nothing else is there: no /proc (no other process, not
// even this one's own memory or descriptors), no /dev, no home folder but the font folders in
// it. The folders that lead to a bound one can be passed through but not listed.
//
// This is how the page process's files are confined on every kernel that lets an ordinary
// process make a user namespace, Landlock or not; it works for root's processes as for anyone's.

#include <string>
#include <vector>

namespace PageRoot {

// Enters the root: true once the process sees only `paths` (those that exist; the others are
// left out). False when the kernel refuses any step (no user namespaces, none left, mounts
// refused in them); the process may then be in a user namespace of its own that confines
// nothing, and must be confined otherwise. Must run while the process has one thread and, for a
// process of root's, before its capabilities are dropped (a namespace that maps root needs them
// to be made); the capabilities it holds in the new namespace are the caller's to drop.
bool enter(const std::vector<std::string>& paths);

}  // namespace PageRoot
