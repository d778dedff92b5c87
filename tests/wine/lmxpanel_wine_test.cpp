// lmxpanel.exe, the control panel, under Wine: started as a child process against the prefix's
// registry, with a plug-in home and a per-user folder made for the test. With an output pipe
// it prints its report; started as the tray menu starts it, without any output, it shows the
// same report in a message box.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "wine_support.h"

namespace lmx::wine {
namespace {

using Report = std::vector<std::pair<std::string, std::string>>;

constexpr char kCaption[] = "Lumiox(TM) Control Panel";
constexpr char kHideValue[] = "HideSystemTrayIcon";
constexpr DWORD kNoValue = 0xFFFFFFFF;

// The report's "Label: value" lines in order, the padding after the colon dropped.
Report parseReport(const std::string& text) {
    Report lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        // The first colon ends the label: a drive letter's colon comes later, in the value.
        size_t value = colon == std::string::npos ? std::string::npos : line.find_first_not_of(' ', colon + 1);
        lines.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    return lines;
}

// "HideSystemTrayIcon" under the product key set to a REG_DWORD (kNoValue: removed) for the
// life of the object; afterwards it is as it was. The product key itself must exist.
class HideIconSetting {
public:
    explicit HideIconSetting(DWORD value) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        DWORD size = sizeof old_;
        hadValue_ = RegQueryValueExA(key, kHideValue, nullptr, &oldType_, reinterpret_cast<BYTE*>(&old_), &size) ==
                        ERROR_SUCCESS &&
                    oldType_ == REG_DWORD;
        if (value == kNoValue)
            RegDeleteValueA(key, kHideValue);
        else
            RegSetValueExA(key, kHideValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    ~HideIconSetting() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (hadValue_)
            RegSetValueExA(key, kHideValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else
            RegDeleteValueA(key, kHideValue);
        RegCloseKey(key);
    }
    HideIconSetting(const HideIconSetting&) = delete;
    HideIconSetting& operator=(const HideIconSetting&) = delete;

private:
    bool hadValue_ = false;
    DWORD oldType_ = 0;
    DWORD old_ = 0;
};

// The value as stored now: its type and number; kNoValue when it is missing or not 4 bytes.
std::pair<DWORD, DWORD> storedHideValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {kNoValue, kNoValue};
    DWORD type = 0, value = 0, size = sizeof value;
    LONG read = RegQueryValueExA(key, kHideValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || size != sizeof value) return {kNoValue, kNoValue};
    return {type, value};
}

// The balloon flag's per-user key levels that were missing before the test: the panel reads the
// flag without creating any of them. Whatever was made of them all the same is removed again
// afterwards, innermost first.
class UserKeysCleanup {
public:
    UserKeysCleanup() {
        for (const char* level : {"SOFTWARE\\Tessaly", "SOFTWARE\\Tessaly\\Java Runtime Environment",
                                  "SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04"})
            if (!registryKeyExists(HKEY_CURRENT_USER, level)) missing_.push_back(level);
    }
    ~UserKeysCleanup() {
        for (auto level = missing_.rbegin(); level != missing_.rend(); ++level)
            RegDeleteKeyA(HKEY_CURRENT_USER, level->c_str());
    }

    // The missing levels that exist now.
    std::vector<std::string> made() const {
        std::vector<std::string> made;
        for (const std::string& level : missing_)
            if (registryKeyExists(HKEY_CURRENT_USER, level.c_str())) made.push_back(level);
        return made;
    }

private:
    std::vector<std::string> missing_;
};

std::string commandLine(const std::string& arguments) {
    std::string line = "\"" + windowsPath(LMX_PANEL_FILE) + "\"";
    if (!arguments.empty()) line += " " + arguments;
    return line;
}

// Runs the panel with standard output and standard error into one pipe, and reads it all. The
// report fits the pipe; a panel that hangs (in a message box nobody sees) fails the test.
ChildRun runPanel(const std::string& arguments) { return runWithOutput(commandLine(arguments), "", 10000, 65536); }

// The message box of that process with the panel's caption, once it is visible; null when none
// came within the time.
HWND findPanelBox(DWORD processId, DWORD timeoutMs) {
    const DWORD begin = GetTickCount();
    do {
        for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", kCaption); window != nullptr;
             window = FindWindowExA(nullptr, window, "#32770", kCaption)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == processId && IsWindowVisible(window)) return window;
        }
        Sleep(20);
    } while (GetTickCount() - begin < timeoutMs);
    return nullptr;
}

