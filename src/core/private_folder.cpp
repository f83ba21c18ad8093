/*
 * Creates or reuses the current user's own folder under a given parent, and returns its path after
 * checking owner and mode.
 */
#include "core/private_folder.h"

#include "core/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace core {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw StoreError(fmt::format("Failed to use private folder '{}': {}", path, reason));
}

} // namespace

std::string private_folder(const std::string& parent) {
    const std::string path = fmt::format("{}/varnaby-{}", parent, ::geteuid());
    // A folder left by an earlier call is accepted here; the checks below decide whether it can be
    // used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(path, std::strerror(errno));
    }
    // Others may plant anything in a shared folder: check what was opened, without following a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(path, errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno));
    }
    // Owner and mode are read and changed through the descriptor, so both concern the folder that
    // was opened even if the path is replaced meanwhile.
    struct stat st {};
    // Kept as text instead of thrown at once, so that the descriptor is closed before fail throws.
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
        problem = "owned by another user";
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        problem = std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty()) {
        fail(path, problem);
    }
    return path;
}

} // namespace core
