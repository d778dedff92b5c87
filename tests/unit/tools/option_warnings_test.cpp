// Warnings about VM options a runtime refuses or ignores, and about runtimes this build cannot
// load.
#include "diagnosis/option_warnings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lmx::diagnosis {
namespace {

using Effect = Warning::Effect;
using ::testing::HasSubstr;

// Gives the effect as a word so that a failed comparison can be read; "none" stands for no
// warning.
std::string effectName(std::optional<Effect> effect) {
    if (!effect) return "none";
    switch (*effect) {
        case Effect::Refused: return "Refused";
        case Effect::Ignored: return "Ignored";
        case Effect::Advice: return "Advice";
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // that reports unhandled enumerators can point here when one is added.
    return "?";
}

// The one warning an option draws on a release, if any.
std::optional<Effect> effectOf(const std::string& option, int feature) {
    // The option is judged on its own, so nothing that depends on a second entry, such as an
    // initial heap above a maximum, can come up here.
    const std::vector<Warning> warnings = optionWarnings({option}, feature);
    if (warnings.empty()) return std::nullopt;
    // An ASSERT cannot be used in a function that returns a value. A surplus warning marks the
    // test as failed, and the first one is still returned.
    EXPECT_EQ(warnings.size(), 1u);
    return warnings.front().effect;
}

// Many rows stand on both sides of the release where the treatment changes.
// -XX:+UseConcMarkSweepGC, for example, draws nothing on 8, advice on 9 and 13, and counts as
// ignored on 14.
TEST(OptionWarningsTest, WhatEachReleaseDoesWithAnOption) {
    constexpr std::optional<Effect> kNone;
    struct Case {
        const char* option;
        // The feature release of the runtime, such as 8 or 17; 0 when it is not known.
        int feature;
        std::optional<Effect> effect;
    };
    // Some rows guard against matching too much. -Xdebugx and -Djava.security.managerx=1 merely
    // begin like options that are warned of and must draw nothing. Values count as well: on 25 the
    // security manager is refused with "allow" or an empty value but accepted with "disallow", and
    // -XX:-UseConcMarkSweepGC, which turns the collector off, is accepted on 17.
    const Case kCases[] = {
        // Refused: the VM does not start.
        {"-Djava.ext.dirs=C:\\Java\\lib\\ext;C:\\WINDOWS\\Orvane\\Java\\Deployment\\Lib\\Trusted", 8, kNone},
        {"-Djava.ext.dirs=/opt/java/lib/ext", 9, Effect::Refused},
        {"-Djava.ext.dirs=/opt/java/lib/ext", 17, Effect::Refused},
        {"-Djava.ext.dirs=", 17, kNone},  // names no folder: accepted
        {"-Djava.endorsed.dirs=/x", 8, kNone},
        {"-Djava.endorsed.dirs=/x", 11, Effect::Refused},
        {"-Xbootclasspath/p:/x.jar", 8, kNone},
        {"-Xbootclasspath/p:/x.jar", 9, Effect::Refused},
        {"-Xbootclasspath/a:/x.jar", 25, kNone},
        {"-Djava.security.manager", 11, kNone},
        {"-Djava.security.manager", 17, Effect::Advice},
        {"-Djava.security.manager", 24, Effect::Refused},
        {"-Djava.security.manager=", 25, Effect::Refused},
        {"-Djava.security.manager=allow", 25, Effect::Refused},
        {"-Djava.security.manager=disallow", 25, kNone},
        {"-Djava.security.managerx=1", 25, kNone},
        // Collectors and their flags.
        {"-XX:+UseConcMarkSweepGC", 8, kNone},
        {"-XX:+UseConcMarkSweepGC", 9, Effect::Advice},
        {"-XX:+UseConcMarkSweepGC", 13, Effect::Advice},
        {"-XX:+UseConcMarkSweepGC", 14, Effect::Ignored},
        {"-XX:-UseConcMarkSweepGC", 17, kNone},
        {"-XX:+CMSIncrementalMode", 8, kNone},
        {"-XX:+CMSIncrementalMode", 9, Effect::Ignored},  // its own row, before the CMS family's 14
        {"-XX:CMSInitiatingOccupancyFraction=70", 13, kNone},
        {"-XX:CMSInitiatingOccupancyFraction=70", 14, Effect::Ignored},
        {"-XX:-CMSClassUnloadingEnabled", 17, Effect::Ignored},
        {"-XX:+UseCMSInitiatingOccupancyOnly", 14, Effect::Ignored},
        {"-Xincgc", 8, kNone},
        {"-Xincgc", 9, Effect::Ignored},
        {"-XX:+UseParNewGC", 9, kNone},
        {"-XX:+UseParNewGC", 10, Effect::Ignored},
        {"-XX:+UseParallelOldGC", 13, kNone},
        {"-XX:+UseParallelOldGC", 14, Effect::Advice},
        {"-XX:+UseParallelOldGC", 15, Effect::Ignored},
        {"-XX:+UseParallelGC", 25, kNone},
        {"-XX:+UseG1GC", 25, kNone},
        {"-XX:MaxPermSize=128m", 7, kNone},
        {"-XX:MaxPermSize=128m", 8, Effect::Ignored},
        {"-XX:PermSize=64m", 17, Effect::Ignored},
        {"-XX:MaxMetaspaceSize=128m", 17, kNone},
        {"-XX:+UseBiasedLocking", 14, kNone},
        {"-XX:+UseBiasedLocking", 15, Effect::Advice},
        {"-XX:+UseBiasedLocking", 18, Effect::Ignored},
        // Logging, profiling, verification, debugging.
        {"-XX:+PrintGCDateStamps", 8, kNone},
        {"-XX:+PrintGCDateStamps", 9, Effect::Ignored},
        {"-XX:NumberOfGCLogFiles=5", 17, Effect::Ignored},
        {"-XX:+PrintGCDetails", 17, Effect::Advice},
        {"-XX:+TraceClassLoading", 9, Effect::Advice},
        {"-XX:+TraceClassLoading", 17, Effect::Ignored},
        {"-Xprof", 9, kNone},
        {"-Xprof", 10, Effect::Ignored},
        {"-Xoss1m", 6, Effect::Ignored},
        {"-Xoss1m", 25, Effect::Ignored},
        {"-Xss1m", 25, kNone},
        {"-Xverify:none", 12, kNone},
        {"-Xverify:none", 13, Effect::Advice},
        {"--illegal-access=permit", 16, kNone},
        {"--illegal-access=permit", 17, Effect::Ignored},
        {"-Djava.compiler=NONE", 20, kNone},
        {"-Djava.compiler=NONE", 21, Effect::Ignored},
        {"-Xdebug", 21, kNone},
        {"-Xdebug", 22, Effect::Advice},
        {"-Xdebugx", 25, kNone},
        // An unknown release: only what no release honours, and only as advice.
        {"-Djava.ext.dirs=/opt/java/lib/ext", 0, kNone},
        {"-Djava.security.manager", 0, kNone},
        {"-XX:+UseConcMarkSweepGC", 0, kNone},
        {"-XX:MaxPermSize=128m", 0, kNone},
        {"-Xoss1m", 0, Effect::Advice},
    };
    for (const Case& c : kCases) {
        // The trace names the release too, because one option fills several rows.
        SCOPED_TRACE(std::string(c.option) + " on " + std::to_string(c.feature));
        EXPECT_EQ(effectName(effectOf(c.option, c.feature)), effectName(c.effect));
    }
}

// What the library always gives the VM, on the releases a user may have; the summary entry
// repeats the other options as text, refused ones included, and must not count again.
TEST(OptionWarningsTest, TheLibrarysOwnOptionsAndTheSummaryDrawNoWarning) {
    // Several entries are close neighbours of options that do draw warnings: -Xbootclasspath/a
    // beside /p, and -Xverify:remote beside -Xverify:none.
    const std::vector<std::string> kOwn = {
        "-Djava.class.path=/opt/java/classes",
        "-Xbootclasspath/a:/opt/lumiox/lib/deploy.jar:/opt/lumiox/lib/plugin.jar",
        "-Xmx96m",
        "-Dlumiox.maxHeapSize=96m",
        "-Xverify:remote",
        "-Dlumiox.version=1.6.0_04",
        "-Dlumiox.nodotversion=160_04",
        "-Dbrowser=orvane.plugin",
        "-DtrustProxy=true",
        "-Dapplication.home=/opt/java",
        "-Dlumiox.vm.options=-Djava.ext.dirs=/opt/java/lib/ext -Xbootclasspath/p:/x -XX:+UseConcMarkSweepGC -Xoss1m ",
    };
    // The unknown release, 0, belongs in the list because -Xoss1m draws advice even there, and the
    // summary entry contains that text.
    for (int feature : {0, 6, 8, 9, 14, 17, 24, 25}) {
        SCOPED_TRACE(feature);
        EXPECT_TRUE(optionWarnings(kOwn, feature).empty());
    }
}

TEST(OptionWarningsTest, OneWarningPerEntryInListOrderNamingTheEntry) {
    // The second and the last entry are equal on purpose: each must get a warning of its own. With
    // -Xmx96m drawing none, five options give four warnings.
    const std::vector<std::string> options = {
        "-Xmx96m",
        "-XX:MaxPermSize=256m",
        "-Djava.ext.dirs=/opt/java/lib/ext:/etc/Orvane/Java/Deployment/Lib/Trusted",
        "-XX:+UseConcMarkSweepGC",
        "-XX:MaxPermSize=256m",
    };
    const std::vector<Warning> warnings = optionWarnings(options, 17);
    // Must hold before the indexing below. Warning i belongs to option i + 1, since option 0 draws
    // none.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0].subject, options[1]);
    EXPECT_EQ(warnings[1].subject, options[2]);
    EXPECT_EQ(warnings[2].subject, options[3]);
    EXPECT_EQ(warnings[3].subject, options[4]);
    // The refused option keeps its second place, so the warnings are not sorted with the refusals
    // first.
    EXPECT_EQ(warnings[1].effect, Effect::Refused);
    EXPECT_THAT(warnings[1].problem, HasSubstr("not supported"));
    // The library adds this option itself for a Trusted or jss folder: the advice says so, and
    // names the older runtime as the other way out.
    EXPECT_THAT(warnings[1].advice, HasSubstr("Trusted"));
    EXPECT_THAT(warnings[1].advice, HasSubstr("Java 8 or older"));
    EXPECT_THAT(warnings[2].advice, HasSubstr("-XX:+UseG1GC"));
    // The advice has to name both places where a user can have set the option: the environment
    // variable here and the args line below.
    EXPECT_THAT(warnings[0].advice, HasSubstr("_LMX_VM_OPTIONS"));
    EXPECT_THAT(warnings[0].advice, HasSubstr("args line"));
}

// Values the VM cannot start with end the host's process: they are judged as the VM takes
// them, the last of each setting counting and the library's own -Xmx (first in the list) among
// them. Each row gives the user's options after the library's "-Xmx64m"; the subjects warned of.
TEST(OptionWarningsTest, ValuesThatEndTheProcessAreRefusedAgainstTheEffectiveLimits) {
    // Just below and at this build's limit of the heap that can be reserved.
#if defined(_WIN64)
    const std::string belowLimit = "-Xmx131071g";
    // 128 TiB is 131072 GiB, so 131071g above is one GiB less than this.
    const std::string atLimit = "-Xmx128t";
#elif defined(_WIN32)
    // 2 GiB is 2048 MiB, so this is one MiB below the limit.
    const std::string belowLimit = "-Xmx2047m";
    const std::string atLimit = "-Xmx2g";
#else
    // 87 TiB is 87 * 1024 = 89088 GiB, so this is one GiB below the limit.
    const std::string belowLimit = "-Xmx89087g";
    const std::string atLimit = "-Xmx87t";
#endif
    struct Case {
        const char* name;
        std::vector<std::string> user;
        // The options to be warned of, in list order; empty when the row must draw no warning.
        std::vector<std::string> refused;
    };
    // The sizes lie close to their limits. 64 MiB is 65536 KiB, so -Xms65537k is one KiB too much;
    // the metaspace floor of 128 KiB is 131072 bytes, so 131071 is one byte too little. In the
    // last row -Xms2g is not refused, because the maximum that counts is the later -Xmx1000000g
    // and not the library's 64 MiB.
    const Case kCases[] = {
        {"initial heap above the library's maximum", {"-Xms256m"}, {"-Xms256m"}},
        {"initial heap at the maximum", {"-Xms64m"}, {}},
        {"initial heap above a larger maximum of the user's", {"-Xms2g", "-Xmx1g"}, {"-Xms2g"}},
        {"a later maximum makes room", {"-Xms256m", "-Xmx512m"}, {}},
        {"the last initial heap counts", {"-Xms1g", "-Xms16m"}, {}},
        {"the other spellings", {"-XX:InitialHeapSize=1g", "-XX:MaxHeapSize=512m"}, {"-XX:InitialHeapSize=1g"}},
        {"sizes in any unit", {"-Xms65537k"}, {"-Xms65537k"}},
        {"a value the VM cannot read is its own error", {"-Xmslots"}, {}},
        {"heap below the address space's limit", {belowLimit}, {}},
        {"heap at the address space's limit", {atLimit}, {atLimit}},
        {"heap far beyond it", {"-Xmx1000000g"}, {"-Xmx1000000g"}},
        {"only the last maximum counts", {"-Xmx1000000g", "-Xmx256m"}, {}},
        {"metaspace below the floor", {"-XX:MaxMetaspaceSize=1k"}, {"-XX:MaxMetaspaceSize=1k"}},
        {"metaspace just below it", {"-XX:MaxMetaspaceSize=131071"}, {"-XX:MaxMetaspaceSize=131071"}},
        {"metaspace at the floor", {"-XX:MaxMetaspaceSize=128k"}, {}},
        {"both heap faults, in list order", {"-Xms2g", "-Xmx1000000g", "-XX:MaxMetaspaceSize=64k"},
         {"-Xmx1000000g", "-XX:MaxMetaspaceSize=64k"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The library's maximum comes before the user's options, so it is in force just when the
        // row gives none: -Xms256m alone is above 64 MiB, but a later -Xmx512m takes its place.
        std::vector<std::string> options = {"-Djava.class.path=/opt/java/classes", "-Xmx64m"};
        options.insert(options.end(), c.user.begin(), c.user.end());
        std::vector<std::string> subjects;
        // 17 is a known release, so these faults are refusals; with release 0 the same kind of
        // fault is only advised against.
        for (const Warning& warning : optionWarnings(options, 17)) {
            EXPECT_EQ(warning.effect, Effect::Refused) << warning.subject;
            EXPECT_THAT(warning.problem, HasSubstr("ends the whole process")) << warning.subject;
            subjects.push_back(warning.subject);
        }
        // Comparing the whole list catches a missing warning, a surplus one and a wrong order
        // alike.
        EXPECT_EQ(subjects, c.refused);
    }
}

TEST(OptionWarningsTest, ValueWarningsSayWhatTheyWereJudgedAgainst) {
    // 256 MiB against 96 MiB: the problem must quote the limit and also the option that set it, so
    // the user sees which of the two to change.
    const std::vector<Warning> initial = optionWarnings({"-Xmx96m", "-Xms256m"}, 25);
    ASSERT_EQ(initial.size(), 1u);
    EXPECT_THAT(initial[0].problem, HasSubstr("96 MiB that -Xmx96m gives"));
    EXPECT_THAT(initial[0].advice, HasSubstr("-Xmx"));
    // 1000000 GiB is about 976 TiB, above the limit of each build checked below.
    const std::vector<Warning> heap = optionWarnings({"-Xmx1000000g"}, 25);
    ASSERT_EQ(heap.size(), 1u);
#if defined(_WIN64)
    EXPECT_THAT(heap[0].problem, HasSubstr("128 TiB"));
#elif defined(_WIN32)
    EXPECT_THAT(heap[0].problem, HasSubstr("2 GiB"));
#else
    EXPECT_THAT(heap[0].problem, HasSubstr("87 TiB"));
#endif
    // Unsure of the release, the warnings only advise; the metaspace is unknown before Java 8.
    const std::vector<Warning> unknown = optionWarnings({"-Xmx64m", "-Xms1g", "-XX:MaxMetaspaceSize=1k"}, 0);
    // One warning for the initial heap, 1 GiB against a maximum of 64 MiB, and one for the
    // metaspace, 1 KiB against a floor of 128 KiB. The maximum itself draws none.
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].effect, Effect::Advice);
    EXPECT_EQ(unknown[1].effect, Effect::Advice);
    // The release is known here and older than the metaspace, so the value that drew advice on
    // release 0 draws nothing.
    EXPECT_TRUE(optionWarnings({"-XX:MaxMetaspaceSize=1k"}, 7).empty());
}

// --- runtime-level warnings ---------------------------------------------------------------

// A VM library that this build loads, or the same of the other kind.
VmLibraryKind library(bool fits) {
    // A whole, readable library; cutShort keeps its default. The tests copy it and change the
    // fields that make up a fault.
    VmLibraryKind kind;
    kind.path = "/opt/java/lib/server/libjvm.so";
    kind.found = true;
    kind.isLibrary = true;
    // The name and the bits serve the wording of the warning. The fitting library is a 32-bit x86
    // one on 64-bit builds too and must still draw nothing, so the verdict rests on fitsThisBuild.
    kind.machineName = fits ? "x86" : "arm64";
    kind.bits = fits ? 32 : 64;
    kind.fitsThisBuild = fits;
    kind.fileSize = 4096;
    return kind;
}

RuntimeRelease release(int feature) {
    RuntimeRelease result;
    result.path = "/opt/java/release";
    result.found = true;
    // With 0 the release file exists but its version text cannot be read as a number. That is a
    // different case from a file that was not found, and its warning quotes the text.
    result.version = feature > 0 ? std::to_string(feature) : "unknown";
    result.feature = feature;
    return result;
}

TEST(RuntimeWarningsTest, RefusesWhatCannotBeLoadedAndAdvisesWithoutAVersion) {
    struct Expected {
        Effect effect;
        // Compared as a whole, whereas problemPart need only occur in the problem, so the wording
        // around it is free to change.
        std::string subject;
        std::string problemPart;
    };
    struct Case {
        const char* name;
        RuntimeRelease release;
        VmLibraryKind library;
        std::string runtimeHome;
        bool jdk;
        // Matters together with jdk: the row with a JDK type and no jre folder is the one that
        // expects a refusal for it.
        bool jreFolderExists;
        std::vector<Expected> expected;
    };
    // Neither found nor a library, yet the row expects the one warning that it cannot be read, and
    // no second one about its kind.
    VmLibraryKind missing = library(true);
    missing.found = false;
    missing.isLibrary = false;
    VmLibraryKind cut = library(true);
    cut.cutShort = true;
    // Does not fit this build either, but a file that is no library is reported as just that; its
    // kind is not judged.
    VmLibraryKind text = library(true);
    text.isLibrary = false;
    text.fitsThisBuild = false;
    text.machineName.clear();
    // Two faults that are both reported, the cut first. The row can use cut.path for them because
    // library() gives the same path for either kind.
    VmLibraryKind cutWrongKind = library(false);
    cutWrongKind.cutShort = true;
    // The path is set although the file was not found, since it is the subject of the warning.
    RuntimeRelease noFile;
    noFile.path = "/opt/java/release";

    const std::string home = "/opt/java";
    // The first row with a JDK type has no runtime home, so the missing jre folder is its one
    // warning and neither the release nor the library is complained of. The last row has an empty
    // home as well and draws nothing, although its release file was not found.
    const Case kCases[] = {
        {"a runtime that fits", release(17), library(true), home, false, true, {}},
        {"a JDK type without a jre folder, nothing located", RuntimeRelease(), VmLibraryKind(), "", true, false,
         {{Effect::Refused, "lumiox.jre.type=JDK", "jre folder"}}},
        {"a JDK type with its jre folder", release(6), library(true), home + "/jre", true, true, {}},
        {"a library of the wrong kind", release(17), library(false), home, false, true,
         {{Effect::Refused, library(false).path, "64-bit arm64 library; this build loads only " +
                                                     libraryKindThisBuildNeeds()}}},
        {"a library that cannot be read", release(17), missing, home, false, true,
         {{Effect::Refused, missing.path, "cannot be read"}}},
        {"a library cut short", release(17), cut, home, false, true, {{Effect::Refused, cut.path, "cut short"}}},
        {"cut short and of the wrong kind", release(17), cutWrongKind, home, false, true,
         {{Effect::Refused, cut.path, "cut short"}, {Effect::Refused, cut.path, "this build loads only"}}},
        {"not a library", release(17), text, home, false, true, {{Effect::Refused, text.path, "not a library"}}},
        {"no release file", noFile, library(true), home, false, true,
         {{Effect::Advice, noFile.path, "version is unknown"}}},
        {"a release file without a readable version", release(0), library(true), home, false, true,
         {{Effect::Advice, "/opt/java/release", "\"unknown\""}}},
        {"no runtime home: the search reports it", noFile, VmLibraryKind(), "", false, true, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<Warning> warnings =
            runtimeWarnings(c.release, c.library, c.runtimeHome, c.jdk, c.jreFolderExists);
        // Ends the test on a difference, because the loop uses one index for both lists.
        ASSERT_EQ(warnings.size(), c.expected.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].effect, c.expected[i].effect);
            EXPECT_EQ(warnings[i].subject, c.expected[i].subject);
            EXPECT_THAT(warnings[i].problem, HasSubstr(c.expected[i].problemPart));
            // Whatever the fault, the user must be told what to do about it.
            EXPECT_FALSE(warnings[i].advice.empty());
        }
    }
}

// The advice for a library of the wrong kind names what this build needs.
TEST(RuntimeWarningsTest, WrongKindAdviceNamesWhatThisBuildLoads) {
    // The release is known and the file is whole, which leaves the wrong kind as the single fault.
    const std::vector<Warning> warnings = runtimeWarnings(release(17), library(false), "/opt/java", false, true);
    ASSERT_EQ(warnings.size(), 1u);
    // Compared with the function's own answer, so this check works on each build. The literals
    // below then fix that answer for the builds they cover.
    EXPECT_THAT(warnings[0].advice, HasSubstr(libraryKindThisBuildNeeds()));
#if defined(_WIN64)
    EXPECT_EQ(libraryKindThisBuildNeeds(), "a 64-bit x86-64 DLL (PE32+)");
#elif defined(_WIN32)
    EXPECT_EQ(libraryKindThisBuildNeeds(), "a 32-bit x86 DLL (PE32)");
#elif !defined(_WIN32) && defined(__x86_64__)
    EXPECT_EQ(libraryKindThisBuildNeeds(), "a 64-bit x86-64 ELF shared object");
#endif
}

}  // namespace
}  // namespace lmx::diagnosis
