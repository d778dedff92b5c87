// File names and path shapes that differ between the two builds. Chosen by the build, not by
// the backend, so unit tests against the fake see the same paths as the real library.
#pragma once

namespace lmx::platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
constexpr char kListSeparator = ';';
#define LMX_SEP "\\"
#define LMX_LIST_SEP ";"
constexpr const char kVmLibraryFileName[] = "jvm.dll";
constexpr const char kClientVmPathFormat[] = "%s\\bin\\client\\%s";
constexpr const char kServerVmPathFormat[] = "%s\\bin\\server\\%s";
constexpr const char kRuntimeBinSuffix[] = "\\bin";
constexpr const char kLibraryFileName[] = "lmxcore.dll";
constexpr const char kDeployLibrarySuffix[] = "\\bin\\deploy.dll";
constexpr const char kControlPanelFormat[] = "%s\\lmxpanel.exe";
constexpr const char kControlPanelFileName[] = "lmxpanel.exe";
#else
constexpr char kPathSeparator = '/';
constexpr char kListSeparator = ':';
#define LMX_SEP "/"
#define LMX_LIST_SEP ":"
constexpr const char kVmLibraryFileName[] = "libjvm.so";
constexpr const char kClientVmPathFormat[] = "%s/lib/client/%s";
constexpr const char kServerVmPathFormat[] = "%s/lib/server/%s";
constexpr const char kRuntimeBinSuffix[] = "/bin";
constexpr const char kLibraryFileName[] = "liblmxcore.so";
constexpr const char kDeployLibrarySuffix[] = "/bin/libdeploy.so";
constexpr const char kControlPanelFormat[] = "%s/lmxpanel";
constexpr const char kControlPanelFileName[] = "lmxpanel";
#endif

// The architecture a deployment properties file's osarch line must name for this build; any
// other value, the other Windows width's included, stops the reading. The properties file is
// the user's, shared by a 32-bit and a 64-bit library side by side.
// Where a path line's folder must hold a VM library for it to be used: a 64-bit runtime has no
// client VM, so the 64-bit library takes the server one too, after the client one.
#if defined(_WIN64)
constexpr const char kBuildOsArch[] = "amd64";
constexpr const char* const kPathLineVmPathFormats[] = {kClientVmPathFormat, kServerVmPathFormat};
#else
constexpr const char kBuildOsArch[] = "x86";
constexpr const char* const kPathLineVmPathFormats[] = {kClientVmPathFormat};
#endif

}  // namespace lmx::platform
