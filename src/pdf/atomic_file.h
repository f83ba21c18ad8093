#pragma once

#include <string>
#include <string_view>

namespace pdf {

// Who may read a written file: as any new file of the user (0666 less the umask), or its owner alone.
enum class FileAccess { Usual, OwnerOnly };

// Writes `contents` to a new uniquely named file beside `path`, flushes it to disk, renames it over
// `path` and flushes the folder, so that the new name survives a power cut. Readers see the old file or
// the whole new one, never a part; a symbolic link at `path` is replaced, not followed.
// Throws StoreError naming the path and the system's reason; no temporary file is left behind.
void write_file_atomically(const std::string& path, std::string_view contents,
                           FileAccess access = FileAccess::Usual);

} // namespace pdf
