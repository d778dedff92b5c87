// The diagnosis of settings that count as not set, and of properties files that are not read
// as written, against the in-memory platform on both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/tray_settings.h"
#include "config/user_folders.h"
#include "diagnosis/describe.h"
#include "diagnosis/diagnosis.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

using diagnosis::Report;
using diagnosis::Warning;

// The warnings about the subject, as "effect: problem".
std::vector<std::string> warningsAbout(const Report& report, const std::string& subject) {
    std::vector<std::string> found;
    // The report's order is kept, so the expected lists in the tests depend on order too.
    for (const Warning& warning : report.warnings)
        if (warning.subject == subject) found.push_back(std::string(diagnosis::effectName(warning.effect)) + ": " + warning.problem);
    return found;
}

// The pointer leads into the report, which must outlive it. It is null when no setting has the
// name, so callers assert on it before reading.
const diagnosis::RegistrySetting* javaHomeSetting(const Report& report) {
    for (const auto& setting : report.registry)
        if (setting.name == "JavaHome") return &setting;
    return nullptr;
}

// Starts from a machine where the plug-in home, its client VM library and its plugin.jar are all
// present, so that a test disturbs just the setting it is about.
class DiagnosisSettingsTest : public PlatformTest {
protected:
    // Tests with several rows call this again inside their loops to get a new machine for each
    // row. The base class goes first because it resets the fake platform, on which the lines after
    // it build.
    void SetUp() override {
        PlatformTest::SetUp();
        config::resetVersionCacheForTesting();
        fake::setEnv("USER_LMX_PROFILE", profile);
        setJavaHome(home);
        installVmLibrary(home, "client");
        fake::addFile(path({home, "lib", "plugin.jar"}));
    }

    // Uses no data member, which is why the initialiser of properties may call it while the
    // fixture is still being constructed.
    std::string propertiesIn(const std::string& folder) const {
        return path({folder, "Orvane", "Java", "Deployment", "deployment.properties"});
    }

    // Members are initialised in the order they are declared: profile needs root, and properties
    // needs profile, so these lines must keep their order.
    const std::string root = platform::kPathSeparator == '\\' ? "C:\\Users\\ann" : "/home/ann";
    const std::string profile = path({root, "profile"});
    const std::string properties = propertiesIn(profile);
    const std::string home = defaultPluginHome();
};

// Whether the balloon was shown is read as the tray reads it, whatever the value's type: a
// string "0" is two bytes that are not zero, and more than four bytes cannot be read at all.
TEST_F(DiagnosisSettingsTest, BalloonIsShownOrNotAsTheTrayReadsIt) {
    const struct {
        const char* name;
        platform::RegistryValue value;
        // The same answer is expected of the diagnosis and of the tray. The five bytes 1, 0, 0, 0,
        // 0 would count as shown if they were cut to four, but the row expects false because such
        // a value is not read at all.
        bool shown;
    } kCases[] = {
        {"dword 0", platform::RegistryValue::dword(0), false},
        {"dword 1", platform::RegistryValue::dword(1), true},
        {"string 0", platform::RegistryValue{platform::kRegSz, {'0', 0}}, true},
        {"one zero byte", platform::RegistryValue{platform::kRegBinary, {0}}, false},
        {"more than four bytes", platform::RegistryValue{platform::kRegBinary, {1, 0, 0, 0, 0}}, false},
        {"no data", platform::RegistryValue{platform::kRegBinary, {}}, false},
    };
    // Must lead to the same value as kBalloonRegistryKey, through which the diagnosis reads below;
    // otherwise the rows that expect true would fail.
    const char kBalloonKey[] = "SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fake::registry(platform::Hive::CurrentUser).setValue(kBalloonKey, "BalloonShown", c.value);
        const diagnosis::RegistrySetting balloon =
            diagnosis::readSetting(platform::Hive::CurrentUser, kBalloonRegistryKey, kBalloonShownValue);
        EXPECT_EQ(diagnosis::balloonWasShown(balloon), c.shown);
        // Checking both readings against one expectation makes a change to either of them fail
        // here unless the other follows.
        EXPECT_EQ(ReadBalloonShown() != 0, c.shown) << "the tray's own reading";
    }
}

