/*
 * Checks how the VM's option list is put together from the plug-in home, the runtime, the memory
 * status, the environment and the properties file. Most tests set up the fake machine, start a
 * launcher and compare the options the fake VM received; others call the grouping, heap and array
 * functions directly or run the assembly with an observer. The order of the list is fixed: class
 * path, nine standard entries, optional profile and extension entries, the user's options and a
 * summary, with hook entries after them. Because many checks use positions, a new library entry
 * shifts the indexes used throughout.
 */
#include "vmhost/option_assembly.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/platform_fixture.h"
#include "config/runtime_selection.h"
#include "vmhost/message_texts.h"
#include "vmhost/plugin_vm_launcher.h"

namespace lmx::testing {
namespace {

using Options = std::vector<std::string>;

constexpr char kSummaryPrefix[] = "-Dlumiox.vm.options=";
constexpr char kPluginHomeUnreadable[] =
    "Lumiox 1.6.0_04 cannot be located because values in the registry key "
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04 is not found or is no longer valid.";
constexpr uint32_t kMiB = 1048576;

// A blank follows each entry, the last one included: the entries "-Da" and "-Db" give
// "-Dlumiox.vm.options=-Da -Db ". Comparisons with the VM's list depend on that final blank.
std::string summaryOf(const Options& entries) {
    std::string summary = kSummaryPrefix;
    for (const std::string& entry : entries) summary += entry + " ";
    return summary;
}

// The option list as the VM received it: without the hook entries that follow it.
Options withoutHooks(Options received) {
    // The hooks are removed from the back, so "vfprintf" goes first and "abort" after it.
    // "vfprintf" is there only when the options want the console; neither removal complains if its
    // hook is absent.
    if (!received.empty() && received.back() == "vfprintf") received.pop_back();
    EXPECT_FALSE(received.empty());
    if (!received.empty() && received.back() == "abort") received.pop_back();
    return received;
}

// The entries every start gives, from the boot class path to the application home.
Options standardEntries(const std::string& pluginHome, const std::string& runtimeHome, int heap = 64) {
    // The separator stands on both sides, so a home of "/opt/lumiox" gives
    // "/opt/lumiox/lib/deploy.jar". The home must therefore come without a trailing separator.
    const std::string lib = std::string(1, platform::kPathSeparator) + "lib" + platform::kPathSeparator;
    return {"-Xbootclasspath/a:" + pluginHome + lib + "deploy.jar" + LMX_LIST_SEP + pluginHome + lib + "plugin.jar",
            "-Xmx" + std::to_string(heap) + "m",
            "-Dlumiox.maxHeapSize=" + std::to_string(heap) + "m",
            "-Xverify:remote",
            "-Dlumiox.version=1.6.0_04",
            "-Dlumiox.nodotversion=160_04",
            "-Dbrowser=orvane.plugin",
            "-DtrustProxy=true",
            "-Dapplication.home=" + runtimeHome};
}

class OptionAssemblyTest : public PlatformTest {
protected:
    // The base set-up comes first, and the fake machine is then filled in on top of it. Tests with
    // several rows call this again by hand, so it must build everything a start needs: the
    // registry home, a VM library, a profile folder and a memory status.
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
        installVmLibrary(home, "server");
        profile = path({home == "/opt/lumiox" ? "/home/user" : "C:\\Users\\user"});
        fake::setEnv("USERPROFILE", profile);
        // 2 GiB physical and as much address space free: P >= V, so the smaller heap.
        fake::setMemoryStatus(0x80000000u, 0x7FFFFFFFu);
    }

    // The file lies under the profile folder, so this works only after SetUp has chosen the
    // profile, and it has to run before the start that should read it.
    void writeProperties(const std::string& content) {
        fake::setFileContent(path({profile, "Orvane", "Java", "Deployment", "deployment.properties"}), content);
    }

    // Starts the VM and gives the options it received, without the output hook.
    Options start() {
        // Uses the fixture's own launcher. A test that needs a second, independent start in its
        // body makes another launcher, as the rows further down do.
        EXPECT_TRUE(launcher.start(nullptr));
        return withoutHooks(jvm().options);
    }

