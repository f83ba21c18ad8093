#include "pdf/atomic_file.h"

#include "core/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace pdf {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw StoreError(fmt::format("Failed to write PDF file '{}': {}", path, std::strerror(error)));
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t creation_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The rename is durable only once the folder that holds the name is on disk too.
int sync_directory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    // Some file systems cannot sync a folder (EINVAL); the file itself is on disk already.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        error = errno;
    }
    ::close(fd);
    return error;
}

} // namespace

void write_file_atomically(const std::string& path, std::string_view contents, FileAccess access) {
    if (path.empty()) {
        fail(path, ENOENT);
    }
    if (path.back() == '/') {
        fail(path, EISDIR);
    }
    const std::string directory = directory_of(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    // A short prefix of the name keeps the temporary name within the file system's name limit.
    std::string temp = fmt::format("{}/.{}.XXXXXX", directory, name.substr(0, 64));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(path, errno);
    }
    int error = 0;
    if (::fchmod(fd, access == FileAccess::OwnerOnly ? 0600 : creation_mode()) != 0 ||
        !write_all(fd, contents) || ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(path, error);
    }
    if (const int sync_error = sync_directory(directory); sync_error != 0) {
        fail(path, sync_error);
    }
}

} // namespace pdf
