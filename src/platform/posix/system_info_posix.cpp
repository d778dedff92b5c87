// Memory status and version of the system. Linux only: the figures are capped at 32 bits as
// a 32-bit Windows process sees them, and the version is the kernel's, on no Windows platform.
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/system_info.h"

namespace lmx::platform {

namespace {

constexpr uint64_t kMaximum32 = 0xFFFFFFFFu;

uint32_t capped(uint64_t bytes) { return static_cast<uint32_t>(bytes > kMaximum32 ? kMaximum32 : bytes); }

// The address space the process has mapped, from the kernel's own count.
uint64_t mappedBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

MemoryStatus memoryStatus() {
    MemoryStatus status{0, 0};
    struct sysinfo info;
    if (sysinfo(&info) == 0) status.totalPhysical = capped(static_cast<uint64_t>(info.totalram) * info.mem_unit);
    // The space still free to map: what an address-space limit leaves, and without one far
    // more than 32 bits can say.
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        uint64_t used = mappedBytes();
        status.availableVirtual = capped(limit.rlim_cur > used ? limit.rlim_cur - used : 0);
    } else {
        status.availableVirtual = static_cast<uint32_t>(kMaximum32);
    }
    return status;
}

bool osVersion(OsVersion& version) {
    version = {kPlatformOther, 0, 0};
    struct utsname name;
    if (uname(&name) != 0) return false;
    char* rest = nullptr;
    version.majorVersion = static_cast<uint32_t>(std::strtoul(name.release, &rest, 10));
    if (rest != nullptr && *rest == '.')
        version.minorVersion = static_cast<uint32_t>(std::strtoul(rest + 1, nullptr, 10));
    return true;
}

}  // namespace lmx::platform