    // Beside the fake's host executable.
    static std::string jssFolder() {
        return platform::kPathSeparator == '\\' ? "C:\\Program Files\\Host\\jss" : "/opt/host/bin/jss";
    }

    std::string classesOf(const std::string& runtimeHome) const {
        return "-Djava.class.path=" + path({runtimeHome, "classes"});
    }

    // The user's entries: those between the standard ones (with the class path, ten in all)
    // and the summary.
    static Options userEntries(const Options& received) {
        // Eleven entries are the least a start gives, which leaves nothing between index 10 and
        // the summary. A profile or extension entry also begins at index 10 and would be returned
        // here as if it were the user's, so a test that has one must skip it, for instance by
        // starting at index 11.
        if (received.size() < 11) return {};
        return Options(received.begin() + 10, received.end() - 1);
    }

    std::string home;
    std::string profile;
    PluginVMLauncher launcher;
};

TEST_F(OptionAssemblyTest, PlainStartGivesElevenEntriesEndingInTheirSummary) {
    Options expected = {classesOf(home)};
    for (const std::string& entry : standardEntries(home, home)) expected.push_back(entry);
    // The summary is built from the ten entries present before it is appended, so it doesn't
    // contain itself.
    expected.push_back(summaryOf(expected));
    EXPECT_EQ(start(), expected);
    EXPECT_EQ(expected.back().back(), ' ');
    // The launcher's own list is empty again once the start is over; the options checked above are
    // the copy kept by the fake VM.
    EXPECT_EQ(launcher.optionList().count(), 0);
}

TEST_F(OptionAssemblyTest, JdkRuntimeAddsItsToolsJarToTheBootClassPath) {
    writeProperties("lumiox.jre.type=JDK\n");
    Options received = start();
    ASSERT_GE(received.size(), 2u);
    // The jar is reached through the parent of the runtime home, and the ".." stays in the path as
    // written. It follows deploy.jar and plugin.jar in the same boot class path entry.
    const std::string tools = path({home, "..", "lib", "tools.jar"});
    EXPECT_EQ(received[1], standardEntries(home, home)[0] + LMX_LIST_SEP + tools);
}

// One user option text with three results: what it adds to the class path, which entries reach the
// VM, and whether the console output hook is wanted.
struct UserOptionCase {
    const char* name;
    const char* text;
    const char* classPathTail;  // after the runtime's classes folder
    Options entries;
    bool console;
};

// The class path and the entries are worked out separately from the same text. In "-classpath
// /a/x.jar -Dname=v1 v2 -Xss1m" the first equals sign after "-classpath" belongs to -Dname, so "v1
// v2" joins the class path, while the entries are split at each token that starts with a dash.
// Cleaning applies to the class path alone: the entry keeps its quotes, empty parts and blanks
// beside separators, although runs of blanks shrink to one.
const UserOptionCase kUserOptionCases[] = {
    {"cp with equals", "-cp=a.jar;b.jar -Xmx256m", LMX_LIST_SEP "a.jar;b.jar", {"-cp=a.jar;b.jar", "-Xmx256m"}, false},
    {"quoted class path with a blank", "-classpath=\"C:\\My Jars\\x.jar\"", LMX_LIST_SEP "C:\\My Jars\\x.jar",
     {"-classpath=\"C:\\My Jars\\x.jar\""}, false},
    {"class path without equals", "-classpath /a/x.jar", "", {"-classpath /a/x.jar"}, false},
    {"a later equals gives the tokens", "-classpath /a/x.jar -Dname=v1 v2 -Xss1m", LMX_LIST_SEP "v1 v2",
     {"-classpath /a/x.jar", "-Dname=v1 v2", "-Xss1m"}, false},
    // An empty entry would make the VM search the current folder: none is ever added.
    {"empty cp adds nothing", "-cp=", "", {"-cp="}, false},
    {"cp followed by an option adds nothing", "-cp= -Dx=1", "", {"-cp=", "-Dx=1"}, false},
    {"empty entries are left out", "-cp=" LMX_LIST_SEP "a.jar" LMX_LIST_SEP LMX_LIST_SEP "b.jar" LMX_LIST_SEP " "
     LMX_LIST_SEP "c.jar" LMX_LIST_SEP,
     LMX_LIST_SEP "a.jar" LMX_LIST_SEP "b.jar" LMX_LIST_SEP "c.jar",
     {"-cp=" LMX_LIST_SEP "a.jar" LMX_LIST_SEP LMX_LIST_SEP "b.jar" LMX_LIST_SEP " " LMX_LIST_SEP "c.jar" LMX_LIST_SEP},
     false},
    // Blanks inside an entry stay, one for each run; none is added after the last token.
    {"unquoted path with blanks", "-classpath=C:\\My  Jars\\x.jar  -Dx=1", LMX_LIST_SEP "C:\\My Jars\\x.jar",
     {"-classpath=C:\\My Jars\\x.jar", "-Dx=1"}, false},
    {"blanks beside a separator are no part of an entry", "-cp=a.jar " LMX_LIST_SEP " b.jar " LMX_LIST_SEP " \"c.jar",
     LMX_LIST_SEP "a.jar" LMX_LIST_SEP "b.jar" LMX_LIST_SEP "c.jar",
     {"-cp=a.jar " LMX_LIST_SEP " b.jar " LMX_LIST_SEP " \"c.jar"}, false},
    {"a token of quotes alone adds nothing", "-cp=a.jar \"\" b.jar \"\"", LMX_LIST_SEP "a.jar b.jar",
     {"-cp=a.jar \"\" b.jar \"\""}, false},
    {"classpath before cp counts", "-cp=first.jar -classpath=second.jar", LMX_LIST_SEP "second.jar",
     {"-cp=first.jar", "-classpath=second.jar"}, false},
    {"old size options translated", "-mx128m -ms32m -ss512k -oss400k", "",
     {"-Xmx128m", "-Xms32m", "-Xss512k", "-Xoss400k"}, false},
    {"new size options pass", "-Xss512k -Xoss1m", "", {"-Xss512k", "-Xoss1m"}, false},
    {"old VM choices dropped", "-server -client -hotspot -classic -green -native -Xoldjava", "", {}, false},
    {"near misses pass", "-server1 -server x -Xoldjava2", "", {"-server1", "-server x", "-Xoldjava2"}, false},
    {"verbose wants the console", "-verbose:gc", "", {"-verbose:gc"}, true},
    {"profiler wants the console", "-Xprof", "", {"-Xprof"}, true},
    {"case matters", "-Verbose -XProf", "", {"-Verbose", "-XProf"}, false},
    {"first token without a dash", "a.jar -Dx=1", "", {"a.jar", "-Dx=1"}, false},
    {"blank runs become one blank", "   -Dname=a  b   -Dy=2  ", "", {"-Dname=a b", "-Dy=2"}, false},
    {"a tab is no separator", "-Da=1\t-Db=2", "", {"-Da=1\t-Db=2"}, false},
};

// Joins the fixture with the table's row type, so each row runs as a test of its own with a new
// machine and launcher.
class UserOptionTest : public OptionAssemblyTest, public ::testing::WithParamInterface<UserOptionCase> {};

TEST_P(UserOptionTest, GroupsTranslatesAndFiltersTheUserOptions) {
    const UserOptionCase& row = GetParam();
    fake::setEnv("_LMX_VM_OPTIONS", row.text);
    Options received = start();
    ASSERT_GE(received.size(), 11u);
    EXPECT_EQ(received[0], classesOf(home) + row.classPathTail);
    EXPECT_EQ(userEntries(received), row.entries);
    // The summary is compared with the entries actually received, so it has to show the translated
    // options, such as "-Xmx128m" for "-mx128m", and leave out the dropped ones.
    EXPECT_EQ(received.back(), summaryOf(Options(received.begin(), received.end() - 1)));
    // The raw list is read here because start() has removed the hooks from its result. The last
    // entry is "vfprintf" exactly in the rows that want the console.
    EXPECT_EQ(jvm().options.back() == "vfprintf", row.console);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserOptionTest, ::testing::ValuesIn(kUserOptionCases),
                         [](const ::testing::TestParamInfo<UserOptionCase>& info) {
                             // GoogleTest wants unique parameter names made of letters, digits and
                             // underscores, so "cp with equals" becomes "cp_with_equals". Two row
                             // names that differ only in punctuation would collide after this.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(OptionAssemblyTest, RuntimeArgumentsServeWhenTheVariableIsUnset) {
    writeProperties("deployment.lumx.jre.1.6.0_04.args=-cp=file.jar -Dfrom.file=1\n");
    Options received = start();
    ASSERT_GE(received.size(), 11u);
    // The arguments from the file pass through the same treatment as the variable's text: "-cp="
    // extends the class path and also stays as an entry.
    EXPECT_EQ(received[0], classesOf(home) + LMX_LIST_SEP "file.jar");
    EXPECT_EQ(userEntries(received), Options({"-cp=file.jar", "-Dfrom.file=1"}));
}

TEST_F(OptionAssemblyTest, TheVariableHidesTheRuntimeArgumentsEverywhere) {
    writeProperties("deployment.lumx.jre.1.6.0_04.args=-cp=file.jar -Djava.ext.dirs=mine -Dfrom.file=1\n");
    // With this folder present the library adds an extension entry of its own, unless the user
    // options in force already contain one.
    fake::addFolder(jssFolder());
    fake::setEnv("_LMX_VM_OPTIONS", "-Dfrom.variable=1");
    Options received = start();
    ASSERT_GE(received.size(), 12u);
    EXPECT_EQ(received[0], classesOf(home));
    // The file's "-Djava.ext.dirs=" no longer holds the library's own entry back.
    EXPECT_EQ(received[10].rfind("-Djava.ext.dirs=", 0), 0u);
    // Index 10 holds the library's extension entry, so the user's part starts at 11. Nothing from
    // the file may appear in it.
    EXPECT_EQ(Options(received.begin() + 11, received.end() - 1), Options({"-Dfrom.variable=1"}));
}

TEST_F(OptionAssemblyTest, VariableOf2047CharactersIsUsedAndOf2048Ignored) {
    writeProperties("deployment.lumx.jre.1.6.0_04.args=-Dfrom.file=1\n");
    // Four characters of "-Dv=" and 2043 of filler make 2047, the longest value accepted. One more
    // x below makes 2048, and the file's arguments are used instead of a shortened value.
    const std::string fits = "-Dv=" + std::string(2043, 'x');
    ASSERT_EQ(fits.size(), 2047u);
    fake::setEnv("_LMX_VM_OPTIONS", fits);
    EXPECT_EQ(userEntries(start()), Options({fits}));

    // The machine is reset by hand to get a second start within one test. The fixture's launcher
    // has already started its VM, so another one is made for the second half.
    PlatformTest::TearDown();
    SetUp();
    writeProperties("deployment.lumx.jre.1.6.0_04.args=-Dfrom.file=1\n");
    fake::setEnv("_LMX_VM_OPTIONS", fits + "x");
    PluginVMLauncher second;
    ASSERT_TRUE(second.start(nullptr));
    EXPECT_EQ(userEntries(withoutHooks(jvm().options)), Options({"-Dfrom.file=1"}));
}

TEST(ReadVMOptionsVariable, GivesNothingForANullBuffer) { EXPECT_FALSE(readVMOptionsVariable(nullptr)); }

TEST(HeapLimit, FollowsThePhysicalAndVirtualMemoryRule) {
    struct Case {
        uint32_t physical, virtualSpace;
        int heap;
    };
    // The rows sit on the edges of the rule. Physical memory equal to or above the free space
    // gives 64, as does 32 or less. From 33 to 64 the space decides: 33 with 127 gives 64, 33 with
    // 128 gives 96. At 65 even a space of 100 gives 96.
    const Case kCases[] = {{4095, 2047, 64}, {512, 2000, 96}, {64, 100, 64}, {64, 200, 96}, {32, 2000, 64},
                           {33, 127, 64},    {65, 100, 96},   {33, 128, 96}, {2000, 2000, 64}, {0, 0, 64},
                           // A 64-bit process on a machine with more than 4 GiB: both figures capped.
                           {4095, 4095, 64}};
    for (const Case& row : kCases) {
        SCOPED_TRACE(::testing::Message() << "P " << row.physical << ", V " << row.virtualSpace);
        EXPECT_EQ(heapLimitMiB(row.physical, row.virtualSpace), row.heap);
    }
}

TEST_F(OptionAssemblyTest, HeapLimitTakesTheMemoryStatusInWholeMiB) {
    // 512 MiB less one byte is 511 MiB; the free space is 2000 MiB.
    fake::setMemoryStatus(512 * kMiB - 1, 2000 * kMiB);
    Options received = start();
    ASSERT_GE(received.size(), 4u);
    // 511 is more than 64 and less than 2000, so the larger heap applies, and the same figure must
    // appear in the option and in the property after it.
    EXPECT_EQ(received[2], "-Xmx96m");
    EXPECT_EQ(received[3], "-Dlumiox.maxHeapSize=96m");
}

TEST_F(OptionAssemblyTest, UserHeapOptionComesAfterTheLibrarysOwn) {
    // Both figures come to 4095 MiB. Being equal, they give the smaller heap of 64.
    fake::setMemoryStatus(0xFFFFFFFFu, 0xFFFFFFFFu);
    fake::setEnv("_LMX_VM_OPTIONS", "-Xmx256m");
    Options received = start();
    ASSERT_GE(received.size(), 12u);
    // The user's size doesn't replace or alter the library's pair: the property still says 64m,
    // and -Xmx256m comes later in the list as an ordinary user entry.
    EXPECT_EQ(received[2], "-Xmx64m");
    EXPECT_EQ(received[3], "-Dlumiox.maxHeapSize=64m");
    EXPECT_EQ(userEntries(received), Options({"-Xmx256m"}));
}

TEST_F(OptionAssemblyTest, UserProfilePropertyOnlyForAnAbsoluteFolderThatFits) {
    struct Case {
        const char* name;
        std::string value;
        bool listed;
    };
    // An absolute folder of the given length.
    const std::string folder = path({profile, "p"});
    // Pads the folder name with p up to the wanted length. The length must not be less than the
    // folder's own, because the unsigned subtraction would wrap round to a huge count.
    auto ofLength = [&](size_t length) { return folder + std::string(length - folder.size(), 'p'); };
    const Case kCases[] = {{"set", path({profile, "override"}), true},
                           {"empty", "", false},
                           {"259 characters", ofLength(259), true},
                           {"260 characters", ofLength(260), false},
                           {"relative", std::string("profile") + platform::kPathSeparator + "override", false}};
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // Each row needs a clean machine, since a value left from the row before would be listed
        // again. The launcher is new as well, so that every row creates its own VM.
        PlatformTest::TearDown();
        SetUp();
        fake::setEnv("USER_LMX_PROFILE", row.value);
        PluginVMLauncher fresh;
        ASSERT_TRUE(fresh.start(nullptr));
        const Options received = withoutHooks(jvm().options);
        ASSERT_GE(received.size(), 11u);
        if (row.listed) {
            EXPECT_EQ(received.size(), 12u);
            // The property takes index 10, directly after the standard entries, and moves the
            // summary to index 11. A value that is turned away leaves no entry, not even an empty
            // one.
            EXPECT_EQ(received[10], "-Dlumiox.user.profile=" + row.value);
        } else {
            EXPECT_EQ(received.size(), 11u);
        }
    }
}

TEST_F(OptionAssemblyTest, ExtensionFoldersFromTheTrustedAndJssFolders) {
    const bool windows = platform::kPathSeparator == '\\';
    const std::string trusted = path({windows ? "C:\\WINDOWS" : "/etc", "Orvane", "Java", "Deployment", "Lib", "Trusted"});
    const std::string jss = jssFolder();
    const std::string bareJss = path({"host", "jss"});
    // The runtime's own extension folder heads the entry whenever there is one. The trusted folder
    // follows and the jss folder comes last, each only if it exists.
    const std::string ext = "-Djava.ext.dirs=" + path({home, "lib", "ext"});
    struct Case {
        const char* name;
        bool trustedExists;
        std::string jssFile;     // empty: none
        const char* userOptions;
        std::string executable;  // empty: the fake's default
        std::string entry;       // empty: none
    };
    const Case kCases[] = {
        {"neither", false, "", "", "", ""},
        {"both", true, jss, "", "", ext + LMX_LIST_SEP + trusted + LMX_LIST_SEP + jss},
        {"only trusted", true, "", "", "", ext + LMX_LIST_SEP + trusted},
        {"only jss", false, jss, "", "", ext + LMX_LIST_SEP + jss},
        {"the user's own wins", true, jss, "-Dx=1 -Djava.ext.dirs=mine", "", ""},
        {"an executable path without a separator is kept whole", false, bareJss, "", "host", ext + LMX_LIST_SEP + bareJss},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        PlatformTest::TearDown();
        SetUp();
        if (row.trustedExists) fake::addFolder(trusted);
        // A file of that name counts as much as a folder.
        if (!row.jssFile.empty()) fake::addFile(row.jssFile);
        if (!row.executable.empty()) fake::setMainExecutablePath(row.executable);
        // An empty text leaves the variable unset instead of setting it to nothing.
        if (row.userOptions[0] != '\0') fake::setEnv("_LMX_VM_OPTIONS", row.userOptions);
        PluginVMLauncher fresh;
        ASSERT_TRUE(fresh.start(nullptr));
        const Options received = withoutHooks(jvm().options);
        ASSERT_GE(received.size(), 11u);
        // Without a library entry, index 10 holds whatever comes next: the summary in the first
        // row, "-Dx=1" in the row with the user's own folders. Searching with rfind from position
        // 0 tests the prefix only.
        if (row.entry.empty())
            EXPECT_NE(received[10].rfind("-Djava.ext.dirs=", 0), 0u) << received[10];
        else
            EXPECT_EQ(received[10], row.entry);
    }
}

TEST_F(OptionAssemblyTest, UnreadablePluginHomeStopsTheAssemblyAndLeavesTheListEmpty) {
    // The runtime comes from the properties file, so the VM library is found without the
    // plug-in home; the boot class path then needs it.
    const std::string runtime = path({home == "/opt/lumiox" ? "/opt" : "C:", "jre6"});
    fake::addFolder(runtime);
    fake::addModule(vmLibraryPath(runtime, "client"), jvm().exports());
    // The file holds the folder as Java writes it, every backslash escaped.
    std::string escaped;
    for (char c : runtime) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    writeProperties("deployment.lumx.jre.1.6.0_04.path=" + escaped + "\n");
    // Removing the value makes the plug-in home unreadable while the VM library can still be
    // found, so the failure comes from the assembly and not from the search for the library.
    fake::registry(platform::Hive::LocalMachine).deleteValue(kProductKey, "JavaHome");

    EXPECT_FALSE(launcher.start(nullptr));
    // The assembly fails before any VM is created, and the user sees one message.
    EXPECT_EQ(jvm().createCalls, 0);
    ASSERT_EQ(fake::messageBoxes().size(), 1u);
    EXPECT_EQ(fake::messageBoxes()[0].text, kPluginHomeUnreadable);
    // Nothing of the failed assembly is left for the next start to repeat.
    EXPECT_EQ(launcher.optionList().count(), 0);
}

TEST(GrowGroupArray, DoublesAndKeepsTheEntries) {
    char first[] = "a";
    char second[] = "b";
    int32_t capacity = 1;
    // The array comes from malloc because it is resized in place of its owner and given back with
    // free at the end. It is passed by address, since growing may move the block.
    auto** array = static_cast<char**>(std::malloc(sizeof(char*)));
    ASSERT_NE(array, nullptr);
    array[0] = first;
    growGroupArray(&array, &capacity);
    EXPECT_EQ(capacity, 2);
    array[1] = second;
    growGroupArray(&array, &capacity);
    EXPECT_EQ(capacity, 4);
    EXPECT_EQ(array[0], first);
    EXPECT_EQ(array[1], second);
    std::free(array);
}

// Has the shape of realloc and behaves as realloc does when memory runs out: it returns null and
// leaves the old block alone.
void* refuseResize(void*, size_t) { return nullptr; }

// A library must never end its host's process: running out of memory fails the start instead,
// which then shows its message.
TEST(GrowGroupArray, FailsWithoutEndingTheProcessAndKeepsTheArray) {
    char first[] = "a";
    auto** array = static_cast<char**>(std::malloc(sizeof(char*)));
    ASSERT_NE(array, nullptr);
    array[0] = first;
    char** const before = array;
    int32_t capacity = 1;
    EXPECT_THROW(growGroupArray(&array, &capacity, refuseResize), std::bad_alloc);
    // The pointer and the capacity are unchanged after the failure, so the caller still owns a
    // valid array and can free it.
    EXPECT_EQ(array, before);
    EXPECT_EQ(capacity, 1);
    // A capacity that cannot be doubled fails the same way, before any resize is tried.
    capacity = 0x40000000;
    // Twice 0x40000000 is 0x80000000, which an int32_t cannot hold. The array really has room for
    // one entry; the large capacity is only claimed, which does no harm as long as the check comes
    // before the resize.
    EXPECT_THROW(growGroupArray(&array, &capacity), std::bad_alloc);
    EXPECT_EQ(array, before);
    EXPECT_EQ(capacity, 0x40000000);
    EXPECT_EQ(array[0], first);
    std::free(array);
}

// Under the leak checker: the groups' blocks of a grouping that failed are given back.
TEST(UserOptionGroups, ThatCannotGrowFailsAndLeavesNothingAllocated) {
    // "-Da -Db" forms two groups, and the second no longer fits in the first array, so the refused
    // resize is reached while the first group is already held.
    EXPECT_THROW(UserOptionGroups("-Da -Db", refuseResize), std::bad_alloc);
    // One group fits in the first array: no resize is needed.
    UserOptionGroups one("-Da x", refuseResize);
    ASSERT_EQ(one.count(), 1);
    EXPECT_EQ(std::string(one[0]), "-Da x");
}

// Starting from room for one group, nine doublings up to 512 are needed for 300, so order and
// contents must survive repeated moves of the array. The blank after each v belongs to no group.
TEST(UserOptionGroups, HoldsManyGroupsInOrder) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "-D" + std::to_string(i) + " v ";
    UserOptionGroups groups(text.c_str());
    ASSERT_EQ(groups.count(), 300);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(std::string(groups[i]), "-D" + std::to_string(i) + " v");
}

