// VM options that Java releases stopped honouring, and runtimes this build cannot load.
#include "diagnosis/option_warnings.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace lmx::diagnosis {

namespace {

using Effect = Warning::Effect;

// How an entry of the option list is compared with a known option's text.
using Matcher = bool (*)(const std::string& option, const char* text);

bool startsWith(const std::string& option, const char* text) { return option.compare(0, std::strlen(text), text) == 0; }

bool exactly(const std::string& option, const char* text) { return option == text; }

// The name of a -XX option: "-XX:+Name", "-XX:-Name" or "-XX:Name=value" all give "Name";
// anything else gives an empty text.
std::string flagName(const std::string& option, bool* enabled = nullptr) {
    if (!startsWith(option, "-XX:")) return std::string();
    size_t at = 4;
    if (enabled != nullptr) *enabled = at < option.size() && option[at] == '+';
    if (at < option.size() && (option[at] == '+' || option[at] == '-')) ++at;
    return option.substr(at, option.find('=', at) - at);
}

// A -XX option of that name in any form: set, cleared or given a value.
bool flagOfName(const std::string& option, const char* text) { return flagName(option) == text; }

// Any -XX option whose name begins with the text: a whole family of tuning flags.
bool flagOfFamily(const std::string& option, const char* text) {
    const std::string name = flagName(option);
    return !name.empty() && startsWith(name, text);
}

// "-XX:+Name" only: clearing a feature that is gone does what it asked for.
bool flagSwitchedOn(const std::string& option, const char* text) {
    bool enabled = false;
    return flagName(option, &enabled) == text && enabled;
}

// A property that the VM refuses only with a value: "-Djava.ext.dirs=" alone is accepted by
// every release (tried on 17 and 25), as it names no folder.
bool propertyWithValue(const std::string& option, const char* text) {
    return startsWith(option, text) && option.size() > std::strlen(text);
}

// "-Djava.security.manager", with no value, an empty one, "allow" or a class name, asks for a
// Security Manager or for leave to install one; only "disallow" asks for none.
bool enablesSecurityManager(const std::string& option, const char* text) {
    if (option == text) return true;
    const std::string withEquals = std::string(text) + "=";
    return startsWith(option, withEquals.c_str()) && option.compare(withEquals.size(), std::string::npos, "disallow") != 0;
}

// A release from which a known option behaves a certain way; `since` 0 marks an unused stage.
struct Stage {
    int since;
    Effect effect;
    const char* problem;
    const char* advice;
};

// Stands for "every release the table knows": no Java release honours such an option.
constexpr int kEveryRelease = 1;

struct KnownOption {
    Matcher matches;
    const char* text;
    Stage first;
    Stage later;
};

#define LMX_REMOVE "remove it from the args line of the deployment properties file or from _LMX_VM_OPTIONS"
static_assert(sizeof LMX_REMOVE == sizeof kRemoveUserOption, "the advice's words are one text");

// What each option does to this library's VM. The library creates its VM through
// JNI_CreateJavaVM with ignoreUnrecognized set, and that changes the answer for many options:
// the `java` launcher stops with "Unrecognized VM option" where the library's VM just starts
// without the option. Every row below was tried on OpenJDK 17.0.15 and 25.0.3 twice: with
// `java <option> -version`, and with a small JNI host that creates the VM with
// ignoreUnrecognized = JNI_TRUE as the library does and prints JNI_CreateJavaVM's result.
//   - Refused: the JNI host got JNI_EINVAL (-6) and the VM printed why; for the Security
//     Manager on 25 the VM printed an Error and ended the host process with status 1.
//   - Ignored: the JNI host got JNI_OK, with either "Ignoring option ...; support was removed"
//     or nothing at all on standard error; the launcher refused most of these options.
//   - Advice: JNI_OK with a deprecation warning, the option still in force.
// The releases at which each option changed come from the JDK release notes where the two
// runtimes at hand cannot show it (both are later than most of the changes); where a change
// could be seen on neither side, the row starts at 17, the oldest release tried.
// The first row that matches an entry decides, so a specific row stands before its family.
const KnownOption kKnownOptions[] = {
    {propertyWithValue, "-Djava.ext.dirs=",
     {9, Effect::Refused, "is not supported from Java 9 on: the VM does not start",
      "the library adds this option itself when a Trusted folder or a jss folder beside the host program exists: "
      "remove that folder; otherwise " LMX_REMOVE "; or use a runtime of Java 8 or older"},
     {}},
    {propertyWithValue, "-Djava.endorsed.dirs=",
     {9, Effect::Refused, "is not supported from Java 9 on: the VM does not start",
      LMX_REMOVE ", or use a runtime of Java 8 or older"},
     {}},
    {startsWith, "-Xbootclasspath/p:",
     {9, Effect::Refused, "is not supported from Java 9 on: the VM does not start",
      "use -Xbootclasspath/a: instead, or a runtime of Java 8 or older; or " LMX_REMOVE},
     {}},
    {enablesSecurityManager, "-Djava.security.manager",
     {17, Effect::Advice, "enables the Security Manager, which is deprecated from Java 17 on and gone in Java 24",
      LMX_REMOVE},
     {24, Effect::Refused,
      "enables the Security Manager, which Java 24 and later do not support: the VM ends the whole process while it "
      "starts",
      LMX_REMOVE ", or use a runtime of Java 23 or older"}},
    {flagSwitchedOn, "UseConcMarkSweepGC",
     {9, Effect::Advice, "selects the CMS collector, which is deprecated from Java 9 on and gone in Java 14",
      "use -XX:+UseG1GC"},
     {14, Effect::Ignored,
      "selects the CMS collector, which Java 14 removed: the VM ignores it and uses its default collector",
      "use -XX:+UseG1GC, or " LMX_REMOVE}},
    {flagOfFamily, "CMSIncremental",
     {9, Effect::Ignored, "was removed in Java 9 with the incremental mode of the CMS collector: the VM ignores it",
      LMX_REMOVE},
     {}},
    {flagOfFamily, "CMS",
     {14, Effect::Ignored, "tunes the CMS collector, which Java 14 removed: the VM ignores it", LMX_REMOVE}, {}},
    {flagOfFamily, "UseCMS",
     {14, Effect::Ignored, "tunes the CMS collector, which Java 14 removed: the VM ignores it", LMX_REMOVE}, {}},
    {exactly, "-Xincgc",
     {9, Effect::Ignored, "selected the incremental collector, which Java 9 removed: the VM ignores it",
      "use -XX:+UseG1GC, or " LMX_REMOVE},
     {}},
    {flagSwitchedOn, "UseParNewGC",
     {10, Effect::Ignored, "selected the ParNew collector, which Java 10 removed: the VM ignores it",
      "use -XX:+UseG1GC, or " LMX_REMOVE},
     {}},
    {flagSwitchedOn, "UseParallelOldGC",
     {14, Effect::Advice, "is deprecated from Java 14 on and gone in Java 15",
      "use -XX:+UseParallelGC, which includes the parallel old collector"},
     {15, Effect::Ignored, "was removed in Java 15: the VM ignores it",
      "use -XX:+UseParallelGC, which includes the parallel old collector"}},
    {flagOfName, "MaxPermSize",
     {8, Effect::Ignored, "sizes the permanent generation, which Java 8 replaced by the metaspace: the VM ignores it",
      "use -XX:MaxMetaspaceSize= to limit class metadata, or " LMX_REMOVE},
     {}},
    {flagOfName, "PermSize",
     {8, Effect::Ignored, "sizes the permanent generation, which Java 8 replaced by the metaspace: the VM ignores it",
      "use -XX:MetaspaceSize= instead, or " LMX_REMOVE},
     {}},
    // HotSpot has no separate native stack to size. The library turns an old "-oss" into this.
    {startsWith, "-Xoss",
     {kEveryRelease, Effect::Ignored, "has no effect on any Java VM: there is no separate native stack to size",
      "use -Xss to size thread stacks, in place of -oss or -Xoss"},
     {}},
    {startsWith, "-Xprof",
     {10, Effect::Ignored,
      "was removed in Java 10: the VM ignores it, though the library still opens a console for its output",
      LMX_REMOVE},
     {}},
    {exactly, "-Xverify:none",
     {13, Effect::Advice, "turns off bytecode verification, which is deprecated from Java 13 on", LMX_REMOVE}, {}},
    {flagSwitchedOn, "UseBiasedLocking",
     {15, Effect::Advice, "is deprecated from Java 15 on and gone in Java 18", LMX_REMOVE},
     {18, Effect::Ignored, "was removed in Java 18: the VM ignores it", LMX_REMOVE}},
    {flagSwitchedOn, "AggressiveOpts",
     {12, Effect::Ignored, "was removed in Java 12: the VM ignores it", LMX_REMOVE}, {}},
    {flagSwitchedOn, "UseAppCDS",
     {11, Effect::Ignored,
      "was removed in Java 11, where application class-data sharing needs no switch: the VM ignores it",
      LMX_REMOVE},
     {}},
    {flagSwitchedOn, "PrintGCDetails",
     {9, Effect::Advice, "is deprecated from Java 9 on; the VM turns it into -Xlog:gc*", "use -Xlog:gc* instead"}, {}},
    {flagSwitchedOn, "PrintGCDateStamps",
     {9, Effect::Ignored, "was removed in Java 9 with the old GC logging: the VM ignores it",
      "use -Xlog:gc*::time instead"},
     {}},
    {flagSwitchedOn, "PrintGCTimeStamps",
     {9, Effect::Ignored, "was removed in Java 9 with the old GC logging: the VM ignores it",
      "use -Xlog:gc*::uptime instead"},
     {}},
    {flagSwitchedOn, "UseGCLogFileRotation",
     {9, Effect::Ignored, "was removed in Java 9 with the old GC logging: the VM ignores it",
      "use -Xlog:gc*:file=gc.log::filecount=5,filesize=10m instead"},
     {}},
    {flagOfName, "NumberOfGCLogFiles",
     {9, Effect::Ignored, "was removed in Java 9 with the old GC logging: the VM ignores it",
      "use the filecount= setting of -Xlog instead"},
     {}},
    {flagOfName, "GCLogFileSize",
     {9, Effect::Ignored, "was removed in Java 9 with the old GC logging: the VM ignores it",
      "use the filesize= setting of -Xlog instead"},
     {}},
    {flagSwitchedOn, "TraceClassLoading",
     {9, Effect::Advice, "is deprecated from Java 9 on", "use -Xlog:class+load instead"},
     {17, Effect::Ignored, "is no longer known to the VM: it ignores it", "use -Xlog:class+load instead"}},
    {startsWith, "--illegal-access=",
     {17, Effect::Ignored, "was removed in Java 17: the VM ignores it, and internal packages stay closed",
      "open what the applet needs with --add-opens=<module>/<package>=ALL-UNNAMED"},
     {}},
    {startsWith, "-Djava.compiler=",
     {21, Effect::Ignored, "is no longer supported from Java 21 on: the VM ignores it",
      "use -Xint to run without the JIT compiler"},
     {}},
    {exactly, "-Xdebug",
     {22, Effect::Advice, "is deprecated from Java 22 on and does nothing",
      "remove it; -agentlib:jdwp alone turns debugging on"},
     {}},
};

#undef LMX_REMOVE

// The stage in force for `feature`; null when none is. For an unknown release only a stage
// that holds for every release counts.
const Stage* stageFor(const KnownOption& known, int feature) {
    if (feature <= 0) return known.first.since == kEveryRelease ? &known.first : nullptr;
    const Stage* chosen = nullptr;
    for (const Stage* stage : {&known.first, &known.later})
        if (stage->since != 0 && stage->since <= feature && (chosen == nullptr || stage->since > chosen->since))
            chosen = stage;
    return chosen;
}

Warning warning(Effect effect, std::string subject, std::string problem, std::string advice) {
    Warning result;
    result.effect = effect;
    result.subject = std::move(subject);
    result.problem = std::move(problem);
    result.advice = std::move(advice);
    return result;
}

// --- values that make the VM end the process while it starts ----------------------------------
//
// A VM that cannot honour its heap or metaspace settings does not fail JNI_CreateJavaVM: it
// ends the whole process (tried on 17 and 25). The values are judged as the VM takes them: the
// last of each setting counts, and the library's own -Xmx, which stands before the user's
// options, is one of them.

constexpr uint64_t kMiB = 1024 * 1024;

// The largest maximum heap that the build's address space can reserve in one piece.
// - win32: a 32-bit process has 2 GiB of user address space, which the host program, its
//   libraries and the VM's own code share; a heap of 2 GiB or more can never be reserved.
// - win64: 64-bit Windows gives a process 128 TiB of user address space (8 TiB before Windows
//   8.1); a heap of 128 TiB or more can never be reserved. Below that it depends on the
//   system's version, so no smaller heap is refused.
// - 64-bit Linux: the kernel loads a host program built position-independent (as browsers and
//   lmxhost are) at two thirds of the 128 TiB user address space, moved up by at most 1 TiB of
//   randomisation; no free run of addresses reaches 87 TiB (86 TiB started and 87 TiB did not,
//   on 17 and 25).
#if defined(_WIN64)
constexpr uint64_t kHeapReservableLimit = 128 * kMiB * kMiB;
constexpr const char* kHeapLimitText = "128 TiB";
#elif defined(_WIN32)
constexpr uint64_t kHeapReservableLimit = 2048 * kMiB;
constexpr const char* kHeapLimitText = "2 GiB";
#else
constexpr uint64_t kHeapReservableLimit = 87 * kMiB * kMiB;
constexpr const char* kHeapLimitText = "87 TiB";
#endif

// The metaspace below which no VM can load its first classes: 64 KiB and less ended the
// process on 17 and 25, with class-data sharing or without; 128 KiB started with it.
constexpr uint64_t kMetaspaceFloor = 128 * 1024;

// A size as the VM reads it: digits with an optional k, m, g or t (either case). Nothing when
// it is no such size or does not fit 64 bits; the VM refuses those with an error of its own.
std::optional<uint64_t> sizeValue(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (at == 0) return std::nullopt;
    if (at == text.size()) return value;
    if (at + 1 != text.size()) return std::nullopt;
    int shift = 0;
    switch (text[at]) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return std::nullopt;
    }
    if (value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

// The size that the entry gives with one of the spellings, if it is such an entry.
std::optional<uint64_t> sizeOf(const std::string& option, std::initializer_list<const char*> spellings) {
    for (const char* spelling : spellings)
        if (startsWith(option, spelling)) return sizeValue(option.substr(std::strlen(spelling)));
    return std::nullopt;
}

// The entry that sets a value last, and the value.
struct Setting {
    size_t index = SIZE_MAX;
    uint64_t bytes = 0;
};

std::string sizeText(uint64_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// One warning per kind of value the VM cannot start with, each for the entry that sets it.
std::vector<std::pair<size_t, Warning>> valueWarnings(const std::vector<std::string>& options, int feature) {
    Setting maximum, initial, metaspace;
    for (size_t i = 0; i < options.size(); ++i) {
        if (std::optional<uint64_t> bytes = sizeOf(options[i], {"-Xmx", "-XX:MaxHeapSize="})) maximum = {i, *bytes};
        if (std::optional<uint64_t> bytes = sizeOf(options[i], {"-Xms", "-XX:InitialHeapSize="})) initial = {i, *bytes};
        if (std::optional<uint64_t> bytes = sizeOf(options[i], {"-XX:MaxMetaspaceSize="})) metaspace = {i, *bytes};
    }
    // Unsure of the release, a warning can only advise.
    const Effect effect = feature > 0 ? Effect::Refused : Effect::Advice;
    const char* ends = ": the VM ends the whole process while it starts";
    std::vector<std::pair<size_t, Warning>> found;
    if (maximum.index != SIZE_MAX && maximum.bytes >= kHeapReservableLimit) {
        found.push_back({maximum.index,
                         warning(effect, options[maximum.index],
                                 std::string("asks for a heap of ") + kHeapLimitText +
                                     " or more, more than this build's address space can reserve" + ends,
                                 "give a smaller -Xmx, or " + std::string(kRemoveUserOption))});
    }
    if (initial.index != SIZE_MAX && maximum.index != SIZE_MAX && initial.bytes > maximum.bytes) {
        found.push_back({initial.index,
                         warning(effect, options[initial.index],
                                 "sets an initial heap larger than the maximum heap of " + sizeText(maximum.bytes) +
                                     " that " + options[maximum.index] + " gives" + ends,
                                 "give a -Xmx of at least that size as well (the library puts -Xmx64m or -Xmx96m "
                                 "of its own before the user's options), or " + std::string(kRemoveUserOption))});
    }
    // The metaspace came with Java 8; older VMs skip the option as unknown.
    if (metaspace.index != SIZE_MAX && metaspace.bytes < kMetaspaceFloor && (feature == 0 || feature >= 8)) {
        found.push_back({metaspace.index,
                         warning(effect, options[metaspace.index],
                                 "limits the class metadata below 128 KiB, where the VM cannot even load its first "
                                 "classes" + std::string(ends),
                                 "give at least 64m, or " + std::string(kRemoveUserOption))});
    }
    return found;
}

}  // namespace

std::vector<Warning> optionWarnings(const std::vector<std::string>& options, int feature) {
    std::vector<Warning> warnings;
    const std::vector<std::pair<size_t, Warning>> values = valueWarnings(options, feature);
    for (size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        for (const auto& value : values)
            if (value.first == i) warnings.push_back(value.second);
        for (const KnownOption& known : kKnownOptions) {
            if (!known.matches(option, known.text)) continue;
            if (const Stage* stage = stageFor(known, feature)) {
                // Unsure of the release, a warning can only advise.
                const Effect effect = feature > 0 ? stage->effect : Effect::Advice;
                warnings.push_back(warning(effect, option, stage->problem, stage->advice));
            }
            break;
        }
    }
    return warnings;
}

std::vector<Warning> runtimeWarnings(const RuntimeRelease& release, const VmLibraryKind& vmLibrary,
                                     const std::string& runtimeHome, bool jdk, bool jreFolderExists) {
    std::vector<Warning> warnings;
    if (jdk && !jreFolderExists) {
        warnings.push_back(warning(
            Effect::Refused, runtimeHome.empty() ? std::string("lumiox.jre.type=JDK") : runtimeHome,
            "the runtime is of type JDK, so its VM library is looked for in the JDK's jre folder, which does not "
            "exist (JDKs of Java 9 and later have none)",
            "remove the lumiox.jre.type=JDK line from the deployment properties file, or name a JDK that has a jre "
            "folder"));
    }

    const std::string& library = vmLibrary.path;
    const std::string reinstall = "install the runtime again, or copy its VM library again";
    if (!library.empty()) {
        if (!vmLibrary.found) {
            warnings.push_back(warning(Effect::Refused, library, "cannot be read", reinstall));
        } else if (vmLibrary.cutShort) {
            warnings.push_back(warning(Effect::Refused, library,
                                       "is cut short: part of it lies beyond the end of the file (" +
                                           std::to_string(vmLibrary.fileSize) + " bytes)",
                                       reinstall));
        } else if (!vmLibrary.isLibrary) {
            warnings.push_back(warning(Effect::Refused, library, "is not a library that the system can load", reinstall));
        }
        if (vmLibrary.isLibrary && !vmLibrary.fitsThisBuild) {
            const std::string kind = std::to_string(vmLibrary.bits) + "-bit " + vmLibrary.machineName;
            warnings.push_back(warning(
                Effect::Refused, library,
                "is a " + kind + " library; this build loads only " + libraryKindThisBuildNeeds(),
                "install a runtime whose VM library is " + libraryKindThisBuildNeeds() +
                    ", and name it on the path line of the deployment properties file"));
        }
    }

    // Without a runtime home the search for the VM library has already said what is wrong.
    if (!runtimeHome.empty()) {
        if (!release.found) {
            warnings.push_back(warning(
                Effect::Advice, release.path.empty() ? runtimeHome : release.path,
                "is missing, so the runtime's version is unknown: its VM options are checked only against what no "
                "Java release accepts",
                "use a runtime that carries its release file, as every JDK and JRE of Java 6 and later does"));
        } else if (release.feature == 0) {
            warnings.push_back(warning(
                Effect::Advice, release.path,
                "names no Java version that can be read (JAVA_VERSION is \"" + release.version +
                    "\"): the VM options are checked only against what no Java release accepts",
                "use a runtime whose release file names its version"));
        }
    }
    return warnings;
}

}  // namespace lmx::diagnosis