// An empty value reads as a missing one, a relative one the same with a warning of its own;
// neither is taken for the plug-in home, though a plug-in home lies there.
TEST_F(DiagnosisSettingsTest, EmptyOrRelativeJavaHomeIsReportedAsNotSet) {
    fake::registry(platform::Hive::LocalMachine).clear();
    // The key comes back without a JavaHome value, so the first diagnosis is that of a missing
    // value. Its reason is what both rows must give as well.
    fake::registry(platform::Hive::LocalMachine).createKey(kProductKey);
    const Report missing = diagnosis::diagnose();
    ASSERT_FALSE(missing.wouldStart);

    struct Case {
        const char* value;
        const char* meaning;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"", "not set: the value is empty", {}},
        {"lumiox", "cannot be used: not an absolute folder, so it counts as not set",
         {"refused: is lumiox, not an absolute folder: it counts as not set, and nothing is loaded from it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fake::registry(platform::Hive::LocalMachine)
            .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(c.value));
        // Ties the unusable value to the real home, and the next line puts a VM library below it.
        // Code that wrongly used the value would thus have something to find, and the checks below
        // would notice.
        fake::setShortPath(c.value, home);
        installVmLibrary(c.value, "client");
        const Report report = diagnosis::diagnose();
        // Stops the test before the next line would read through a null pointer.
        ASSERT_NE(javaHomeSetting(report), nullptr);
        EXPECT_EQ(javaHomeSetting(report)->meaning, c.meaning);
        EXPECT_EQ(warningsAbout(report, "JavaHome"), c.warnings);
        EXPECT_FALSE(report.pluginHomeKnown);
        EXPECT_EQ(report.runtimeHome, "");
        EXPECT_FALSE(report.wouldStart);
        EXPECT_EQ(report.reason, missing.reason);
    }
}

TEST_F(DiagnosisSettingsTest, RelativeFolderVariablesCountAsUnset) {
    const std::string relative = "profile";
    struct Case {
        const char* variable;
        std::string problem;
    };
    const Case cases[] = {
        {"USER_LMX_PROFILE", "ignored: is profile, not an absolute folder: it counts as unset, and the deployment "
                             "properties are looked for in the application data folder"},
        {"USERPROFILE",
         "ignored: is profile, not an absolute folder: it counts as unset, and the profile folder is the Windows "
         "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        // The framework has already run this once. Running it again drops the variable of the row
        // before, so one variable at a time is relative: in the USERPROFILE row, USER_LMX_PROFILE
        // is absolute again.
        SetUp();
        fake::setEnv(c.variable, relative);
        const Report report = diagnosis::diagnose();
        EXPECT_EQ(warningsAbout(report, c.variable), std::vector<std::string>{c.problem});
        // Nothing is looked for below the current folder.
        EXPECT_NE(report.propertiesPath, propertiesIn(relative));
        // The reported path alone would not show a file that was tried first and then given up;
        // the count of opens does.
        EXPECT_EQ(fake::fileOpens(propertiesIn(relative)), 0);
    }
}

TEST_F(DiagnosisSettingsTest, PropertiesNotReadAsWrittenAreWarnedOf) {
    const std::string pathKey = "deployment.lumx.jre.1.6.0_04.path";
    const std::string argsKey = "deployment.lumx.jre.1.6.0_04.args";
    // With the "#" before it this makes 2048 characters, so the key that follows starts at
    // character 2049, where the second piece begins. The row with a value gets there with "a=" and
    // 2046 characters.
    const std::string filler(2047, 'x');
    const std::string line1 = "line 1 of " + properties;
    struct Case {
        const char* name;
        std::string content;
        // When true, content is not used and the subject is the file itself rather than a line of
        // it.
        bool special;  // the file is a pipe or a device
        std::string subject;
        std::vector<std::string> warnings;
        // Empty where there is no first line to check, as for the pipe or device.
        std::string outcome;  // of the first line
    };
    const Case cases[] = {
        {"a relative path line", pathKey + "=jre\n", false, line1,
         {"advice: names jre, which is not an absolute folder, so that runtime is not used"}, "path-relative"},
        {"a comment whose second piece sets the arguments", "#" + filler + argsKey + "=-Xevil\n", false, line1,
         {"advice: is longer than 2048 characters: its text from character 2049 on is read as a line of its own "
          "and sets " + argsKey + ", though the line is a comment"},
         "comment"},
        {"a value whose second piece sets the path", "a=" + std::string(2046, 'v') + pathKey + "=" + escapeBackslashes(home) + "\n",
         false, line1,
         {"advice: is longer than 2048 characters: its text from character 2049 on is read as a line of its own "
          "and sets " + pathKey},
         "unknown-key"},
        // A piece that forms a key the library does not read sets nothing.
        {"a second piece with an unknown key", "#" + filler + "k=v\n", false, line1, {}, "comment"},
        {"a pipe or device", "", true, properties,
         {"ignored: is not a regular file (a folder, pipe or device), so it is not read: no runtime and no VM "
          "arguments of the user's apply"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.special)
            fake::addSpecialFile(properties);
        else
            fake::setFileContent(properties, c.content);
        const Report report = diagnosis::diagnose();
        EXPECT_EQ(warningsAbout(report, c.subject), c.warnings);
        EXPECT_EQ(report.propertiesIrregular, c.special);
        if (!c.outcome.empty()) {
            ASSERT_FALSE(report.lines.empty());
            // The outcome belongs to the start of the line: the row with the long value gives
            // "unknown-key" for its key "a", although the text from character 2049 on sets the
            // path.
            EXPECT_EQ(diagnosis::lineOutcomeName(report.lines[0]), c.outcome);
        }
    }
}

}  // namespace
}  // namespace lmx::testing
