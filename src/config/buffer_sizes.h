// The sizes of the configuration's text buffers, terminating NUL included.
#pragma once

#include <cstddef>

namespace lmx {

// A path, a registry string or an environment value: the system's longest path.
constexpr size_t kPathBufferSize = 260;
// The runtime's folder, home and arguments as the selection keeps them.
constexpr size_t kRuntimeTextSize = 1024;

}  // namespace lmx
