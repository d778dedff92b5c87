// The library's icons as icon files (.ico), as drawn by resources/gen_icon.py. The same files go
// into lmxcore.dll as Win32 icon groups under the same ids; these bytes serve the Linux build
// and the in-memory test platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmx::resources {

// The product icon: the tray icon's group.
constexpr uint32_t kProductIconId = 3001;

// An icon file's bytes: an ICONDIR, its entries and their images. They live as long as the
// program.
struct IconFile {
    const unsigned char* data;
    std::size_t size;
};

// The icon file of the icon group id; {nullptr, 0} for an id the library has no icon for.
IconFile iconFile(uint32_t id);

}  // namespace lmx::resources
