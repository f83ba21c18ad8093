#pragma once

#include <string>
#include <string_view>

namespace pdf {

// Writes `contents` to a new uniquely named file beside `path`, flushes it to disk and renames it over
// `path`. Readers see the old file or the whole new one, never a part; a symbolic link at `path` is
// replaced, not followed. The file gets the mode of a newly created file (0666 less the umask).
// Throws StoreError naming the path and the system's reason; no temporary file is left behind.
void write_file_atomically(const std::string& path, std::string_view contents);

} // namespace pdf