// A plug-in home with a client VM library, named as "JavaHome", and a per-user folder whose
// deployment properties file gives the runtime arguments: the same for every scenario.
class WinePanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        home_ = temp_.makeFolder("lumiox home\\bin\\client");
        home_.resize(home_.size() - std::string("\\bin\\client").size());
        vmLibrary_ = std::make_unique<PlacedFile>(home_ + "\\bin\\client\\jvm.dll", "");
        ASSERT_TRUE(vmLibrary_->written());
        const std::string profile = temp_.makeFolder("user profile");
        properties_ = std::make_unique<PlacedFile>(profile + "\\Orvane\\Java\\Deployment\\deployment.properties",
                                                   "deployment.lumx.jre.1.6.0_04.args=-Xmx256m -Dapplet.debug=true\n");
        ASSERT_TRUE(properties_->written());
        profileSetting_ = std::make_unique<EnvironmentSetting>("USER_LMX_PROFILE", profile.c_str());
        javaHome_ = std::make_unique<JavaHomeSetting>(home_);
        ASSERT_EQ(javaHome_->result(), ERROR_SUCCESS);
        propertiesPath_ = profile + "\\Orvane\\Java\\Deployment\\deployment.properties";
    }

    // The report every scenario expects, but for the tray icon line.
    Report expectedReport(const char* trayIcon) const {
        const std::string shortHome = shortPath(home_);
        return {
            {"Deployment properties", propertiesPath_ + " (exists)"},
            {"Runtime home", shortHome},
            {"Runtime arguments", "-Xmx256m -Dapplet.debug=true"},
            {"Runtime type", "JRE"},
            {"Plug-in home", shortHome},
            {"VM library", shortHome + "\\bin\\client\\jvm.dll (client)"},
            {"Tray icon", trayIcon},
            {"Balloon shown", "no"},
        };
    }

    UserKeysCleanup userKeys_;
    TempFolder temp_;
    std::string home_;
    std::string propertiesPath_;
    std::unique_ptr<PlacedFile> vmLibrary_;
    std::unique_ptr<PlacedFile> properties_;
    std::unique_ptr<EnvironmentSetting> profileSetting_;
    std::unique_ptr<JavaHomeSetting> javaHome_;
};

struct PrintCase {
    const char* name;
    DWORD hideBefore;         // kNoValue: no value
    const char* arguments;    // the command line after the program
    const char* settingLine;  // the first line's value when a setting is changed; null: none
    const char* trayIcon;
    DWORD hideAfter;  // the REG_DWORD stored afterwards; kNoValue: none
};

const PrintCase kPrintCases[] = {
    {"shown", 0, "", nullptr, "enabled", 0},
    {"hidden", 1, "", nullptr, "disabled", 1},
    {"no_value", kNoValue, "", nullptr, "disabled", kNoValue},
    {"disable", 0, "--disable-tray-icon", "stored: disabled", "disabled", 1},
    {"enable", 1, "--enable-tray-icon", "stored: enabled", "enabled", 0},
    {"enable_without_value", kNoValue, "--enable-tray-icon", "stored: enabled", "enabled", 0},
};

void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.name; }

class WinePanelPrint : public WinePanel, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(WinePanelPrint, PrintsTheReportToItsOutput) {
    const PrintCase& c = GetParam();
    HideIconSetting hide(c.hideBefore);

    const ChildRun child = runPanel(c.arguments);

    EXPECT_EQ(child.exitCode, 0u);
    Report expected = expectedReport(c.trayIcon);
    if (c.settingLine != nullptr) expected.insert(expected.begin(), {"Tray icon setting", c.settingLine});
    EXPECT_EQ(parseReport(child.output), expected) << child.output;
    EXPECT_EQ(userKeys_.made(), std::vector<std::string>{}) << "the report creates no per-user key";
    const std::pair<DWORD, DWORD> stored = storedHideValue();
    if (c.hideAfter == kNoValue) {
        EXPECT_EQ(stored.first, kNoValue);
    } else {
        EXPECT_EQ(stored, std::make_pair(DWORD(REG_DWORD), c.hideAfter));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WinePanelPrint, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// As the tray menu starts it, through the shell: the panel then has no console and no standard
// handles, so the report comes in a message box, which the panel waits on before it ends.
TEST_F(WinePanel, ShowsTheReportInAMessageBoxWhenStartedByTheShell) {
    HideIconSetting hide(0);
    const std::string file = windowsPath(LMX_PANEL_FILE);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;  // the tray menu keeps no handle; the test waits on it
    info.lpFile = file.c_str();
    info.lpParameters = "";
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteExA(&info)) << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);

    HWND box = findPanelBox(GetProcessId(info.hProcess), 20000);
    std::string text;
    if (box != nullptr) {
        char buffer[4096];
        int length = GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
        text.assign(buffer, length > 0 ? length : 0);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    const DWORD waited = WaitForSingleObject(info.hProcess, 20000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);

    ASSERT_NE(box, nullptr) << "no box captioned " << kCaption;
    EXPECT_EQ(parseReport(text), expectedReport("enabled")) << text;
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(exitCode, 0u);
}

}  // namespace
}  // namespace lmx::wine
