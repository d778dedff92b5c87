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

}  // namespace lmx::platform
