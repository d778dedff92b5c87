// The diagnosis of the win32 build held against what the real lmxcore.dll does under Wine. For
// each prepared set-up, lmxpanel.exe --diagnose --json must name the right source and reason
// for every setting, and the option list it prints must be exactly the list that the stand-in
// VM library receives when the library really starts in that set-up: this program run again as
// a child that loads the library and starts the VM, from the same folder and with the same
// environment. Where that start fails, the report's reason must be the text of its message box.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "message_box_watcher.h"
#include "standin_jvm/standin_control.h"
#include "support/json_reader.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

using lmx::testing::JsonValue;

constexpr char kFatalTitle[] = "Lumiox(TM) Fatal Error";
constexpr char kCannotBeLoaded[] = "The Java Runtime Environment cannot be loaded";
constexpr char kDeploymentFile[] = "\\Orvane\\Java\\Deployment\\deployment.properties";
constexpr char kTrustedFolder[] = "\\Orvane\\Java\\Deployment\\Lib\\Trusted";
// The child that starts the VM: its test, and the switch that names the file it writes the
// message boxes it saw to.
constexpr char kStartChildFilter[] = "WineDiagnosisStartChild.DISABLED_StartsTheVmThroughTheLibrary";
constexpr char kBoxesSwitch[] = "--diagnosis-boxes=";
constexpr DWORD kChildTimeoutMs = 20000;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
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

using standin::recordedOptions;

// Runs a command line in `folder` with this process's environment, its standard output and
// error into one pipe, and reads it all.
ChildRun runIn(const std::string& folder, const std::string& line) {
    return runWithOutput(line, folder, kChildTimeoutMs, 1 << 20);
}

// The start's own process, run only as a child of the test below (GoogleTest leaves disabled
// tests out unless told otherwise): lmxcore.dll loaded as a host loads it and one StartVM,
// every message box it shows closed and written to the file the switch names, as its title
// line and its text. It ends with 0 when the VM runs, 1 when the start failed, 2 when it got
// no VM manager.
TEST(WineDiagnosisStartChild, DISABLED_StartsTheVmThroughTheLibrary) {
    std::string boxesFile;
    for (const std::string& argument : ::testing::internal::GetArgvs())
        if (argument.rfind(kBoxesSwitch, 0) == 0) boxesFile = argument.substr(sizeof kBoxesSwitch - 1);
    auto* core = new CoreLibrary();
    IJavaVMManager* manager = core->module() == nullptr ? nullptr : core->createManager();
    if (manager == nullptr) ExitProcess(2);
    MessageBoxWatcher watcher(2000);
    const HRESULT started = manager->StartVM();
    watcher.stop();
    {
        std::ofstream boxes(boxesFile, std::ios::binary);
        for (const ShownBox& box : watcher.boxes()) boxes << box.title << "\n" << box.text << "\n";
    }
    // A VM is never destroyed: the process ends here, as a host's would.
    ExitProcess(started == S_OK ? 0 : 1);
}

struct Line {
    int number;
    const char* outcome;
};

struct Warned {
    const char* effect;
    const char* subject;
};

// One prepared set-up and what the report must say of it. Every text may name {root} (the
// case's folder; {proot} is the same as a properties value writes it), {home} (the plug-in
// home's short form: the stand-in's VM library in its server folder, and a lib\plugin.jar),
// {properties} (the deployment properties file), {trusted} (the Trusted folder below the
// Windows directory) and {server-only} (the short form of {root}\server-only, which holds a VM
// library only in its server folder). {root}\jdk holds a client VM library and no jre folder.
struct DiagnosisCase {
    const char* name;
    const char* properties;  // the deployment properties file; null: none
    const char* vmOptions;   // _LMX_VM_OPTIONS; null: unset
    bool release17;          // the plug-in home has a release file of Java 17
    bool trusted;            // the Trusted folder exists
    // What the report must say.
    bool wouldStart;
    const char* homeReason;
    const char* runtimeHome;
    std::vector<Line> lines;
    int stoppedAtLine;
    const char* userOptionsFrom;
    std::vector<std::string> userEntries;
    std::vector<Warned> warnings;
    const char* reasonStart;  // the verdict's reason begins so; null: empty
    // What the real start does.
    bool starts;
    // The plug-in home's VM library is the stand-in built for the other width (the win64 build
    // has a 32-bit one).
    bool otherWidthVm = false;
};

