// Reading the library's registry values.
#pragma once

#include <cstddef>

#include "platform/com_types.h"
#include "platform/registry.h"

namespace lmx {

constexpr size_t kRegistryTextSize = 260;

// Reads a value of the key as text into a buffer of 260 bytes. The value's type is not
// examined, but the result is always a terminated text that holds the whole value: data
// without a terminator is terminated when there is room, and a value that does not fit is
// refused rather than cut. S_OK, or E_FAIL for a missing key or value or a refused value;
// on failure the buffer holds an empty text.
HRESULT ReadRegistryString(platform::Hive hive, const char* keyPath, const char* valueName,
                           char (&buffer)[kRegistryTextSize]);

}  // namespace lmx
