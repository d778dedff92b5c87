// Whether a folder read from the registry, the environment or the deployment properties names
// one place whatever the host's current folder is. A relative one would make the library read
// its settings and load its libraries from wherever the host happens to stand, so it counts as
// not set.
#pragma once

#include <string_view>

#include "platform/ascii.h"
#include "platform/layout.h"

namespace lmx {

// Linux: a leading "/". Windows: a drive letter with its root folder ("C:\") or a UNC path
// ("\\server\..."); "\x" hangs on the current drive and "C:x" on that drive's current folder.
constexpr bool isAbsolutePath(std::string_view path) {
    if constexpr (platform::kPathSeparator == '/') {
        return !path.empty() && path[0] == '/';
    } else {
        if (path.size() < 3) return false;
        const char letter = platform::lowerAscii(path[0]);
        const bool drive = letter >= 'a' && letter <= 'z' && path[1] == ':' && path[2] == '\\';
        const bool unc = path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
        return drive || unc;
    }
}

}  // namespace lmx
