// Identifiers of the library's string table used by the VM host.
#pragma once

#include <cstdint>

namespace lmx::messages {

constexpr uint32_t kAttachToRunningVmFailed = 2000;
constexpr uint32_t kSeveralVmsInProcess = 2001;
constexpr uint32_t kSupportJarMissing = 2002;
constexpr uint32_t kStartupClassMissing = 2003;
constexpr uint32_t kFatalErrorTitle = 2004;
constexpr uint32_t kRuntimeCannotBeLoadedFrom = 2008;
constexpr uint32_t kRuntimeCannotBeLoaded = 2009;

}  // namespace lmx::messages
