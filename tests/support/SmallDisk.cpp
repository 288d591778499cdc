/*
 * Gives tests a small, private memory file system. runOnSmallDisk hands makeSmallDisk to
 * runInChild as the set-up step, so the mount exists only in the forked child's mount namespace
 * and goes away with the child. Inside the body, fillDisk and setDiskReadOnly act on that mount to
 * make writes fail, either for lack of room or because the file system is read-only.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tavlo::test {

namespace {

// Must be called straight after the failing call, before anything else can change errno.
std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool writeFile(const char* file, const std::string& text) {
    std::ofstream out(file);
    // True only when both the write and the flush succeeded, so an error the kernel reports on
    // writing a proc file is seen.
    return static_cast<bool>(out << text << std::flush);
}

// In the child: a mount namespace whose mounts stay in it, with the memory file system on `folder`.
std::string makeSmallDisk(const std::filesystem::path& folder, size_t bytes) {
    // Read before unshare, because in a new user namespace the ids are unmapped until the maps
    // below are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // Without root, the user namespace grants the right to mount. setgroups must be denied
        // before gid_map may be written, and each map makes id 0 inside the caller's own id
        // outside.
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return failed("mapping the user");
    }
    // Recursive private propagation keeps the mount below from showing up in the parent's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making mounts private");
    std::error_code ignored;
    // Errors are ignored here; a folder that cannot be made shows up as the mount failing.
    std::filesystem::create_directories(folder, ignored);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tavlo-small-disk", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return failed("mounting");
    return "";
}

} // namespace

NamespaceRun runOnSmallDisk(const std::filesystem::path& folder, size_t bytes, const std::function<void()>& body) {
    return runInChild([&] { return makeSmallDisk(folder, bytes); }, body);
}

void fillDisk(const std::filesystem::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Writes whole blocks, each flushed so that a full disk is noticed at once, until a write or a
    // flush fails.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    // The last partial block, byte by byte.
    filler.clear();
    while (filler.put('f') && filler.flush()) {}
}

std::string setDiskReadOnly(const std::filesystem::path& folder, bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    // A remount changes only the flags of the mount on folder; the files on it are kept.
    return mount(nullptr, folder.c_str(), nullptr, flags, nullptr) == 0 ? "" : failed("remounting");
}

} // namespace tavlo::test
