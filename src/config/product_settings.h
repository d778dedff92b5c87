// The product's settings: every registry key, value name and environment variable the library
// reads is named here once, and read here by a typed function whose empty result means that
// the setting cannot be used. A reader opens keys for reading only and never creates one.
//
// "JavaHome" is read by three users, each with the rule it has always had; the rules stand
// side by side below, so that a change to one is seen to leave the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lmx_product.h"
#include "platform/registry.h"

namespace lmx {

// HKEY_LOCAL_MACHINE: the product's version key, which holds "JavaHome" and "HideSystemTrayIcon".
constexpr char kProductRegistryKey[] = LMX_PRODUCT_REGISTRY_KEY;
// HKEY_CURRENT_USER: the per-user key of "BalloonShown".
constexpr char kBalloonRegistryKey[] = "SOFTWARE\\" LMX_COMPANY_NAME "\\Java Runtime Environment\\" LMX_VERSION_TEXT;
constexpr char kJavaHomeValue[] = "JavaHome";
constexpr char kHideSystemTrayIconValue[] = "HideSystemTrayIcon";
constexpr char kBalloonShownValue[] = "BalloonShown";

// The environment variables the library reads.
constexpr char kDeployPerfEnabledVariable[] = "DEPLOY_PERF_ENABLED";
constexpr char kPathVariable[] = "PATH";
constexpr char kVmOptionsVariable[] = "_LMX_VM_OPTIONS";
constexpr char kUserProfileOverrideVariable[] = "USER_LMX_PROFILE";
constexpr char kUserProfileVariable[] = "USERPROFILE";

namespace settings {

// A value as stored: its type and its data, whole.
struct StoredValue {
    uint32_t type = platform::kRegNone;
    std::vector<uint8_t> data;
};

// The value of the key, whatever its type and size; nothing when the key cannot be opened for
// reading or the value cannot be read.
std::optional<StoredValue> readStoredValue(platform::Hive hive, const char* key, const char* name);

// The variable's whole value, however long; nothing when it is unset.
std::optional<std::string> readEnvironment(const char* name);

// --- "JavaHome", three ways ---------------------------------------------------------------

// For the plug-in home (the runtime selection, and the diagnosis that explains it): the value
// as text of at most 259 characters, its type not examined; data without a terminator is taken
// whole when it leaves room for one. Nothing for a missing key or value or a longer text.
// Whether the text names a folder is the caller's question (isAbsolutePath).
std::optional<std::string> javaHomeText();

// For the console component's library: a string, expandable string or multi-string value whose
// data, of at most 260 bytes, ends with its terminator (a multi-string with two), naming an
// absolute folder. The folder, or the error: the registry's own for the key, else 13 (invalid
// data) for a missing, mistyped, unterminated, longer, empty or relative value.
struct ComponentHome {
    uint32_t error = 0;
    std::string folder;
};
ComponentHome componentJavaHome();

// For the performance recorder's library: the value's first 260 bytes of data, its type not
// examined, up to its first terminator or its end; nothing when that is not an absolute folder
// (the library would come from below the current drive's root or the host's current folder, and
// run at the first marker) or the value cannot be read.
std::optional<std::string> recorderJavaHome();

// --- the performance recorder -------------------------------------------------------------

// Whether start-up markers are asked for: DEPLOY_PERF_ENABLED is set, and is not the word
// false in any letter case (an empty value asks for them).
bool recordingWanted();

}  // namespace settings
}  // namespace lmx
