#include "config/runtime_selection.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/absolute_path.h"
#include "config/deployment_properties.h"
#include "config/property_keys.h"
#include "config/product_settings.h"
#include "config/user_folders.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/layout.h"

namespace lmx {

namespace {

constexpr char kDefaultRuntime[] = "Default";

using Line = SelectionObserver::Line;
using Home = SelectionObserver::Home;

enum class PropertyKey { OsArch, OsName, Path, Args, Type, Other };

PropertyKey propertyKeyOf(std::string_view key) {
    struct Known {
        std::string_view name;
        PropertyKey key;
    };
    static constexpr Known kKnown[] = {{kOsArchKey, PropertyKey::OsArch},
                                       {kOsNameKey, PropertyKey::OsName},
                                       {kPathKey, PropertyKey::Path},
                                       {kArgsKey, PropertyKey::Args},
                                       {kTypeKey, PropertyKey::Type}};
    for (const Known& known : kKnown)
        if (platform::equalsIgnoringAsciiCase(key, known.name)) return known.key;
    return PropertyKey::Other;
}

// Keys and values are terminated texts: a NUL byte within a line ends them.
std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

template <size_t N>
void copyText(char (&target)[N], const char* text) {
    std::snprintf(target, N, "%s", text);
}

// Whether the folder holds a VM library that this build takes from a path line: the file opens
// for reading. A relative folder holds nothing: it would be looked for below the host's current
// folder.
bool holdsVmLibrary(const std::string& folder) {
    if (!isAbsolutePath(folder)) return false;
    for (const char* format : platform::kPathLineVmPathFormats) {
        char testPath[kPathBufferSize];
        int length = std::snprintf(testPath, sizeof testPath, format, folder.c_str(), platform::kVmLibraryFileName);
        // A path that long cannot be opened on the system this library is made for.
        if (length < 0 || static_cast<size_t>(length) >= sizeof testPath) continue;
        if (platform::openFileForReading(testPath)) return true;
    }
    return false;
}

}  // namespace

RuntimeSelection::RuntimeSelection() {
    copyText(runtimePath_, kDefaultRuntime);
    runtimeHome_[0] = '\0';
    runtimeArgs_[0] = '\0';
    pluginHome_[0] = '\0';
}

RuntimeSelection::~RuntimeSelection() = default;

void RuntimeSelection::EnsureSelected() {
    if (selected_) return;
    selected_ = true;
    pluginHomeState_ = PluginHomeState::NotRead;
    isJdk_ = false;
    pathRefused_ = false;
    copyText(runtimePath_, kDefaultRuntime);
    runtimeHome_[0] = '\0';
    runtimeArgs_[0] = '\0';
    ReadDeploymentProperties();
    ResolveRuntimeHome();
}

bool RuntimeSelection::ReadDeploymentProperties() {
    char path[kPathBufferSize];
    if (!GetDeploymentPropertiesPath(path, sizeof path)) {
        if (observer_ != nullptr) observer_->propertiesFile("", false);
        return false;
    }
    platform::OpenFile file = platform::openFileForReading(path);
    if (observer_ != nullptr) observer_->propertiesFile(path, static_cast<bool>(file));
    if (!file) return false;
    TextModeLineReader lines(file.get());
    std::string_view line;
    uint32_t number = 1;
    while (lines.next(line)) {
        std::string_view key;
        std::string value;
        const Line outcome = handlePropertyLine(line, key, value);
        if (observer_ != nullptr) observer_->propertyLine(number, line, key, value, outcome);
        if (SelectionObserver::stopsReading(outcome)) return false;
        if (lines.endedLine()) ++number;
    }
    if (lines.cutAtLimit() && observer_ != nullptr) observer_->propertiesCut(kPropertiesFileLimit);
    return true;
}

Line RuntimeSelection::handlePropertyLine(std::string_view line, std::string_view& key, std::string& value) {
    if (line.empty()) return Line::Blank;
    if (line[0] == '#') return Line::Comment;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Line::NoEquals;
    key = upToNul(line.substr(0, equals));
    // Most lines of the file belong to other settings: their values are never unescaped, and
    // copied only for an observer, which is shown them as written.
    const PropertyKey which = propertyKeyOf(key);
    if (which == PropertyKey::Other) {
        if (observer_ != nullptr) value.assign(upToNul(line.substr(equals + 1)));
        return Line::UnknownKey;
    }
    value.assign(upToNul(line.substr(equals + 1)));
    UnescapeValue(value);
    // A \u0000 escape ends the value as well.
    value.resize(upToNul(value).size());

    switch (which) {
        case PropertyKey::OsArch:
            return platform::equalsIgnoringAsciiCase(value, platform::kBuildOsArch) ? Line::OsArchMatches
                                                                                    : Line::OsArchStops;
        case PropertyKey::OsName:
            return platform::equalsIgnoringAsciiCase(value, "Windows") ? Line::OsNameMatches : Line::OsNameStops;
        case PropertyKey::Path: {
            if (holdsVmLibrary(value)) {
                copyText(runtimePath_, value.c_str());
                pathRefused_ = false;
                return Line::Path;
            }
            char pluginHome[kPathBufferSize];
            if (!GetPluginHome(pluginHome)) return Line::PathWithoutPluginHome;
            copyText(runtimePath_, pluginHome);
            pathRefused_ = true;
            return Line::PathWithoutClientVm;
        }
        case PropertyKey::Args:
            // Arguments that do not fit are refused whole: cut ones would hand the VM half an
            // option. The previous args line stays in force.
            if (value.size() >= sizeof runtimeArgs_) return Line::ArgsTooLong;
            copyText(runtimeArgs_, value.c_str());
            return Line::Args;
        case PropertyKey::Type:
            if (!platform::equalsIgnoringAsciiCase(value, "JDK")) return Line::OtherType;
            isJdk_ = true;
            return Line::JdkType;
        case PropertyKey::Other: break;
    }
    return Line::UnknownKey;
}

void RuntimeSelection::ResolveRuntimeHome() {
    if (platform::equalsIgnoringAsciiCase(runtimePath_, kDefaultRuntime)) {
        char pluginHome[kPathBufferSize];
        const bool known = GetPluginHome(pluginHome);
        if (known) copyText(runtimeHome_, pluginHome);
        reportHome(known ? Home::PluginHome : Home::NoPluginHome, "");
        return;
    }
    char candidate[kRuntimeTextSize];
    int length = std::snprintf(candidate, sizeof candidate, isJdk_ ? "%s" LMX_SEP "jre" : "%s", runtimePath_);
    if (length < 0 || static_cast<size_t>(length) >= sizeof candidate) {
        reportHome(Home::TooLong, runtimePath_);
        return;
    }
    char shortForm[kPathBufferSize];
    uint32_t shortLength = platform::shortPathName(candidate, shortForm, sizeof shortForm);
    if (shortLength == 0 || shortLength >= sizeof shortForm) {
        reportHome(Home::NoShortForm, candidate);
        return;
    }
    copyText(runtimeHome_, shortForm);
    reportHome(pathRefused_ ? Home::InsteadOfRefusedPath : isJdk_ ? Home::ConfiguredJdkRuntime : Home::Configured,
               candidate);
}

void RuntimeSelection::reportHome(Home reason, std::string_view candidate) {
    if (observer_ != nullptr) observer_->runtimeHome(runtimeHome_, reason, candidate);
}

bool RuntimeSelection::GetRuntimeHome(char (&buffer)[kPathBufferSize]) {
    EnsureSelected();
    copyText(buffer, runtimeHome_);
    return true;
}

bool RuntimeSelection::GetRuntimeArgs(char (&buffer)[kRuntimeTextSize]) {
    EnsureSelected();
    copyText(buffer, runtimeArgs_);
    return true;
}

bool RuntimeSelection::GetPluginHome(char (&buffer)[kPathBufferSize]) {
    EnsureSelected();
    ensurePluginHomeRead();
    copyText(buffer, pluginHome_);
    return pluginHomeState_ == PluginHomeState::Known;
}

void RuntimeSelection::ensurePluginHomeRead() {
    if (pluginHomeState_ != PluginHomeState::NotRead) return;
    pluginHome_[0] = '\0';
    // An empty or relative value names no folder of its own: the root of the current drive, or
    // some folder below the host's current one. It counts as not set.
    const std::optional<std::string> javaHome = settings::javaHomeText();
    if (!javaHome || !isAbsolutePath(*javaHome)) {
        pluginHomeState_ = PluginHomeState::Unreadable;
        return;
    }
    pluginHomeState_ = PluginHomeState::Known;
    uint32_t length = platform::shortPathName(javaHome->c_str(), pluginHome_, sizeof pluginHome_);
    // No short form can be made of a folder that does not exist (or of one whose short form
    // would not fit): the value as read serves, so messages name what the registry says.
    if (length == 0 || length >= sizeof pluginHome_) copyText(pluginHome_, javaHome->c_str());
}

bool RuntimeSelection::isJdk() {
    EnsureSelected();
    return isJdk_;
}

}  // namespace lmx
