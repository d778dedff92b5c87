// lmxpanel.exe --make-cds-archive under Wine: the panel checks the runtime's release file, then
// starts itself again as the archive's child (CreateProcessA, its output in a file), and that
// child starts the stand-in VM through the real lmxcore.dll. The stand-in cannot run
// System.exit and writes no archive, so a start that works ends in "no archive written": the
// stand-in's record shows what the child gave the VM, and the archive folder must be exactly as
// it was before, a previous archive included.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "standin_jvm/standin_control.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

constexpr char kDeploymentFolder[] = "\\Orvane\\Java\\Deployment";
constexpr char kTrustedFolder[] = "\\Orvane\\Java\\Deployment\\Lib\\Trusted";
constexpr char kArgsLine[] = "deployment.lumx.jre.1.6.0_04.args=-Xmx256m -Dapplet.debug=true\r\n";
// Binary, with a CR LF and a NUL: a copy or rewrite in text mode would change it.
constexpr char kPreviousArchiveBytes[] = "previous archive\r\n\0\x7f\xff";
const std::string kPreviousArchive(kPreviousArchiveBytes, sizeof kPreviousArchiveBytes - 1);
constexpr DWORD kChildTimeoutMs = 20000;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

// Every file and folder below the folder, by its path relative to it, with a file's bytes; a
// folder's path ends in a backslash.
void snapshotInto(const std::string& folder, const std::string& relative, std::map<std::string, std::string>& out) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[relative + name + "\\"] = "";
            snapshotInto(folder + "\\" + name, relative + name + "\\", out);
        } else {
            out[relative + name] = readFile(folder + "\\" + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    snapshotInto(folder, "", out);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A report line "Label:   value" as "Label: value", the padding dropped. The first colon ends
// the label: a drive letter's colon comes later, in the value.
std::string unpadded(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return line;
    const size_t value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? line : line.substr(0, colon + 1) + " " + line.substr(value);
}

// The options the stand-in received that the launcher took from the user's text: those after
// the last fixed property (-Dlumiox.user.profile=, as USER_LMX_PROFILE is set; no extension
// folders exist) and before the summary of them all.
std::vector<std::string> userOptionsReceived(const std::vector<std::string>& record) {
    const std::vector<std::string> options = standin::recordedOptions(record);
    size_t begin = options.size();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].rfind("-Dlumiox.user.profile=", 0) == 0) begin = i + 1;
    size_t end = options.size();
    if (end > begin && options[end - 1].rfind("-Dlumiox.vm.options=", 0) == 0) --end;
    return std::vector<std::string>(options.begin() + begin, options.begin() + (end > begin ? end : begin));
}

// Runs the panel with these arguments, its standard output and error into one pipe, and reads
// it all; a panel or archive child that hangs fails the test.
ChildRun runPanel(const std::string& arguments) {
    return runWithOutput("\"" + windowsPath(LMX_PANEL_FILE) + "\" " + arguments, "", kChildTimeoutMs, 1 << 16);
}

// In every text, {archive} is the archive's path and {home} the plug-in home's short form.
struct ArchiveCase {
    const char* name;
    const char* release;      // the plug-in home's release file; null: none
    const char* vmOptions;    // _LMX_VM_OPTIONS; null: unset (the properties file has an args line)
    bool archiveGiven;        // false: no FILE, the default beside the deployment properties file
    DWORD exitCode;
    std::vector<std::string> report;    // its first lines, unpadded
    std::vector<std::string> received;  // the user options the stand-in receives; empty: no start
};

const ArchiveCase kCases[] = {
    {"version_unknown", nullptr, nullptr, true, 4,
     {"Class-sharing archive: {archive}", "Runtime: {home}", "Result: not made: the runtime cannot make one",
      "Its version cannot be told: no release file names a JAVA_VERSION. An archive needs Java 13 or later."},
     {}},
    {"too_old", "JAVA_VERSION=\"1.6.0_04\"\r\n", nullptr, true, 4,
     {"Class-sharing archive: {archive}", "Runtime: {home} (Java 6)", "Result: not made: the runtime cannot make one",
      "A dynamic archive needs Java 13 or later; nothing was started."},
     {}},
    // The child's variable hides the file's args line from the library: it carries it over.
    {"vm_ran_without_archive", "JAVA_VERSION=\"17.0.2\"\r\n", nullptr, true, 6,
     {"Class-sharing archive: {archive}", "Runtime: {home} (Java 17)",
      "Result: not made: the Java VM wrote no archive",
      "The Java VM ran and ended with status 6 but left no archive; it said:"},
     {"-Xmx256m", "-Dapplet.debug=true", "-XX:ArchiveClassesAtExit={archive}.new"}},
    // The user's own variable wins over the file; an archive in use there is taken out, as a VM
    // given one to use refuses to make one.
    {"options_from_the_variable", "JAVA_VERSION=\"17.0.2\"\r\n",
     "-Dlmx.from=variable -XX:SharedArchiveFile=C:\\old.jsa", true, 6,
     {"Class-sharing archive: {archive}", "Runtime: {home} (Java 17)",
      "Result: not made: the Java VM wrote no archive",
      "The Java VM ran and ended with status 6 but left no archive; it said:"},
     {"-Dlmx.from=variable", "-XX:ArchiveClassesAtExit={archive}.new"}},
    {"default_path", "JAVA_VERSION=\"17.0.2\"\r\n", nullptr, false, 6,
     {"Class-sharing archive: {archive}", "Runtime: {home} (Java 17)",
      "Result: not made: the Java VM wrote no archive",
      "The Java VM ran and ended with status 6 but left no archive; it said:"},
     {"-Xmx256m", "-Dapplet.debug=true", "-XX:ArchiveClassesAtExit={archive}.new"}},
};

