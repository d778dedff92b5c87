/*
 * Builds the option list for a VM start, entry by entry and in a fixed order.
 * OptionAssembly::assemble settles the user's option text first, because three of the builders
 * read it from the shared member. Builders pass their finished entries to append, which stores
 * each one and tells the observer. The free functions do the text work: they pick class path
 * tokens out of the user's text, cut it into groups and turn each group into an entry. The summary
 * comes last, as it repeats what the list holds by then.
 */
#include "vmhost/option_assembly.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "config/product_settings.h"
#include "config/user_folders.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/module.h"
#include "platform/system_info.h"
#include "config/runtime_selection.h"
#include "jni/plugin_exception.h"

namespace lmx {

namespace {

// Serves both as the text looked for in the user's options and as the start of the option built
// here, so the two cannot drift apart.
constexpr char kExtDirsOption[] = "-Djava.ext.dirs=";
constexpr char kTrustedFolderFormat[] =
    "%s" LMX_SEP "Orvane" LMX_SEP "Java" LMX_SEP "Deployment" LMX_SEP "Lib" LMX_SEP "Trusted";
constexpr char kJssFolderFormat[] = "%s" LMX_SEP "jss";
constexpr char kRuntimeExtFolder[] = LMX_SEP "lib" LMX_SEP "ext";
constexpr uint32_t kBytesPerMiB = 1048576;
constexpr char kPluginHomeUnreadable[] =
    LMX_PRODUCT_NAME " " LMX_VERSION_TEXT " cannot be located because values in the registry key "
    "HKEY_LOCAL_MACHINE\\" LMX_PRODUCT_REGISTRY_KEY " is not found or is no longer valid.";

// The system's answer when it fits the path buffer; otherwise empty.
std::string fittingPath(uint32_t length, const char* buffer) {
    // Zero counts as no answer, and a length of the buffer's size or more as a path that did not
    // fit, so a cut path is never used.
    return length == 0 || length >= kPathBufferSize ? std::string() : std::string(buffer, length);
}

std::string formatted(const char* format, const std::string& argument) {
    std::string text(format);
    size_t at = text.find("%s");
    // Replaces the first %s, which every format passed in has; without one, replace would throw
    // std::out_of_range. The argument may have any length, and a percent sign in it stays as it
    // is.
    text.replace(at, 2, argument);
    return text;
}

// The Trusted folder below the Windows directory; empty when that directory is unknown.
std::string trustedFolder() {
    char windows[kPathBufferSize];
    std::string directory = fittingPath(platform::windowsDirectory(windows, sizeof windows), windows);
    return directory.empty() ? directory : formatted(kTrustedFolderFormat, directory);
}

// The jss folder beside the host program's executable; empty when its path is unknown.
std::string jssFolder() {
    char executable[kPathBufferSize];
    std::string path = fittingPath(platform::moduleFileName(nullptr, executable, sizeof executable), executable);
    if (path.empty()) return path;
    size_t separator = path.rfind(platform::kPathSeparator);
    // Cuts the program's name off: with a backslash as separator, C:\App\host.exe becomes C:\App,
    // and the format makes that C:\App\jss.
    if (separator != std::string::npos) path.resize(separator);
    return formatted(kJssFolderFormat, path);
}

// Exact compares the whole group, including tokens joined to it: "-server" is matched, "-server x"
// is not. Prefix looks at the beginning alone, so a size or suffix may follow.
enum class Match { Prefix, Exact };
enum class Outcome { Translate, Pass, Drop, PassWithConsole };

struct UserOptionRule {
    std::string_view test;
    Match match;
    Outcome outcome;
};

// The first row that matches decides; a group that matches none passes unchanged.
constexpr UserOptionRule kUserOptionRules[] = {
    {"-ss", Match::Prefix, Outcome::Translate},
    {"-oss", Match::Prefix, Outcome::Translate},
    {"-ms", Match::Prefix, Outcome::Translate},
    {"-mx", Match::Prefix, Outcome::Translate},
    {"-Xss", Match::Prefix, Outcome::Pass},
    {"-Xoss", Match::Prefix, Outcome::Pass},
    {"-green", Match::Exact, Outcome::Drop},
    {"-native", Match::Exact, Outcome::Drop},
    {"-client", Match::Exact, Outcome::Drop},
    {"-server", Match::Exact, Outcome::Drop},
    {"-classic", Match::Exact, Outcome::Drop},
    {"-hotspot", Match::Exact, Outcome::Drop},
    {"-Xoldjava", Match::Exact, Outcome::Drop},
    {"-verbose", Match::Prefix, Outcome::PassWithConsole},
    {"-Xprof", Match::Prefix, Outcome::PassWithConsole},
};

}  // namespace

bool readVMOptionsVariable(char* buffer) {
    if (buffer == nullptr) return false;
    buffer[0] = '\0';
    const std::optional<std::string> value = settings::readEnvironment(kVmOptionsVariable);
    // The terminator needs a place as well, so 2047 characters are the most that is accepted. A
    // longer value is refused whole, not cut in the middle of an option.
    if (!value || value->empty() || value->size() >= kUserOptionTextSize) return false;
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return true;
}

int heapLimitMiB(uint32_t physicalMiB, uint32_t availableVirtualMiB) {
    // Examples: P 48 with V 100 fails the last condition and gives 64, while P 48 with V 128 gives
    // 96. P 4096 with V 2048 gives 64, because P is not below V.
    bool roomy = physicalMiB < availableVirtualMiB && physicalMiB > 32 &&
                 (physicalMiB > 64 || availableVirtualMiB >= 128);
    return roomy ? 96 : 64;
}

namespace {

// The class path tokens after the "=": up to the first that begins with "-", each without a
// double quote at either end, joined by one blank. A token that is nothing but its quotes adds
// nothing, so the text never ends in a blank that would become part of a file name.
std::string userClassPath(const char* equals) {
    std::string path;
    // Traced: ="C:\My Dir\a.jar" -Xint holds the tokens "C:\My and Dir\a.jar" before the dash ends
    // the loop. Each loses its one quote, and the blank between them comes back, giving C:\My
    // Dir\a.jar.
    for (const char* next = equals + 1;;) {
        while (*next == ' ') ++next;
        if (*next == '\0' || *next == '-') break;
        const char* end = next;
        while (*end != '\0' && *end != ' ') ++end;
        const char* first = next;
        if (*first == '"') ++first;
        const char* last = end;
        // The comparison comes first so that a token of one lone quote, already skipped at the
        // front, does not move last before first.
        if (last > first && last[-1] == '"') --last;
        if (last > first) {
            if (!path.empty()) path += ' ';
            path.append(first, static_cast<size_t>(last - first));
        }
        next = end;
    }
    return path;
}

// Appends each entry of the list, after a list separator, without the blanks at its ends (a
// blank beside a separator came between two tokens and is no part of a file name; the blanks
// inside an entry stay). An entry that is then empty is left out: the VM would take it for
// the current folder.
void appendClassPathEntries(std::string& option, const std::string& list) {
    // Equality is let in so that an empty list gets one harmless pass. The loop ends because begin
    // moves past the separator or past the end of the list.
    for (size_t begin = 0; begin <= list.size();) {
        size_t end = list.find(platform::kListSeparator, begin);
        if (end == std::string::npos) end = list.size();
        const size_t first = list.find_first_not_of(' ', begin);
        // For a blank entry the first non-blank lies at or after end, or is npos, the largest
        // value, so both cases fail here. Passing also proves that end is at least 1, which the
        // end - 1 below needs.
        if (first < end) {
            const size_t last = list.find_last_not_of(' ', end - 1);
            option += platform::kListSeparator;
            option.append(list, first, last + 1 - first);
        }
        begin = end + 1;
    }
}

}  // namespace

std::string classPathOption(const char* runtimeHome, const char* userOptionText) {
    std::string option = "-Djava.class.path=";
    option += runtimeHome;
    option += LMX_SEP "classes";
    // The long spelling wins wherever it stands: in "-cp=a.jar -classpath=b.jar" it is b.jar that
    // is added.
    const char* found = std::strstr(userOptionText, "-classpath");
    if (found == nullptr) found = std::strstr(userOptionText, "-cp");
    if (found == nullptr) return option;
    const char* equals = std::strchr(found, '=');
    if (equals == nullptr) return option;
    appendClassPathEntries(option, userClassPath(equals));
    return option;
}

void growGroupArray(char*** array, int32_t* capacity, BlockResize resize) {
    // A capacity of zero or less counts as empty and grows to 1; after that it goes 2, 4, 8.
    const int32_t current = *capacity > 0 ? *capacity : 0;
    // A capacity that cannot be doubled, or an array of that many entries that cannot be
    // sized, fails as a refused resize does.
    if (current > INT32_MAX / 2 || static_cast<size_t>(current) * 2 > SIZE_MAX / sizeof(char*))
        throw std::bad_alloc();
    const int32_t doubled = current > 0 ? current * 2 : 1;
    // The result is kept apart from *array until it is known to be good, so after a refusal the
    // owner still holds the old block and can free it.
    void* resized = resize(*array, sizeof(char*) * static_cast<size_t>(doubled));
    if (resized == nullptr) throw std::bad_alloc();
    *array = static_cast<char**>(resized);
    *capacity = doubled;
}

void* resizeBlock(void* block, size_t size) { return std::realloc(block, size); }

UserOptionGroups::UserOptionGroups(const char* text, BlockResize resize) : resize_(resize) {
    size_t length = std::strlen(text);
    texts_ = static_cast<char*>(std::malloc(length + 1));
    groups_ = static_cast<char**>(std::malloc(sizeof(char*)));
    if (texts_ == nullptr || groups_ == nullptr) {
        // One of the two allocations may have succeeded; free ignores a null pointer, so both can
        // be released without asking which.
        release();
        throw std::bad_alloc();
    }
    capacity_ = 1;
    try {
        split(text);
    } catch (...) {
        // No destructor runs for an object that was never made.
        release();
        throw;
    }
}

UserOptionGroups::~UserOptionGroups() { release(); }

// Writes the groups one behind another into texts_. For "-Da=b  c -mx64m" the block becomes "-Da=b
// c", a terminator, "-mx64m", a terminator, with two groups. Every blank or terminator written
// between tokens replaces at least one blank of the source, so out cannot pass the end of the
// block. Text of blanks alone gives no group.
void UserOptionGroups::split(const char* text) {
    char* out = texts_;
    bool inGroup = false;
    for (const char* next = text;;) {
        while (*next == ' ') ++next;
        if (*next == '\0') break;
        const char* end = next;
        while (*end != '\0' && *end != ' ') ++end;
        if (!inGroup || *next == '-') {
            if (inGroup) *out++ = '\0';
            // The group's address is recorded before its characters are written. That works
            // because texts_ is never resized; only the array of pointers grows.
            add(out);
            inGroup = true;
        } else {
            *out++ = ' ';
        }
        std::memcpy(out, next, static_cast<size_t>(end - next));
        out += end - next;
        next = end;
    }
    *out = '\0';
}

void UserOptionGroups::release() {
    std::free(groups_);
    std::free(texts_);
    groups_ = nullptr;
    texts_ = nullptr;
}

void UserOptionGroups::add(char* group) {
    // Growing comes before the count changes, so a failed growth leaves the groups recorded so far
    // as they were.
    if (count_ == capacity_) growGroupArray(&groups_, &capacity_, resize_);
    groups_[count_++] = group;
}

UserOptionEntry userOptionEntry(const char* group) {
    const std::string_view text(group);
    // Every rule's text begins with "-".
    if (text.empty() || text[0] != '-') return {true, std::string(text), false};
    for (const UserOptionRule& rule : kUserOptionRules) {
        // The character after the "-" tells most rules apart; "-D..." options match none.
        if (text.size() < 2 || text[1] != rule.test[1]) continue;
        // A group shorter than the rule's text gives a shorter substr and so does not match.
        bool matches = rule.match == Match::Exact ? text == rule.test : text.substr(0, rule.test.size()) == rule.test;
        if (!matches) continue;
        switch (rule.outcome) {
            // group + 1 skips the dash, so "-ss512k" becomes "-Xss512k".
            case Outcome::Translate: return {true, std::string("-X") + (group + 1), false};
            case Outcome::Pass: return {true, group, false};
            case Outcome::Drop: return {false, std::string(), false};
            case Outcome::PassWithConsole: return {true, group, true};
        }
    }
    return {true, group, false};
}

// --- the assembly, in the order the VM receives the entries ------------------------------------

void pluginHomeOrThrow(RuntimeSelection& runtime, char (&buffer)[kPathBufferSize]) {
    if (!runtime.GetPluginHome(buffer)) throw JavaVMException(kPluginHomeUnreadable);
}

// The two sources are never mixed: a usable variable replaces the runtime's arguments entirely.
bool userOptionText(RuntimeSelection& runtime, char (&text)[kUserOptionTextSize]) {
    if (readVMOptionsVariable(text)) return true;
    char runtimeArgs[kRuntimeTextSize];
    runtime.GetRuntimeArgs(runtimeArgs);
    // The arguments go in through "%s", so percent signs in them are copied as plain characters;
    // text beyond the buffer is cut.
    std::snprintf(text, sizeof text, "%s", runtimeArgs);
    return false;
}

AssembledOptions OptionAssembly::assemble() {
    built_ = AssembledOptions();
    try {
        // This must run before the builders, as addClassPath, addExtDirs and addUserOptions read
        // userOptions_.
        userOptionsFromVariable_ = userOptionText(runtime_, userOptions_);
        addClassPath();
        addBootClassPath();
        addHeapLimit();
        addFixedProperties();
        addExtDirs();
        addUserOptions();
        addSummary();
    } catch (...) {
        built_ = AssembledOptions();
        throw;
    }
    // built_ is a member, so a plain return would copy the list. The next call starts by resetting
    // it.
    return std::move(built_);
}

void OptionAssembly::append(std::string&& text, OptionSource source) {
    built_.list.append(std::move(text), source);
    // The text has been moved from by now, so the observer is shown the entry as the list holds
    // it.
    observer_.option(built_.list.entries().back().text, source);
}

void OptionAssembly::addClassPath() {
    char runtimeHome[kPathBufferSize];
    runtime_.GetRuntimeHome(runtimeHome);
    observer_.userOptionText(userOptions_, userOptionsFromVariable_);
    append(classPathOption(runtimeHome, userOptions_), OptionSource::ClassPath);
}

void OptionAssembly::addBootClassPath() {
    char pluginHome[kPathBufferSize];
    pluginHomeOrThrow(runtime_, pluginHome);
    // The "/a:" form adds to the end of the VM's boot class path and leaves its own classes in
    // front.
    std::string option = "-Xbootclasspath/a:";
    option += pluginHome;
    option += LMX_SEP "lib" LMX_SEP "deploy.jar" LMX_LIST_SEP;
    option += pluginHome;
    option += LMX_SEP "lib" LMX_SEP "plugin.jar";
    if (runtime_.isJdk()) {
        char runtimeHome[kPathBufferSize];
        runtime_.GetRuntimeHome(runtimeHome);
        option += LMX_LIST_SEP;
        option += runtimeHome;
        // When the runtime home is the jre folder inside a JDK, ".." leads to the JDK itself,
        // whose lib folder holds tools.jar.
        option += LMX_SEP ".." LMX_SEP "lib" LMX_SEP "tools.jar";
    }
    append(std::move(option), OptionSource::BootClassPath);
}

void OptionAssembly::addHeapLimit() {
    platform::MemoryStatus status = platform::memoryStatus();
    // The division rounds down, so a machine just short of 64 MiB counts as 63.
    const uint32_t physicalMiB = status.totalPhysical / kBytesPerMiB;
    const uint32_t availableVirtualMiB = status.availableVirtual / kBytesPerMiB;
    int heap = heapLimitMiB(physicalMiB, availableVirtualMiB);
    observer_.heapRule(physicalMiB, availableVirtualMiB, heap);
    // The limit stands ahead of the user's options in the list; a HotSpot VM takes the last -Xmx
    // it is given, so one from the user prevails.
    append("-Xmx" + std::to_string(heap) + "m", OptionSource::HeapRule);
    append("-Dlumiox.maxHeapSize=" + std::to_string(heap) + "m", OptionSource::HeapRule);
}

void OptionAssembly::addFixedProperties() {
    constexpr OptionSource kFixed = OptionSource::Fixed;
    append("-Xverify:remote", kFixed);
    append("-Dlumiox.version=" LMX_VERSION_TEXT, kFixed);
    append("-Dlumiox.nodotversion=" LMX_NODOT_VERSION_TEXT, kFixed);
    append("-Dbrowser=orvane.plugin", kFixed);
    append("-DtrustProxy=true", kFixed);
    char runtimeHome[kPathBufferSize];
    runtime_.GetRuntimeHome(runtimeHome);
    append(formatted("-Dapplication.home=%s", runtimeHome), kFixed);
    // The same reading as the properties file's folder: a relative folder would send the Java
    // side below the host's current folder, so it counts as unset here too.
    PathBuffer profile;
    if (GetUserProfileOverride(profile))
        append(formatted("-Dlumiox.user.profile=%s", profile), OptionSource::UserProfile);
}

void OptionAssembly::addExtDirs() {
    if (std::strstr(userOptions_, kExtDirsOption) != nullptr) {
        // The folders are still named to the observer, but both existence flags are false because
        // no search was made.
        observer_.extensionFolders(trustedFolder(), false, jssFolder(), false, true);
        return;
    }
    std::string trusted = trustedFolder();
    std::string jss = jssFolder();
    // The test for an empty path comes first, so an unknown folder is never searched for.
    bool trustedExists = !trusted.empty() && platform::findFirstFileMatches(trusted.c_str());
    bool jssExists = !jss.empty() && platform::findFirstFileMatches(jss.c_str());
    observer_.extensionFolders(trusted, trustedExists, jss, jssExists, false);
    // Without either folder the property stays unset and the VM uses its default extension
    // folders.
    if (!trustedExists && !jssExists) return;
    char runtimeHome[kPathBufferSize];
    runtime_.GetRuntimeHome(runtimeHome);
    std::string option = kExtDirsOption;
    option += runtimeHome;
    // Setting java.ext.dirs replaces the VM's default, so the runtime's own lib and ext folder has
    // to be listed, here ahead of the others.
    option += kRuntimeExtFolder;
    if (trustedExists) option += platform::kListSeparator + trusted;
    if (jssExists) option += platform::kListSeparator + jss;
    append(std::move(option), OptionSource::ExtensionFolders);
}

void OptionAssembly::addUserOptions() {
    UserOptionGroups groups(userOptions_);
    for (int32_t i = 0; i < groups.count(); ++i) {
        UserOptionEntry entry = userOptionEntry(groups[i]);
        // The observer comes before the move below empties the entry's text, and hears of dropped
        // groups too.
        observer_.userOption(groups[i], entry);
        // The flag is set and never cleared here, so one such option is enough whatever follows
        // it.
        if (entry.wantsConsole) built_.wantsConsole = true;
        if (entry.kept) append(std::move(entry.text), OptionSource::UserOption);
    }
}

void OptionAssembly::addSummary() {
    std::string summary = "-Dlumiox.vm.options=";
    for (const OptionEntry& entry : built_.list.entries()) {
        summary += entry.text;
        summary += ' ';
    }
    // Appending waits until the loop is done, so the summary does not contain itself and the list
    // does not change while it is being read.
    append(std::move(summary), OptionSource::Summary);
}

}  // namespace lmx