TEST(UserOptionGroups, EmptyAndBlankTextsHaveNoGroups) {
    EXPECT_EQ(UserOptionGroups("").count(), 0);
    EXPECT_EQ(UserOptionGroups("    ").count(), 0);
}

// Records what the assembly tells its observer.
struct RecordingOptionObserver : OptionObserver {
    // The texts arrive as string views and are stored as strings, so they can be compared after
    // the assembly has finished.
    std::vector<std::pair<std::string, Source>> entries;
    std::vector<std::string> userOptions;  // "as written -> text" or "as written dropped"
    std::string text;
    bool fromVariable = false;
    std::string heap;
    std::string folders;

    void userOptionText(std::string_view t, bool variable) override {
        text = t;
        fromVariable = variable;
    }
    // The three figures are joined by blanks, for example "512 1024 96": physical memory, free
    // space and the resulting heap, all in MiB.
    void heapRule(uint32_t p, uint32_t v, int limit) override {
        heap = std::to_string(p) + " " + std::to_string(v) + " " + std::to_string(limit);
    }
    void extensionFolders(std::string_view trusted, bool trustedExists, std::string_view jss, bool jssExists,
                          bool skipped) override {
        folders = std::string(trusted) + (trustedExists ? " found, " : " absent, ") + std::string(jss) +
                  (jssExists ? " found" : " absent") + (skipped ? ", skipped" : "");
    }
    // A dropped option is recorded with its original text alone, so "-client" becomes "-client
    // dropped". A kept one shows both forms, which makes a translation visible even when nothing
    // changed.
    void userOption(std::string_view asWritten, const UserOptionEntry& entry) override {
        userOptions.push_back(std::string(asWritten) + (entry.kept ? " -> " + entry.text : " dropped") +
                              (entry.wantsConsole ? " (console)" : ""));
    }
    void option(std::string_view t, Source source) override { entries.emplace_back(std::string(t), source); }
};