void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.name; }

std::string expand(std::string text, const std::string& archive, const std::string& home) {
    for (const auto& [token, value] : {std::make_pair(std::string("{archive}"), archive),
                                       std::make_pair(std::string("{home}"), home)})
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    return text;
}

class WineClassSharing : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(WineClassSharing, MakesNoArchiveAndKeepsThePreviousOne) {
    const ArchiveCase& c = GetParam();
    TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string root = temp.path();
    // The plug-in home: the stand-in VM library in its client folder.
    const std::string longHome = temp.makeFolder("lumiox home\\bin\\client");
    const std::string home = longHome.substr(0, longHome.size() - std::string("\\bin\\client").size());
    const std::string standin = standin::standinHome(standin::kClientHome) + "\\" + standin::kClientLibrary;
    ASSERT_TRUE(CopyFileA(standin.c_str(), (longHome + "\\jvm.dll").c_str(), TRUE)) << standin;
    std::unique_ptr<PlacedFile> release;
    if (c.release != nullptr) {
        release = std::make_unique<PlacedFile>(home + "\\release", c.release);
        ASSERT_TRUE(release->written());
    }
    const std::string profile = temp.makeFolder("user profile");
    const std::string deployment = profile + kDeploymentFolder;
    PlacedFile properties(deployment + "\\deployment.properties", kArgsLine);
    ASSERT_TRUE(properties.written());
    // Blanks in the path: it must reach the child, and the VM, whole.
    const std::string archiveFolder = c.archiveGiven ? temp.makeFolder("my archives") : deployment;
    const std::string archive = archiveFolder + (c.archiveGiven ? "\\lumiox 17.jsa" : "\\lumiox-17.jsa");
    ASSERT_TRUE(writeFile(archive, kPreviousArchive));
    const std::map<std::string, std::string> before = snapshot(archiveFolder);

    // A Trusted folder would add extension folders, which a runtime of Java 17 refuses.
    const std::string trusted = windowsDirectory() + kTrustedFolder;
    ASSERT_FALSE(fileExists(trusted)) << trusted << " is left from an earlier run: remove it";
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    // No console component: its icon would go to the prefix's taskbar.
    RegistryValueSetting trayIcon(HKEY_LOCAL_MACHINE, kProductKey, "HideSystemTrayIcon", std::nullopt);
    ASSERT_EQ(trayIcon.result(), ERROR_SUCCESS);
    const std::string record = root + "\\record.txt";
    EnvironmentSetting recordFile(standin::kRecordVariable, record.c_str());
    EnvironmentSetting failures(standin::kFailVariable, nullptr);
    EnvironmentSetting profileSetting("USER_LMX_PROFILE", profile.c_str());
    EnvironmentSetting vmOptions("_LMX_VM_OPTIONS", c.vmOptions);
    // The temporary folder the panel's child output goes to, in a folder of its own made there.
    const std::string tempFolder = temp.makeFolder("temp");
    EnvironmentSetting tmp("TMP", tempFolder.c_str());
    EnvironmentSetting tempVariable("TEMP", tempFolder.c_str());

    const ChildRun panel = runPanel(c.archiveGiven ? "--make-cds-archive \"" + archive + "\"" : "--make-cds-archive");

    EXPECT_EQ(panel.exitCode, c.exitCode) << panel.output;
    const std::string shortHome = shortPath(home);
    std::vector<std::string> expectedReport;
    for (const std::string& line : c.report) expectedReport.push_back(expand(line, archive, shortHome));
    std::vector<std::string> report = lines(panel.output);
    report.resize(std::min(report.size(), expectedReport.size()));
    for (std::string& line : report) line = unpadded(line);
    EXPECT_EQ(report, expectedReport) << panel.output;

    const std::vector<std::string> created = standin::readRecord(record);
    if (c.received.empty()) {
        EXPECT_EQ(created, std::vector<std::string>{}) << "nothing may be started";
    } else {
        EXPECT_NE(std::find(created.begin(), created.end(), "create 0"), created.end()) << panel.output;
        std::vector<std::string> expected;
        for (const std::string& option : c.received) expected.push_back(expand(option, archive, shortHome));
        EXPECT_EQ(userOptionsReceived(created), expected) << panel.output;
    }
    // The previous archive byte for byte, and nothing beside it: no partial archive.
    EXPECT_EQ(snapshot(archiveFolder), before);
    EXPECT_EQ(readFile(archive), kPreviousArchive);
    EXPECT_EQ(snapshot(tempFolder), (std::map<std::string, std::string>{})) << "the child's output is left";
}

INSTANTIATE_TEST_SUITE_P(Runtimes, WineClassSharing, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArchiveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lmx::wine
