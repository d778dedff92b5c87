// The diagnosis held against what the library really does. For each prepared set-up the report
// (lmxpanel --diagnose --json) must name the right source and reason for every setting, and the
// option list it prints must be exactly the list that the stand-in VM library receives when the
// library really starts in that set-up: this program run again as a child that loads the
// library and starts the VM, from the same folder and with the same environment. Where that
// start fails, the report's reason must be the message it shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/program_posix.h"
#include "scoped_env.h"
#include "standin_jvm/standin_control.h"
#include "support/json_reader.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

namespace {

namespace fs = std::filesystem;
using lmx::testing::JsonValue;
using lmx::testing::PluginHome;
using lmx::testing::readFile;
using lmx::testing::ScopedEnv;
using lmx::testing::writeFile;

constexpr char kDeploymentFile[] = "Orvane/Java/Deployment/deployment.properties";
constexpr char kFatalTitle[] = "[Lumiox(TM) Fatal Error]\n";
constexpr char kCannotBeLoaded[] = "The Java Runtime Environment cannot be loaded";
// The child that starts the VM: its test, and the switch that names the library it loads.
constexpr char kStartChildFilter[] = "DiagnosisStartChild.DISABLED_StartsTheVmThroughTheLibrary";
constexpr char kLibrarySwitch[] = "--diagnosis-library=";

std::string canonical(const std::string& path) {
    char resolved[4096];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

struct ChildResult {
    int status = -1;  // the exit status (128 and the signal for one ended by a signal); -1 when not started
    std::string out;
    std::string err;
};

// Runs a program in `folder` (its current folder, where its output files go too) with this
// process's environment.
ChildResult runIn(const std::string& folder, const std::vector<std::string>& arguments) {
    const std::string outFile = folder + "/child-stdout.txt";
    const std::string errFile = folder + "/child-stderr.txt";
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    lmx::platform::posix::ProgramOptions options;
    options.outputFile = outFile.c_str();
    options.errorFile = errFile.c_str();
    options.workingFolder = folder.c_str();
    ChildResult result;
    result.status = lmx::platform::posix::executeAndWait(argv[0], argv.data(), options);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

// Every {name} in the text replaced by its value.
std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
    for (const auto& [name, value] : names) {
        const std::string token = "{" + name + "}";
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    }
    return text;
}

using lmx::standin::recordedOptions;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// A program in the folder under the same name, by a hard link where one can be made: a program
// that looks for files beside itself then looks there.
void placeProgram(const std::string& program, const std::string& folder) {
    const fs::path placed = fs::path(folder) / fs::path(program).filename();
    std::error_code error;
    fs::create_hard_link(program, placed, error);
    if (error) fs::copy_file(program, placed);
}

// --- the JSON reader the checks below rely on -------------------------------------------------

TEST(DiagnosisJsonReader, ReadsEscapesAndRefusesWhatIsNotJson) {
    std::optional<JsonValue> value = JsonValue::parse(
        R"( {"a": [1, -2.5e1, true, false, null], "s": "q\"b\\s\/n\nt\tu\u00e9\u20ac\ud83d\ude00", "o": {}} )");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind(), JsonValue::Kind::Object);
    EXPECT_EQ(value->size(), 3u);
    EXPECT_EQ((*value)["a"].size(), 5u);
    EXPECT_EQ((*value)["a"][0].number(), 1);
    EXPECT_EQ((*value)["a"][1].number(), -25);
    EXPECT_TRUE((*value)["a"][2].boolean());
    EXPECT_EQ((*value)["a"][3].kind(), JsonValue::Kind::Boolean);
    EXPECT_TRUE((*value)["a"][4].isNull());
    EXPECT_EQ((*value)["s"].text(), "q\"b\\s/n\nt\tu\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ((*value)["o"].kind(), JsonValue::Kind::Object);
    EXPECT_TRUE((*value)["missing"]["deeper"][3].isNull());

    const char* const kNotJson[] = {
        "",       "{",          "[1,]",          "{\"a\" 1}",     "\"open",        "\"a\nb\"", "\"\\x\"",
        "\"\\u12\"", "\"\\ud83d\"", "\"\\ude00\"", "[1] 2",         "tru",           "-",        "{\"a\":1,}",
    };
    for (const char* text : kNotJson) EXPECT_FALSE(JsonValue::parse(text)) << text;
}

// --- the registry's files ---------------------------------------------------------------------

// A machine hive with a bad line is refused whole: the report's verdict and warnings name the
// file, the line and the reason, in both forms. A relative registry folder is passed over (it
// would name the bad file from this current folder), and the report says so beside the hive.
TEST(DiagnosisRegistryFiles, RefusedHiveIsTheVerdictsReasonAndARelativeFolderIsPassedOver) {
    ScopedEnv registry("LMX_REGISTRY_DIR", nullptr);
    PluginHome plugin(std::string(LMX_STANDIN_DIR) + "/" + lmx::standin::kGoodHome + "/" +
                      lmx::standin::kServerLibrary);
    const std::string root = canonical(plugin.root());
    const std::string systemReg = root + "/registry/system.reg";
    writeFile(systemReg, "Windows Registry Editor Version 5.00\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n"
                         "\"JavaHome\"=\"C:\\lumiox\"\n");
    ScopedEnv profile("USER_LMX_PROFILE", (root + "/profile").c_str());
    ScopedEnv vmOptions("_LMX_VM_OPTIONS", nullptr);
    ScopedEnv language("LC_ALL", "C");
    const std::string refusal = "line 3: unknown escape in a quoted string (write \\\\ for a backslash)";
    const std::string reason = "The registry file " + systemReg + " is refused, " + refusal +
                               ": \"JavaHome\" and every other value in it count as missing";

    const ChildResult json = runIn(root, {LMX_PANEL_FILE, "--diagnose", "--json"});
    EXPECT_EQ(json.status, 3) << json.out << json.err;
    std::optional<JsonValue> parsed = JsonValue::parse(json.out);
    ASSERT_TRUE(parsed) << "not JSON:\n" << json.out;
    EXPECT_EQ((*parsed)["reason"].text(), reason);
    const JsonValue& machine = (*parsed)["registryFiles"][0];
    EXPECT_EQ(machine["hive"].text(), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(machine["path"].text(), systemReg);
    EXPECT_EQ(machine["refusal"].text(), refusal);
    std::vector<std::string> warnings;
    for (const JsonValue& warning : (*parsed)["warnings"].elements())
        warnings.push_back(warning["effect"].text() + " " + warning["subject"].text() + " " + warning["problem"].text());
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "refused " + systemReg + " is refused, " + refusal + ": every value in it counts as missing"),
              warnings.end())
        << json.out;
    const ChildResult text = runIn(root, {LMX_PANEL_FILE, "--diagnose"});
    EXPECT_EQ(text.out.rfind("The Java VM would not start: " + reason + "\n", 0), 0u) << text.out;

    ScopedEnv relative("LMX_REGISTRY_DIR", "registry");
    const std::string passedOver = "LMX_REGISTRY_DIR=registry is not an absolute path and counts as unset";
    const ChildResult again = runIn(root, {LMX_PANEL_FILE, "--diagnose", "--json"});
    parsed = JsonValue::parse(again.out);
    ASSERT_TRUE(parsed) << "not JSON:\n" << again.out;
    EXPECT_EQ((*parsed)["registryFiles"][0]["path"].text(), "/etc/lmxcore/system.reg");
    EXPECT_EQ((*parsed)["registryFiles"][0]["ignored"].text(), passedOver);
    EXPECT_EQ((*parsed)["reason"].text().find(systemReg), std::string::npos);
    EXPECT_NE(runIn(root, {LMX_PANEL_FILE, "--diagnose"}).out.find(passedOver), std::string::npos);
}

// --- the report against the real start --------------------------------------------------------

struct Line {
    int number;
    const char* outcome;
};

struct Warned {
    const char* effect;
    const char* subject;  // with {home}, {root}, {properties}, {jss}
};

// One prepared set-up and what the report must say of it. Every text may name {root} (the
// case's folder), {home} (the plug-in home, the stand-in's VM library in its server folder),
// {properties} (the deployment properties file) and {jss} (the jss folder beside the host).
// {root}/server-only holds a VM library only in its server folder; {root}/jdk holds a client
// VM library and no jre folder.
struct DiagnosisCase {
    const char* name;
    const char* properties;  // the deployment properties file; null: none
    const char* vmOptions;   // _LMX_VM_OPTIONS; null: unset
    bool release17;          // the plug-in home has a release file of Java 17
    bool jss;                // a jss folder beside the host program
    // What the report must say.
    bool wouldStart;
    const char* homeReason;
    const char* runtimeHome;
    std::vector<Line> lines;
    int stoppedAtLine;
    const char* userOptionsFrom;
    std::vector<std::string> userEntries;  // the list's entries of the user's own options
    std::vector<Warned> warnings;          // effect and subject of each, in order
    const char* reasonStart;               // the verdict's reason begins so; null: empty
    // What the real start does.
    bool starts;
};

const DiagnosisCase kCases[] = {
    {"NoPropertiesFile", nullptr, nullptr, false, false,
     true, "plug-in-home", "{home}", {}, 0, "args-line", {},
     {{"advice", "{home}/release"}}, nullptr,
     true},
    {"PathLineWithoutClientVm", "deployment.lumx.jre.1.6.0_04.path={root}/server-only\n", nullptr, false, false,
     true, "plug-in-home-for-refused-path", "{home}", {{1, "path-refused"}}, 0, "args-line", {},
     {{"advice", "{home}/release"}, {"advice", "line 1 of {properties}"}}, nullptr,
     true},
    // Were the args line after the stop read, its option would reach the VM.
    {"OsArchLineStopsTheReading",
     "# for another machine\n"
     "deployment.lumx.jre.1.6.0_04.osarch=sparc\n"
     "deployment.lumx.jre.1.6.0_04.args=-Dlmx.after=1\n",
     nullptr, false, false,
     true, "plug-in-home", "{home}", {{1, "comment"}, {2, "osarch-stops"}}, 2, "args-line", {},
     {{"advice", "{home}/release"}, {"advice", "line 2 of {properties}"}}, nullptr,
     true},
    // The file's args would add a class path entry and extension folders that a modern VM refuses.
    {"VariableHidesTheArgsLine",
     "deployment.lumx.jre.1.6.0_04.args=-Dlmx.from=file -cp=/file.jar -Djava.ext.dirs=/nowhere\n",
     "-Dlmx.from=variable  -mx128m", false, false,
     true, "plug-in-home", "{home}", {{1, "args"}}, 0, "_LMX_VM_OPTIONS", {"-Dlmx.from=variable", "-Xmx128m"},
     {{"advice", "{home}/release"}}, nullptr,
     true},
    // A folder relative to the host's current folder is not looked in, though a runtime lies there.
    {"RelativePathLine", "deployment.lumx.jre.1.6.0_04.path=../jdk\n", nullptr, false, false,
     true, "plug-in-home-for-refused-path", "{home}", {{1, "path-relative"}}, 0, "args-line", {},
     {{"advice", "{home}/release"}, {"advice", "line 1 of {properties}"}}, nullptr,
     true},
    // No runtime home at all: the start finds no VM library and shows why.
    {"JdkTypeWithoutJreFolder",
     "lumiox.jre.type=JDK\n"
     "deployment.lumx.jre.1.6.0_04.path={root}/jdk\n",
     nullptr, false, false,
     false, "none-missing-folder", "", {{1, "jdk-type"}, {2, "path"}}, 0, "args-line", {},
     {{"refused", "lumiox.jre.type=JDK"}}, kCannotBeLoaded,
     false},
    // The stand-in takes any option, but a runtime of Java 9 or later refuses extension folders.
    {"JssFolderWithAModernVm", nullptr, nullptr, true, true,
     false, "plug-in-home", "{home}", {}, 0, "args-line", {},
     {{"refused", "-Djava.ext.dirs={home}/lib/ext:{jss}"}}, kCannotBeLoaded,
     true},
};

void PrintTo(const DiagnosisCase& c, std::ostream* out) { *out << c.name; }

// The start's own process, run only as a child of the test below (GoogleTest leaves disabled
// tests out unless told otherwise): the library loaded as a host loads it, and one StartVM.
// It ends with 0 when the VM runs, 1 when the start failed, 2 when it got no VM manager.
TEST(DiagnosisStartChild, DISABLED_StartsTheVmThroughTheLibrary) {
    std::string library;
    for (const std::string& argument : ::testing::internal::GetArgvs())
        if (argument.rfind(kLibrarySwitch, 0) == 0) library = argument.substr(std::strlen(kLibrarySwitch));
    lmx::testing::LoadedLibrary loaded(library);
    lmx::IJavaVMManager* manager = loaded.loaded() ? loaded.createManager() : nullptr;
    const int code = manager == nullptr ? 2 : manager->StartVM() == S_OK ? 0 : 1;
    std::fflush(nullptr);
    // A VM is never destroyed: the process ends here, as a host's would.
    _exit(code);
}

class DiagnosisAgainstStart : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(DiagnosisAgainstStart, ReportNamesTheSourcesAndTheOptionsTheVmReceives) {
    const DiagnosisCase& c = GetParam();
    // Restored at the end: the plug-in home points it at its own registry folder.
    ScopedEnv registry("LMX_REGISTRY_DIR", nullptr);
    PluginHome plugin(std::string(LMX_STANDIN_DIR) + "/" + lmx::standin::kGoodHome + "/" +
                      lmx::standin::kServerLibrary);
    const std::string root = canonical(plugin.root());
    const std::string home = canonical(plugin.home());
    ASSERT_FALSE(home.empty());
    const std::string host = root + "/host";
    const std::string properties = root + "/profile/" + kDeploymentFile;
    const std::string record = root + "/record.txt";
    const std::vector<std::pair<std::string, std::string>> names = {
        {"root", root}, {"home", home}, {"properties", properties}, {"jss", host + "/jss"}};

