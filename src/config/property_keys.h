// The keys of the deployment properties file that the library reads: those of its own runtime,
// version-qualified, and the runtime type, which is not. Keys compare without regard to ASCII
// letter case.
#pragma once

#include <string_view>

#include "lmx_product.h"

namespace lmx {

#define LMX_RUNTIME_KEY(name) "deployment.lumx.jre." LMX_VERSION_TEXT "." name
constexpr std::string_view kOsArchKey = LMX_RUNTIME_KEY("osarch");
constexpr std::string_view kOsNameKey = LMX_RUNTIME_KEY("osname");
constexpr std::string_view kPathKey = LMX_RUNTIME_KEY("path");
constexpr std::string_view kArgsKey = LMX_RUNTIME_KEY("args");
#undef LMX_RUNTIME_KEY
constexpr std::string_view kTypeKey = "lumiox.jre.type";

constexpr std::string_view kPropertyKeys[] = {kOsArchKey, kOsNameKey, kPathKey, kArgsKey, kTypeKey};

}  // namespace lmx
