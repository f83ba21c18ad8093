#pragma once

#include <string>

namespace core {

// The folder of this user inside the shared folder `parent` ("varnaby-" and the user id), for files that
// hold client names. Created with mode 0700 when missing. Throws StoreError when what stands there is not
// a real folder of this user (a link, a file, a folder of someone else); it is then left untouched.
std::string private_folder(const std::string& parent);

} // namespace core