    ScopedEnv profile("USER_LMX_PROFILE", (root + "/profile").c_str());
    ScopedEnv vmOptions("_LMX_VM_OPTIONS", c.vmOptions);
    ScopedEnv recordFile(lmx::standin::kRecordVariable, record.c_str());
    ScopedEnv failures(lmx::standin::kFailVariable, nullptr);
    ScopedEnv language("LC_ALL", "C");

    // The runtime folders the path lines may name; the report and the start both see them.
    fs::create_directories(root + "/server-only/lib/server");
    fs::create_symlink(LMX_STANDIN_DIR "/good/lib/server/libjvm.so", root + "/server-only/lib/server/libjvm.so");
    fs::create_directories(root + "/jdk/lib/client");
    fs::create_symlink(LMX_STANDIN_DIR "/client/lib/client/libjvm.so", root + "/jdk/lib/client/libjvm.so");
    if (c.properties != nullptr) writeFile(properties, expand(c.properties, names));
    if (c.release17) writeFile(home + "/release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"17.0.2\"\n");
    // The report and the start each look for the jss folder beside their own program: all run
    // from one folder.
    fs::create_directories(host);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const std::string& program : {std::string(LMX_PANEL_FILE), std::string(LMX_HOST_FILE), self})
        placeProgram(program, host);
    if (c.jss) fs::create_directories(host + "/jss");