const DiagnosisCase kCases[] = {
    {"no_properties_file", nullptr, nullptr, false, false,
     true, "plug-in-home", "{home}", {}, 0, "args-line", {},
     {{"advice", "{home}\\release"}}, nullptr,
     true},
    // A 64-bit runtime has no client VM: the 64-bit library takes the folder for its server VM,
    // the 32-bit one refuses it.
    sizeof(void*) == 8
        ? DiagnosisCase{"path_to_a_server_vm", "deployment.lumx.jre.1.6.0_04.path={proot}\\\\server-only\n", nullptr,
                        false, false,
                        true, "path-line", "{server-only}", {{1, "path"}}, 0, "args-line", {},
                        {{"advice", "{server-only}\\release"}}, nullptr,
                        true}
        : DiagnosisCase{"path_without_client_vm", "deployment.lumx.jre.1.6.0_04.path={proot}\\\\server-only\n",
                        nullptr, false, false,
                        true, "plug-in-home-for-refused-path", "{home}", {{1, "path-refused"}}, 0, "args-line", {},
                        {{"advice", "{home}\\release"}, {"advice", "line 1 of {properties}"}}, nullptr,
                        true},
    // Were the args line after the stop read, its option would reach the VM.
    {"osarch_stops_the_reading",
     "# for another machine\n"
     "deployment.lumx.jre.1.6.0_04.osarch=sparc\n"
     "deployment.lumx.jre.1.6.0_04.args=-Dlmx.after=1\n",
     nullptr, false, false,
     true, "plug-in-home", "{home}", {{1, "comment"}, {2, "osarch-stops"}}, 2, "args-line", {},
     {{"advice", "{home}\\release"}, {"advice", "line 2 of {properties}"}}, nullptr,
     true},
    // The file's args would add a class path entry and extension folders that a modern VM refuses.
    {"variable_hides_the_args_line",
     "deployment.lumx.jre.1.6.0_04.args=-Dlmx.from=file -cp=file.jar -Djava.ext.dirs=nowhere\n",
     "-Dlmx.from=variable  -mx128m", false, false,
     true, "plug-in-home", "{home}", {{1, "args"}}, 0, "_LMX_VM_OPTIONS", {"-Dlmx.from=variable", "-Xmx128m"},
     {{"advice", "{home}\\release"}}, nullptr,
     true},
    // No runtime home at all: the start finds no VM library and says why in its box.
    {"jdk_type_without_jre_folder",
     "lumiox.jre.type=JDK\n"
     "deployment.lumx.jre.1.6.0_04.path={proot}\\\\jdk\n",
     nullptr, false, false,
     false, "none-missing-folder", "", {{1, "jdk-type"}, {2, "path"}}, 0, "args-line", {},
     {{"refused", "lumiox.jre.type=JDK"}}, kCannotBeLoaded,
     false},
    // The stand-in takes any option, but a runtime of Java 9 or later refuses extension folders.
    {"trusted_folder_with_a_modern_vm", nullptr, nullptr, true, true,
     false, "plug-in-home", "{home}", {}, 0, "args-line", {},
     {{"refused", "-Djava.ext.dirs={home}\\lib\\ext;{trusted}"}}, kCannotBeLoaded,
     true},
    // A VM library of the other width: the report names its width, and the start cannot load it.
    {"vm_library_of_the_other_width", nullptr, nullptr, false, false,
     false, "plug-in-home", "{home}", {}, 0, "args-line", {},
     {{"refused", "{home}\\bin\\server\\jvm.dll"}, {"advice", "{home}\\release"}}, kCannotBeLoaded,
     false, true},
};

void PrintTo(const DiagnosisCase& c, std::ostream* out) { *out << c.name; }

class WineDiagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(WineDiagnosis, ReportNamesTheSourcesAndTheOptionsTheVmReceives) {
    const DiagnosisCase& c = GetParam();
    TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string root = temp.path();
    const std::string standinServer = standin::standinHome(standin::kGoodHome) + "\\" + standin::kServerLibrary;
    const std::string standinClient = standin::standinHome(standin::kClientHome) + "\\" + standin::kClientLibrary;
    // The plug-in home, and the runtime folders the path lines may name.
    const std::string longHome = root + "\\lumiox home";
    const std::string otherWidthServer = LMX_STANDIN_X86_LIBRARY;
    if (c.otherWidthVm) {
        ASSERT_FALSE(otherWidthServer.empty()) << "this build has no stand-in of the other width";
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {longHome + "\\bin\\server\\jvm.dll", c.otherWidthVm ? windowsPath(otherWidthServer) : standinServer},
        {root + "\\server-only\\bin\\server\\jvm.dll", standinServer},
        {root + "\\jdk\\bin\\client\\jvm.dll", standinClient},
    };
    for (const auto& [file, source] : files) {
        temp.makeFolder(file.substr(root.size() + 1, file.rfind('\\') - root.size() - 1));
        ASSERT_TRUE(CopyFileA(source.c_str(), file.c_str(), TRUE)) << source << " -> " << file;
    }
    // The start-up class comes from the stand-in; the report looks only for the file.
    PlacedFile pluginJar(longHome + "\\lib\\plugin.jar", "");
    ASSERT_TRUE(pluginJar.written());
    std::unique_ptr<PlacedFile> release;
    if (c.release17) {
        release = std::make_unique<PlacedFile>(longHome + "\\release", "JAVA_VERSION=\"17.0.2\"\r\n");
        ASSERT_TRUE(release->written());
    }
    const std::string home = shortPath(longHome);
    ASSERT_FALSE(home.empty());
    const std::string properties = root + "\\profile" + kDeploymentFile;
    const std::string trusted = windowsDirectory() + kTrustedFolder;
    std::string escapedRoot;
    for (char ch : root) escapedRoot += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"root", root},           {"proot", escapedRoot}, {"home", home},
        {"properties", properties}, {"trusted", trusted},  {"server-only", shortPath(root + "\\server-only")}};
    std::unique_ptr<PlacedFile> propertiesFile;
    if (c.properties != nullptr) {
        propertiesFile = std::make_unique<PlacedFile>(properties, expand(c.properties, names));
        ASSERT_TRUE(propertiesFile->written());
    }
    // Folders the library would find beside the panel or the child, or below the Windows
    // directory, must be the case's own.
    ASSERT_FALSE(fileExists(trusted)) << trusted << " is left from an earlier run: remove it";
    std::unique_ptr<FolderChain> trustedFolder;
    if (c.trusted) {
        trustedFolder = std::make_unique<FolderChain>(trusted);
        ASSERT_TRUE(trustedFolder->made()) << trusted;
    }

    JavaHomeSetting javaHome(longHome);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    const std::string record = root + "\\record.txt";
    EnvironmentSetting recordFile(standin::kRecordVariable, record.c_str());
    EnvironmentSetting failures(standin::kFailVariable, nullptr);
    EnvironmentSetting profile("USER_LMX_PROFILE", (root + "\\profile").c_str());
    EnvironmentSetting vmOptions("_LMX_VM_OPTIONS", c.vmOptions);

    const ChildRun panel = runIn(root, "\"" + windowsPath(LMX_PANEL_FILE) + "\" --diagnose --json");
    EXPECT_EQ(panel.exitCode, c.wouldStart ? 0u : 3u) << panel.output;
    std::optional<JsonValue> parsed = JsonValue::parse(panel.output);
    ASSERT_TRUE(parsed) << "not JSON:\n" << panel.output;
    const JsonValue& report = *parsed;

    EXPECT_EQ(report["wouldStart"].boolean(), c.wouldStart);
    EXPECT_EQ(report["runtime"]["reason"].text(), c.homeReason);
    EXPECT_EQ(report["runtime"]["home"].text(), expand(c.runtimeHome, names));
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
    EXPECT_EQ(options["extensionFolders"]["trustedExists"].boolean(), c.trusted);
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
    EXPECT_EQ(warnings, expectedWarnings) << panel.output;
    const std::string reason = report["reason"].text();
    if (c.reasonStart == nullptr)
        EXPECT_EQ(reason, "");
    else
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;

    // The real start, from the same folder with the same environment.
    char program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    const std::string boxesFile = root + "\\boxes.txt";
    const ChildRun start = runIn(root, "\"" + std::string(program) + "\" --gtest_also_run_disabled_tests --gtest_filter=" +
                                        kStartChildFilter + " \"" + kBoxesSwitch + boxesFile + "\"");
    const std::vector<std::string> created = standin::readRecord(record);
    if (c.otherWidthVm) {
        // The library cannot load a VM library of the other width: it ran no code of it at all.
        EXPECT_EQ(created, std::vector<std::string>{}) << joined(created);
    } else {
        EXPECT_EQ(recordedOptions(created), entries) << "the stand-in received:\n" << joined(created);
    }
    const std::string boxes = readFile(boxesFile);
    if (c.starts) {
        EXPECT_EQ(start.exitCode, 0u) << start.output;
        EXPECT_NE(std::find(created.begin(), created.end(), "create 0"), created.end()) << joined(created);
        EXPECT_EQ(boxes, "");
    } else {
        EXPECT_EQ(start.exitCode, 1u) << start.output;
        EXPECT_EQ(boxes, std::string(kFatalTitle) + "\n" + reason + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, WineDiagnosis, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiagnosisCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lmx::wine
