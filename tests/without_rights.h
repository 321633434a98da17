// Runs a check in a child process that cannot change a folder, for the tests of files in
// folders the user may not write or that lie on a read-only file system.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

// Runs the check in a child process without the rights to change the folder (as the user
// "nobody" when the tests run as root); its result, or nothing when rights cannot be dropped.
inline std::optional<bool> inFolderWithoutRights(const std::filesystem::path& folder,
                                                 const std::function<bool()>& check) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    if (!root) {
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}

// Runs the check in a child process that sees the folder on a read-only mount of its own (a
// mount namespace of the child's, gone when it ends); nothing when mounts cannot be made here.
inline std::optional<bool> inReadOnlyFolder(const std::filesystem::path& folder,
                                            const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        const char* path = folder.c_str();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(path, path, nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::_exit(2);
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}