    const ChildResult panel = runIn(host, {host + "/lmxpanel", "--diagnose", "--json"});
    EXPECT_EQ(panel.status, c.wouldStart ? 0 : 3) << panel.out << panel.err;
    std::optional<JsonValue> parsed = JsonValue::parse(panel.out);
    ASSERT_TRUE(parsed) << "not JSON:\n" << panel.out;
    const JsonValue& report = *parsed;
    // The host's diagnosis is the panel's, to the character.
    const ChildResult hostReport = runIn(host, {host + "/lmxhost", "--diagnose", "--json"});
    EXPECT_EQ(hostReport.status, panel.status);
    EXPECT_EQ(hostReport.out, panel.out);

    EXPECT_EQ(report["wouldStart"].boolean(), c.wouldStart);
    EXPECT_EQ(report["runtime"]["reason"].text(), c.homeReason);
    EXPECT_EQ(report["runtime"]["home"].text(), expand(c.runtimeHome, names));
    EXPECT_EQ(report["runtime"]["pluginHome"].text(), home);
    const JsonValue& file = report["deploymentProperties"];
    EXPECT_EQ(file["path"].text(), properties);
    EXPECT_EQ(file["read"].boolean(), c.properties != nullptr);
    EXPECT_EQ(file["stoppedAtLine"].number(), c.stoppedAtLine);
    std::vector<std::string> lines;
    for (const JsonValue& line : file["lines"].elements())
        lines.push_back(std::to_string(static_cast<int>(line["number"].number())) + " " + line["outcome"].text());
    std::vector<std::string> expectedLines;
    for (const Line& line : c.lines) expectedLines.push_back(std::to_string(line.number) + " " + line.outcome);
    EXPECT_EQ(lines, expectedLines);

