// The control panel as the tray menu starts it: the built program in a process of its own, with
// a registry folder, per-user folders and runtime folders made for each case. Its report must
// be the library's own answers for that machine and user, and its tray icon options must reach
// system.reg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/program_posix.h"
#include "test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lmx::testing::readFile;
using lmx::testing::writeFile;

using Report = std::vector<std::pair<std::string, std::string>>;

constexpr char kRegistryHeader[] = "Windows Registry Editor Version 5.00\n\n";
constexpr char kVersionKeyLine[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n";
constexpr char kDeploymentFile[] = "Orvane/Java/Deployment/deployment.properties";

// Every "{root}" in the text replaced by the case's folder.
std::string expand(const std::string& text, const std::string& root) {
    std::string out = text;
    for (size_t at = out.find("{root}"); at != std::string::npos; at = out.find("{root}", at + root.size()))
        out.replace(at, 6, root);
    return out;
}

// The report's "Label: value" lines in order, the padding after the colon dropped.
Report parseReport(const std::string& text) {
    Report lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            lines.emplace_back(line, "");
            continue;
        }
        size_t value = line.find_first_not_of(' ', colon + 1);
        lines.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    return lines;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A temporary folder for one case: registry/ for the registry files, and whatever the case
// lays out besides. Removed with all it holds.
class CaseFolder {
public:
    CaseFolder() {
        std::string pattern = (fs::canonical(fs::temp_directory_path()) / "lmx-panel-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directories(registry());
    }
    ~CaseFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    const std::string& root() const { return root_; }
    std::string registry() const { return root_ + "/registry"; }
    std::string systemReg() const { return registry() + "/system.reg"; }
    std::string userReg() const { return registry() + "/user.reg"; }

    // Runs lmxpanel with the arguments. The variables the library reads its folders from are
    // taken out of this process's environment, and the case's own put in their place. With a
    // file-size limit, the panel runs with that soft limit and SIGXFSZ ignored, so that a write
    // beyond it fails with EFBIG rather than ending the panel.
    Outcome runPanel(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
                     rlim_t fileSizeLimit = RLIM_INFINITY) const {
        static const char* const kOwnVariables[] = {"LMX_REGISTRY_DIR=", "USER_LMX_PROFILE=", "XDG_CONFIG_HOME=",
                                                    "XDG_DATA_HOME=",    "HOME=",             "USERPROFILE="};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            bool own = false;
            for (const char* name : kOwnVariables) own = own || std::strncmp(*entry, name, std::strlen(name)) == 0;
            if (!own) environment.push_back(*entry);
        }
        environment.push_back("LMX_REGISTRY_DIR=" + registry());
        for (const std::string& variable : variables) environment.push_back(expand(variable, root_));

        std::vector<char*> argv{const_cast<char*>(LMX_PANEL_FILE)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        const std::string outFile = root_ + "/stdout", errFile = root_ + "/stderr";
        lmx::platform::posix::ProgramOptions options;
        options.outputFile = outFile.c_str();
        options.errorFile = errFile.c_str();
        options.environment = envp.data();
        struct rlimit ownLimit;
        getrlimit(RLIMIT_FSIZE, &ownLimit);
        struct sigaction ownAction;
        sigaction(SIGXFSZ, nullptr, &ownAction);
        if (fileSizeLimit != RLIM_INFINITY) {
            // Only the soft limit: the hard one could not be raised again.
            struct rlimit limit = ownLimit;
            limit.rlim_cur = fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            options.keptIgnoredSignals = {SIGXFSZ};
        }
        const lmx::platform::posix::ProcessInfo child = lmx::platform::posix::executeNoWait(argv[0], argv.data(), options);
        if (fileSizeLimit != RLIM_INFINITY) {
            setrlimit(RLIMIT_FSIZE, &ownLimit);
            sigaction(SIGXFSZ, &ownAction, nullptr);
        }
        Outcome outcome;
        if (!child.started()) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(child.error);
            return outcome;
        }
        const int status = lmx::platform::posix::waitForExit(child);
        outcome.status = status >= 128 ? -1 : status;
        outcome.out = readFile(outFile);
        outcome.err = readFile(errFile);
        return outcome;
    }

private:
    std::string root_;
};

// Where the per-user folder comes from: the profile override, the XDG folder, or HOME alone.
enum class UserFolder { Override, XdgConfig, HomeOnly };

std::vector<std::string> userVariables(UserFolder folder) {
    switch (folder) {
        case UserFolder::Override:
            return {"USER_LMX_PROFILE={root}/profile", "XDG_CONFIG_HOME={root}/config", "HOME={root}/home"};
        case UserFolder::XdgConfig: return {"XDG_CONFIG_HOME={root}/config", "HOME={root}/home"};
        case UserFolder::HomeOnly: break;
    }
    return {"HOME={root}/home"};
}

std::string userFolderPath(UserFolder folder) {
    switch (folder) {
        case UserFolder::Override: return "{root}/profile";
        case UserFolder::XdgConfig: return "{root}/config";
        case UserFolder::HomeOnly: break;
    }
    return "{root}/home/.config";
}

struct ReportCase {
    const char* name;
    // The values under the version key of system.reg, one line each ("{root}/lumiox" is the
    // plug-in home, which always exists).
    const char* versionKeyValues;
    UserFolder userFolder;
    // deployment.properties in the user's folder; null: there is none.
    const char* deploymentProperties;
    // Empty files laid out below the case folder: VM libraries of runtimes and the home.
    std::vector<const char*> files;
    // user.reg's balloon value line; null: no user.reg.
    const char* balloonShown;
    // The report's values, in its order (after the properties file's path).
    const char* propertiesState;
    const char* runtimeHome;
    const char* runtimeArgs;
    const char* runtimeType;
    const char* pluginHome;
    const char* vmLibrary;
    const char* trayIcon;
    const char* balloon;
};

const ReportCase kReportCases[] = {
    {"jdk_in_profile_override",
     "\"JavaHome\"=\"{root}/lumiox\"\n\"HideSystemTrayIcon\"=dword:00000000\n",
     UserFolder::Override,
     "deployment.lumx.jre.1.6.0_04.path={root}/jdk\n"
     "deployment.lumx.jre.1.6.0_04.args=-Xmx512m -Dapplet.debug=true\n"
     "lumiox.jre.type=JDK\n",
     // The path test looks at the folder as written; the VM library under its jre folder.
     {"jdk/lib/client/libjvm.so", "jdk/jre/lib/server/libjvm.so"},
     "\"BalloonShown\"=dword:00000001",
     " (exists)", "{root}/jdk/jre", "-Xmx512m -Dapplet.debug=true", "JDK", "{root}/lumiox",
     "{root}/jdk/jre/lib/server/libjvm.so (server)", "enabled", "yes"},
    {"jre_in_xdg_config",
     "\"JavaHome\"=\"{root}/lumiox\"\n\"HideSystemTrayIcon\"=dword:00000001\n",
     UserFolder::XdgConfig,
     "deployment.lumx.jre.1.6.0_04.path={root}/jre\n"
     "deployment.lumx.jre.1.6.0_04.args=-Xms32m\n",
     {"jre/lib/client/libjvm.so", "jre/lib/server/libjvm.so", "lumiox/lib/server/libjvm.so"},
     "\"BalloonShown\"=dword:00000000",
     " (exists)", "{root}/jre", "-Xms32m", "JRE", "{root}/lumiox", "{root}/jre/lib/client/libjvm.so (client)",
     "disabled", "no"},
    {"no_file_under_home_config",
     "\"JavaHome\"=\"{root}/lumiox\"\n",
     UserFolder::HomeOnly,
     nullptr,
     {},
     nullptr,
     " (missing)", "{root}/lumiox", "(none)", "JRE", "{root}/lumiox",
     "none (neither {root}/lumiox/lib/client/libjvm.so nor {root}/lumiox/lib/server/libjvm.so exists)", "disabled",
     "no"},
    // Only a client VM library makes a named runtime count: the plug-in home serves instead.
    {"runtime_without_client_vm_library",
     "\"JavaHome\"=\"{root}/lumiox\"\n\"HideSystemTrayIcon\"=\"0\"\n",
     UserFolder::Override,
     "deployment.lumx.jre.1.6.0_04.path={root}/jre\n",
     {"jre/lib/server/libjvm.so", "lumiox/lib/client/libjvm.so"},
     nullptr,
     " (exists)", "{root}/lumiox", "(none)", "JRE", "{root}/lumiox", "{root}/lumiox/lib/client/libjvm.so (client)",
     "disabled", "no"},
    {"no_java_home",
     "\"HideSystemTrayIcon\"=dword:00000000\n",
     UserFolder::Override,
     nullptr,
     {},
     nullptr,
     " (missing)", "(none)", "(none)", "JRE", "(not set: \"JavaHome\" cannot be read)",
     "none (neither /lib/client/libjvm.so nor /lib/server/libjvm.so exists)", "enabled", "no"},
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class PanelReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PanelReport, ShowsTheLibrarysChoice) {
    const ReportCase& c = GetParam();
    CaseFolder folder;
    const std::string& root = folder.root();
    fs::create_directories(root + "/lumiox");
    writeFile(folder.systemReg(), expand(std::string(kRegistryHeader) + kVersionKeyLine + c.versionKeyValues, root));
    if (c.balloonShown != nullptr)
        writeFile(folder.registry() + "/user.reg",
                  std::string(kRegistryHeader) +
                      "[HKEY_CURRENT_USER\\SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04]\n" + c.balloonShown +
                      "\n");
    const std::string propertiesPath = expand(userFolderPath(c.userFolder), root) + "/" + kDeploymentFile;
    if (c.deploymentProperties != nullptr) writeFile(propertiesPath, expand(c.deploymentProperties, root));
    for (const char* file : c.files) writeFile(root + "/" + file, "");

    const Outcome outcome = folder.runPanel({}, userVariables(c.userFolder));

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const Report expected = {
        {"Deployment properties", propertiesPath + c.propertiesState},
        {"Runtime home", expand(c.runtimeHome, root)},
        {"Runtime arguments", c.runtimeArgs},
        {"Runtime type", c.runtimeType},
        {"Plug-in home", expand(c.pluginHome, root)},
        {"VM library", expand(c.vmLibrary, root)},
        {"Tray icon", c.trayIcon},
        {"Balloon shown", c.balloon},
    };
    EXPECT_EQ(parseReport(outcome.out), expected) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelReport, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A report only reads: the user's hive is neither made nor rewritten, though the library's own
// reader of the balloon flag creates its key.
TEST(PanelUserHive, ReportLeavesItAsItWas) {
    struct Case {
        const char* name;
        const char* userReg;  // null: there is none
    };
    const Case kCases[] = {
        {"none", nullptr},
        // Blank lines and a comment that a rewrite would not keep.
        {"other_keys_only",
         "Windows Registry Editor Version 5.00\n\n; by hand\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"x\"=\"y\"\n\n\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CaseFolder folder;
        writeFile(folder.systemReg(), std::string(kRegistryHeader) + kVersionKeyLine + "\"JavaHome\"=\"/opt/lumiox\"\n");
        if (c.userReg != nullptr) writeFile(folder.userReg(), c.userReg);

        const Outcome outcome = folder.runPanel({}, userVariables(UserFolder::Override));

        EXPECT_EQ(outcome.status, 0);
        const Report report = parseReport(outcome.out);
        ASSERT_EQ(report.size(), 8u) << outcome.out;
        EXPECT_EQ(report.back(), Report::value_type("Balloon shown", "no"));
        if (c.userReg == nullptr)
            EXPECT_FALSE(fs::exists(folder.userReg()));
        else
            EXPECT_EQ(readFile(folder.userReg()), c.userReg);
    }
}

struct TrayCase {
    const char* name;
    // system.reg as it is before; null: there is none.
    const char* systemReg;
    const char* option;
    int status;
    const char* settingLine;
    // The line system.reg holds afterwards; null: system.reg is as it was.
    const char* storedLine;
    const char* trayIcon;
};

const TrayCase kTrayCases[] = {
    {"disable_shown_icon", "\"JavaHome\"=\"/opt/lumiox\"\n\"HideSystemTrayIcon\"=dword:00000000\n",
     "--disable-tray-icon", 0, "stored: disabled", "\"HideSystemTrayIcon\"=dword:00000001", "disabled"},
    {"enable_hidden_icon", "\"JavaHome\"=\"/opt/lumiox\"\n\"HideSystemTrayIcon\"=dword:00000001\n",
     "--enable-tray-icon", 0, "stored: enabled", "\"HideSystemTrayIcon\"=dword:00000000", "enabled"},
    {"enable_without_value", "\"JavaHome\"=\"/opt/lumiox\"\n", "--enable-tray-icon", 0, "stored: enabled",
     "\"HideSystemTrayIcon\"=dword:00000000", "enabled"},
    // No key is created: without the version key the setting cannot be stored.
    {"without_version_key", nullptr, "--disable-tray-icon", 1,
     "could not store the setting: HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04 is missing or may not "
     "be written",
     nullptr, "disabled"},
};

void PrintTo(const TrayCase& c, std::ostream* out) { *out << c.name; }

class PanelTraySetting : public ::testing::TestWithParam<std::pair<TrayCase, bool>> {};

TEST_P(PanelTraySetting, StoresTheSettingWhereTheLibraryReadsIt) {
    const TrayCase& c = GetParam().first;
    const bool withRegistryFile = GetParam().second;
    CaseFolder folder;
    // Without the version key: a system.reg whose key stops one level above it, or none at all.
    const std::string before =
        c.systemReg != nullptr
            ? std::string(kRegistryHeader) + kVersionKeyLine + c.systemReg
            : std::string(kRegistryHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox]\n\"Other\"=\"x\"\n";
    if (withRegistryFile) writeFile(folder.systemReg(), before);

    const Outcome outcome = folder.runPanel({c.option}, userVariables(UserFolder::Override));

    EXPECT_EQ(outcome.status, c.status);
    const Report report = parseReport(outcome.out);
    ASSERT_EQ(report.size(), 9u) << outcome.out;
    EXPECT_EQ(report.front(), Report::value_type("Tray icon setting", c.settingLine));
    EXPECT_EQ(report[7], Report::value_type("Tray icon", c.trayIcon));

    if (!withRegistryFile) {
        EXPECT_FALSE(fs::exists(folder.systemReg()));
        return;
    }
    const std::string after = readFile(folder.systemReg());
    if (c.storedLine == nullptr) {
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_NE(after.find(std::string(c.storedLine) + "\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\"JavaHome\"=\"/opt/lumiox\"\n"), std::string::npos) << after;
}

std::vector<std::pair<TrayCase, bool>> trayCases() {
    std::vector<std::pair<TrayCase, bool>> cases;
    for (const TrayCase& c : kTrayCases) {
        cases.emplace_back(c, true);
        if (c.systemReg == nullptr) cases.emplace_back(c, false);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelTraySetting, ::testing::ValuesIn(trayCases()), [](const auto& info) {
    return std::string(info.param.first.name) + (info.param.second ? "" : "_nor_registry_file");
});

// The key may be written, but the new hive never reaches the disk: the panel reads the value
// back, says so and ends with status 1; the hive is as it was.
TEST(PanelTrayWriteFailure, SaysTheSettingWasNotStored) {
    enum class Failure { FolderAtTemporaryFile, FileSizeLimit };
    struct Case {
        const char* name;
        Failure failure;
        const char* option;
        const char* hideBefore;
        const char* trayIcon;
    };
    const Case kCases[] = {
        {"folder_at_tmp_enable", Failure::FolderAtTemporaryFile, "--enable-tray-icon", "dword:00000001", "disabled"},
        {"folder_at_tmp_disable", Failure::FolderAtTemporaryFile, "--disable-tray-icon", "dword:00000000", "enabled"},
        {"file_size_limit_enable", Failure::FileSizeLimit, "--enable-tray-icon", "dword:00000001", "disabled"},
        {"file_size_limit_disable", Failure::FileSizeLimit, "--disable-tray-icon", "dword:00000000", "enabled"},
    };
    constexpr rlim_t kLimit = 16384;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CaseFolder folder;
        // Larger than the limit, so that the rewritten hive cannot be written whole.
        const std::string before = std::string(kRegistryHeader) + kVersionKeyLine +
                                   "\"JavaHome\"=\"/opt/lumiox\"\n\"Padding\"=\"" + std::string(2 * kLimit, 'x') +
                                   "\"\n\"HideSystemTrayIcon\"=" + c.hideBefore + "\n";
        writeFile(folder.systemReg(), before);
        if (c.failure == Failure::FolderAtTemporaryFile) fs::create_directories(folder.systemReg() + ".tmp/inside");

        const Outcome outcome = folder.runPanel({c.option}, userVariables(UserFolder::Override),
                                                c.failure == Failure::FileSizeLimit ? kLimit : RLIM_INFINITY);

        EXPECT_EQ(outcome.status, 1);
        const Report report = parseReport(outcome.out);
        ASSERT_EQ(report.size(), 9u) << outcome.out;
        EXPECT_EQ(report.front(),
                  Report::value_type("Tray icon setting",
                                     "could not store the setting: writing to HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\"
                                     "Lumiox\\1.6.0_04 failed (" + folder.systemReg() + ")"));
        EXPECT_EQ(report[7], Report::value_type("Tray icon", c.trayIcon));
        EXPECT_EQ(readFile(folder.systemReg()), before);
    }
}

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* inOut;  // a text standard output holds; null: it is empty
    const char* inErr;  // the same for standard error
};

const OptionCase kOptionCases[] = {
    {"help", {"--help"}, 0, "usage: lmxpanel [--enable-tray-icon | --disable-tray-icon | --diagnose [--json] |\n", nullptr},
    {"json_alone", {"--json"}, 2, nullptr, "lmxpanel: --json goes with --diagnose\nusage:"},
    {"diagnose_with_tray_option", {"--diagnose", "--disable-tray-icon"}, 2, nullptr, "changes nothing"},
    {"two_archive_files", {"--make-cds-archive", "a.jsa", "b.jsa"}, 2, nullptr, "one file at most"},
    // Not the default file: an empty argument is more likely a variable that was not set.
    {"empty_archive_file", {"--make-cds-archive", ""}, 2, nullptr, "the FILE given is empty; name a file"},
    {"unknown_option", {"--hide"}, 2, nullptr, "lmxpanel: unknown option --hide\nusage: lmxpanel"},
    {"both_tray_options", {"--enable-tray-icon", "--disable-tray-icon"}, 2, nullptr, "exclude each other\nusage:"},
};

TEST(PanelOptions, RefusesWhatItDoesNotKnowAndChangesNothing) {
    for (const OptionCase& c : kOptionCases) {
        SCOPED_TRACE(c.name);
        CaseFolder folder;
        const std::string before =
            std::string(kRegistryHeader) + kVersionKeyLine + "\"HideSystemTrayIcon\"=dword:00000001\n";
        writeFile(folder.systemReg(), before);

        const Outcome outcome = folder.runPanel(c.arguments, userVariables(UserFolder::Override));

        EXPECT_EQ(outcome.status, c.status);
        if (c.inOut == nullptr)
            EXPECT_EQ(outcome.out, "");
        else
            EXPECT_NE(outcome.out.find(c.inOut), std::string::npos) << outcome.out;
        if (c.inErr == nullptr)
            EXPECT_EQ(outcome.err, "");
        else
            EXPECT_NE(outcome.err.find(c.inErr), std::string::npos) << outcome.err;
        EXPECT_EQ(readFile(folder.systemReg()), before);
    }
}

}  // namespace