TEST_F(OptionAssemblyTest, ObserverIsToldEveryEntryWithItsSourceAsAStartHandsThemOver) {
    using Source = OptionObserver::Source;
    // The four options cover the possible outcomes: one translated, one dropped, one that wants
    // the console, and one with a blank in its value.
    fake::setEnv("_LMX_VM_OPTIONS", "-mx128m -client -verbose:gc -Dname=a b");
    fake::setEnv("USER_LMX_PROFILE", profile);
    fake::setMemoryStatus(512 * kMiB, 1024 * kMiB);
    fake::addFile(jssFolder());
    RuntimeSelection runtime;
    RecordingOptionObserver observer;
    const AssembledOptions observed = OptionAssembly(runtime, observer).assemble();
    EXPECT_TRUE(observed.wantsConsole);
    // Without an observer the assembly tells nobody and builds the same list.
    RuntimeSelection unobserved;
    // A second selection is used so that this run cannot lean on anything the first one worked
    // out.
    const AssembledOptions silent = OptionAssembly(unobserved).assemble();
    EXPECT_TRUE(silent.wantsConsole);
    ASSERT_EQ(silent.list.count(), observed.list.count());
    for (int32_t i = 0; i < silent.list.count(); ++i) {
        EXPECT_EQ(silent.list.entries()[i].text, observed.list.entries()[i].text) << i;
        EXPECT_EQ(silent.list.entries()[i].source, observed.list.entries()[i].source) << i;
    }
    // Running the assembly directly returns a list of its own and leaves the launcher's untouched.
    EXPECT_EQ(launcher.optionList().count(), 0);

    // The observer is told exactly the entries, with their sources, that a start then hands
    // the VM, in their order.
    const Options received = start();
    // The sizes are asserted first because the loop indexes all three lists by the position in the
    // received one.
    ASSERT_EQ(observer.entries.size(), received.size());
    ASSERT_EQ(observed.list.entries().size(), received.size());
    std::vector<Source> sources;
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(observer.entries[i].first, received[i]) << i;
        EXPECT_EQ(observed.list.entries()[i].source, observer.entries[i].second) << i;
        sources.push_back(observer.entries[i].second);
    }
    // Sixteen entries in the order of assembly. Four user options were written, but "-client" is
    // dropped, so three carry the user's source.
    EXPECT_EQ(sources, (std::vector<Source>{Source::ClassPath, Source::BootClassPath, Source::HeapRule,
                                            Source::HeapRule, Source::Fixed, Source::Fixed, Source::Fixed,
                                            Source::Fixed, Source::Fixed, Source::Fixed, Source::UserProfile,
                                            Source::ExtensionFolders, Source::UserOption, Source::UserOption,
                                            Source::UserOption, Source::Summary}));
    EXPECT_EQ(observer.text, "-mx128m -client -verbose:gc -Dname=a b");
    EXPECT_TRUE(observer.fromVariable);
    EXPECT_EQ(observer.heap, "512 1024 96");
    EXPECT_NE(observer.folders.find(jssFolder() + " found"), std::string::npos) << observer.folders;
    EXPECT_EQ(observer.userOptions, (std::vector<std::string>{"-mx128m -> -Xmx128m", "-client dropped",
                                                              "-verbose:gc -> -verbose:gc (console)",
                                                              "-Dname=a b -> -Dname=a b"}));
}

// The diagnosis builds the list as an ordinary caller: a failure gives the message a start
// would show.
TEST_F(OptionAssemblyTest, FailedAssemblyGivesTheMessageAStartWouldShow) {
    fake::registry(platform::Hive::LocalMachine).deleteValue(kProductKey, "JavaHome");
    RuntimeSelection runtime;
    RecordingOptionObserver observer;
    std::string message;
    // The assembly throws, and the wrapper turns that into a false result and a message text. No
    // message box is involved: the caller gets the text to use as it likes.
    EXPECT_FALSE(runReportingFailure(MessageTexts(), message, [&] { OptionAssembly(runtime, observer).assemble(); }));
    EXPECT_EQ(message, kPluginHomeUnreadable);
    EXPECT_EQ(launcher.optionList().count(), 0);
}

}  // namespace
}  // namespace lmx::testing