    const JsonValue& options = report["vmOptions"];
    EXPECT_EQ(options["userOptionsFrom"].text(), c.userOptionsFrom);
    EXPECT_EQ(options["extensionFolders"]["jssExists"].boolean(), c.jss);
    std::vector<std::string> entries;
    std::vector<std::string> userEntries;
    for (const JsonValue& entry : options["entries"].elements()) {
        entries.push_back(entry["text"].text());
        if (entry["source"].text() == "user-option") userEntries.push_back(entry["text"].text());
    }
    EXPECT_EQ(userEntries, c.userEntries);

    std::vector<std::string> warnings;
    for (const JsonValue& warning : report["warnings"].elements())
        warnings.push_back(warning["effect"].text() + " " + warning["subject"].text());
    std::vector<std::string> expectedWarnings;
    for (const Warned& warning : c.warnings)
        expectedWarnings.push_back(std::string(warning.effect) + " " + expand(warning.subject, names));
    EXPECT_EQ(warnings, expectedWarnings) << panel.out;
    const std::string reason = report["reason"].text();
    if (c.reasonStart == nullptr)
        EXPECT_EQ(reason, "");
    else
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;

    // The real start, from the same folder with the same environment.
    const ChildResult start =
        runIn(host, {host + "/" + fs::path(self).filename().string(), "--gtest_also_run_disabled_tests",
                     std::string("--gtest_filter=") + kStartChildFilter, kLibrarySwitch + plugin.libraryPath()});
    const std::string shown = start.out + start.err;
    const std::vector<std::string> created = lmx::standin::readRecord(record);
    EXPECT_EQ(recordedOptions(created), entries) << "the stand-in received:\n" << joined(created);
    if (c.starts) {
        EXPECT_EQ(start.status, 0) << shown;
        EXPECT_NE(std::find(created.begin(), created.end(), "create 0"), created.end()) << joined(created);
        EXPECT_EQ(start.err.find(kFatalTitle), std::string::npos) << shown;
    } else {
        EXPECT_EQ(start.status, 1) << shown;
        // The message box as the posix backend shows it: the title, then the text.
        EXPECT_NE(start.err.find(kFatalTitle + reason + "\n"), std::string::npos)
            << "the report says: " << reason << "\nthe start showed:\n" << start.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, DiagnosisAgainstStart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiagnosisCase>& info) { return info.param.name; });

