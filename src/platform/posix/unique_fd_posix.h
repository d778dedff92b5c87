// The owner of a file descriptor. Linux only.
#pragma once

#include <unistd.h>

#include "platform/unique_handle.h"

namespace lmx::platform::posix {

inline void closeDescriptor(int fd) { ::close(fd); }

using UniqueFd = UniqueHandle<int, closeDescriptor, -1>;

// Closes the descriptor now, to see the error that close can report for written data.
inline bool closeNow(UniqueFd& fd) { return ::close(fd.release()) == 0; }

}  // namespace lmx::platform::posix
