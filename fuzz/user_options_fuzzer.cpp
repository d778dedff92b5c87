// The user's VM option text: any text of at most 2047 characters (the longest that
// "_LMX_VM_OPTIONS" may give) through the grouping, the translation and the class path tokens,
// and then through a whole VM start against the in-memory platform and the unit tests' stand-in
// VM library. Stops with abort() when an answer breaks what every text must give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/layout.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "support/fake_jvm.h"
#include "vmhost/java_vm_launcher.h"
#include "vmhost/option_assembly.h"

namespace {

using lmx::kUserOptionTextSize;

constexpr char kRuntimeHome[] = "/opt/lumiox";
constexpr char kClassPathPrefix[] = "-Djava.class.path=";
constexpr char kSummaryPrefix[] = "-Dlumiox.vm.options=";
constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
// The entries of every start before the user's: class path, boot class path, the two heap
// entries, five fixed properties and the application home (no profile variable, no extension
// folder on this machine).
constexpr size_t kStandardEntries = 10;

void require(bool condition, const char* what, std::string_view detail = {}) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "[%.*s]\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text's tokens: what lies between runs of blanks (tabs are no blanks).
std::vector<std::string_view> tokensOf(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

struct Kept {
    std::vector<std::string> entries;
    bool console = false;
};

Kept checkGroups(const std::string& text) {
    lmx::UserOptionGroups groups(text.c_str());
    const std::vector<std::string_view> tokens = tokensOf(text);
    require(groups.count() <= static_cast<int32_t>(tokens.size()), "no more groups than tokens");
    require((groups.count() == 0) == tokens.empty(), "a text with a token has a group");

    Kept kept;
    size_t total = 0;
    std::vector<std::string_view> regrouped;
    for (int32_t i = 0; i < groups.count(); ++i) {
        const std::string_view group = groups[i];
        total += group.size();
        require(!group.empty(), "a group is never empty");
        require(group.front() != ' ' && group.back() != ' ', "a group has no blank at its ends", group);
        require(group.find("  ") == std::string_view::npos, "a group has no two blanks in a row", group);
        require(i == 0 || group.front() == '-', "only the first group may begin without a dash", group);
        const std::vector<std::string_view> inside = tokensOf(group);
        for (size_t k = 1; k < inside.size(); ++k) {
            require(inside[k].front() != '-', "a token with a dash starts a group of its own", group);
        }
        regrouped.insert(regrouped.end(), inside.begin(), inside.end());

        const lmx::UserOptionEntry entry = lmx::userOptionEntry(groups[i]);
        if (!entry.kept) {
            require(!entry.wantsConsole, "a dropped option wants no console");
            const char* const kDropped[] = {"-green", "-native", "-client", "-server", "-classic", "-hotspot",
                                            "-Xoldjava"};
            bool known = false;
            for (const char* name : kDropped) known = known || group == name;
            require(known, "only the old VM choices are dropped", group);
            continue;
        }
        const std::string translated = "-X" + std::string(group.substr(1));
        require(entry.text == group || entry.text == translated, "an option passes as it is or translated", group);
        if (entry.wantsConsole) {
            require(beginsWith(entry.text, "-verbose") || beginsWith(entry.text, "-Xprof"),
                    "only -verbose and -Xprof want the console", group);
        }
        kept.entries.push_back(entry.text);
        kept.console = kept.console || entry.wantsConsole;
    }
    require(total <= text.size(), "the groups are never longer than the text");
    require(regrouped == tokens, "the groups hold the text's tokens in order");
    return kept;
}

void checkClassPath(const std::string& text) {
    const std::string option = lmx::classPathOption(kRuntimeHome, text.c_str());
    const std::string base = std::string(kClassPathPrefix) + kRuntimeHome + LMX_SEP "classes";
    require(beginsWith(option, kClassPathPrefix), "the class path option begins with -Djava.class.path=", option);
    require(beginsWith(option, base), "the class path begins with the runtime's classes folder", option);
    const bool userClassPath =
        text.find("-classpath") != std::string::npos || text.find("-cp") != std::string::npos;
    if (!userClassPath) {
        require(option == base, "without -classpath or -cp the class path is the classes folder", option);
        return;
    }
    if (option == base) return;
    require(option[base.size()] == lmx::platform::kListSeparator, "the user's class path follows a list separator",
            option);
    const std::string_view tail = std::string_view(option).substr(base.size() + 1);
    require(tail.size() <= text.size(), "the user's class path is never longer than the text", option);
    // An empty entry would name the current folder; a blank at either end of one would be
    // part of its file name.
    for (size_t begin = 0; begin <= tail.size();) {
        size_t end = tail.find(lmx::platform::kListSeparator, begin);
        if (end == std::string_view::npos) end = tail.size();
        const std::string_view entry = tail.substr(begin, end - begin);
        require(!entry.empty(), "no class path entry is empty", option);
        require(entry.front() != ' ' && entry.back() != ' ', "no class path entry has a blank at its ends", option);
        begin = end + 1;
    }
}

// The general launcher, whose start ends once the VM runs: the stand-in VM has no Java classes
// to register natives with or to set up, and only the options matter here.
class OptionsOnlyLauncher : public lmx::JavaVMLauncher {
public:
    void registerNatives(JNIEnv*) override {}
};

// A whole start with the text in "_LMX_VM_OPTIONS": the VM receives the class path, the
// standard entries, the kept user options in their order and the summary of them all.
void checkStart(const std::string& text, const Kept& kept) {
    lmx::fake::reset();
    lmx::testing::FakeJvm::reset();
    lmx::fake::addFile(kRuntimeHome);
    lmx::fake::registry(lmx::platform::Hive::LocalMachine)
        .setValue(kProductKey, "JavaHome", lmx::platform::RegistryValue::string(kRuntimeHome));
    lmx::fake::addModule(std::string(kRuntimeHome) + "/lib/server/libjvm.so",
                         lmx::testing::FakeJvm::instance().exports());
    lmx::fake::setEnv("_LMX_VM_OPTIONS", text);

    OptionsOnlyLauncher launcher;
    require(launcher.start(nullptr), "the VM starts");
    std::vector<std::string> received = lmx::testing::FakeJvm::instance().options;
    const bool console = !received.empty() && received.back() == "vfprintf";
    if (console) received.pop_back();
    require(console == kept.console, "the output hook is there exactly when an option wants the console");
    require(!received.empty() && received.back() == "abort", "the abort hook follows the entries");
    received.pop_back();
    require(received.size() == kStandardEntries + kept.entries.size() + 1, "the VM receives every entry");

    require(received.front() == lmx::classPathOption(kRuntimeHome, text.c_str()),
            "the VM's class path is the one of the text", received.front());
    const std::vector<std::string> user(received.begin() + kStandardEntries, received.end() - 1);
    require(user == kept.entries, "the VM receives the kept user options in their order");
    std::string summary = kSummaryPrefix;
    for (size_t i = 0; i + 1 < received.size(); ++i) summary += received[i] + ' ';
    require(received.back() == summary, "the last entry sums up all others", received.back());
    launcher.shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A NUL-free text that "_LMX_VM_OPTIONS" can give whole.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    if (text.size() >= kUserOptionTextSize) text.resize(kUserOptionTextSize - 1);

    const Kept kept = checkGroups(text);
    checkClassPath(text);
    checkStart(text, kept);
    return 0;
}