// --- files that cannot be read as files ---------------------------------------------------------

enum class OddFile { PipeAsProperties, PipeAsClientVm, BeyondTheSizeLimit };

struct OddFileCase {
    const char* name;
    OddFile file;
    const char* outcome;  // of the file's first line; null: no line is read
    const char* homeReason;
    std::vector<Warned> warnings;
};

const OddFileCase kOddFileCases[] = {
    {"PipeAsProperties", OddFile::PipeAsProperties, nullptr, "plug-in-home", {{"ignored", "{properties}"}}},
    {"PipeAsClientVm", OddFile::PipeAsClientVm, "path-refused", "plug-in-home-for-refused-path",
     {{"advice", "line 1 of {properties}"}}},
    // 64 MiB of NUL bytes (a sparse file), then an args line that is never read.
    {"BeyondTheSizeLimit", OddFile::BeyondTheSizeLimit, "no-equals", "plug-in-home", {{"ignored", "{properties}"}}},
};

void PrintTo(const OddFileCase& c, std::ostream* out) { *out << c.name; }

class DiagnosisOfOddFiles : public ::testing::TestWithParam<OddFileCase> {};

// A pipe without a writer, where the library opens a file, must not hold up the report or the
// start, and a huge file is read only up to its limit. Both say what they made of it.
TEST_P(DiagnosisOfOddFiles, NeitherTheReportNorTheStartWaitsAndBothStopAtTheLimit) {
    const OddFileCase& c = GetParam();
    ScopedEnv registry("LMX_REGISTRY_DIR", nullptr);
    PluginHome plugin(std::string(LMX_STANDIN_DIR) + "/" + lmx::standin::kGoodHome + "/" +
                      lmx::standin::kServerLibrary);
    const std::string root = canonical(plugin.root());
    const std::string host = root + "/host";
    const std::string properties = root + "/profile/" + kDeploymentFile;
    const std::vector<std::pair<std::string, std::string>> names = {{"properties", properties}};
    ScopedEnv profile("USER_LMX_PROFILE", (root + "/profile").c_str());
    ScopedEnv vmOptions("_LMX_VM_OPTIONS", nullptr);
    ScopedEnv recordFile(lmx::standin::kRecordVariable, (root + "/record.txt").c_str());
    ScopedEnv failures(lmx::standin::kFailVariable, nullptr);
    ScopedEnv language("LC_ALL", "C");
    fs::create_directories(fs::path(properties).parent_path());
    switch (c.file) {
        case OddFile::PipeAsProperties: ASSERT_EQ(mkfifo(properties.c_str(), 0600), 0); break;
        case OddFile::PipeAsClientVm:
            fs::create_directories(root + "/piped/lib/client");
            ASSERT_EQ(mkfifo((root + "/piped/lib/client/libjvm.so").c_str(), 0600), 0);
            writeFile(properties, "deployment.lumx.jre.1.6.0_04.path=" + root + "/piped\n");
            break;
        case OddFile::BeyondTheSizeLimit: {
            writeFile(properties, "");
            fs::resize_file(properties, uint64_t{64} << 20);
            std::ofstream(properties, std::ios::app) << "deployment.lumx.jre.1.6.0_04.args=-Dlmx.beyond=1\n";
            break;
        }
    }
    fs::create_directories(host);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const std::string& program : {std::string(LMX_PANEL_FILE), self}) placeProgram(program, host);

    const ChildResult panel = runIn(host, {host + "/lmxpanel", "--diagnose", "--json"});
    EXPECT_EQ(panel.status, 0) << panel.out << panel.err;
    std::optional<JsonValue> parsed = JsonValue::parse(panel.out);
    ASSERT_TRUE(parsed) << "not JSON:\n" << panel.out.substr(0, 4096);
    const JsonValue& report = *parsed;
    const JsonValue& file = report["deploymentProperties"];
    EXPECT_EQ(file["read"].boolean(), c.file != OddFile::PipeAsProperties);
    EXPECT_EQ(file["notRegularFile"].boolean(), c.file == OddFile::PipeAsProperties);
    EXPECT_EQ(file["cutAtLimit"].boolean(), c.file == OddFile::BeyondTheSizeLimit);
    if (c.outcome == nullptr)
        EXPECT_EQ(file["lines"].size(), 0u);
    else
        EXPECT_EQ(file["lines"][0]["outcome"].text(), c.outcome);
    EXPECT_EQ(report["runtime"]["reason"].text(), c.homeReason);
    EXPECT_EQ(report["vmOptions"]["userOptionText"].text(), "");
    std::vector<std::string> warnings;
    for (const JsonValue& warning : report["warnings"].elements())
        if (warning["subject"].text().find(properties) != std::string::npos)
            warnings.push_back(warning["effect"].text() + " " + warning["subject"].text());
    std::vector<std::string> expectedWarnings;
    for (const Warned& warning : c.warnings)
        expectedWarnings.push_back(std::string(warning.effect) + " " + expand(warning.subject, names));
    EXPECT_EQ(warnings, expectedWarnings);

    const ChildResult start =
        runIn(host, {host + "/" + fs::path(self).filename().string(), "--gtest_also_run_disabled_tests",
                     std::string("--gtest_filter=") + kStartChildFilter, kLibrarySwitch + plugin.libraryPath()});
    EXPECT_EQ(start.status, 0) << start.out << start.err;
}

INSTANTIATE_TEST_SUITE_P(Files, DiagnosisOfOddFiles, ::testing::ValuesIn(kOddFileCases),
                         [](const ::testing::TestParamInfo<OddFileCase>& info) { return info.param.name; });

}  // namespace
