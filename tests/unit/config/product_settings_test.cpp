/*
 * Puts values into the fake registry and environment and checks what the settings functions make
 * of them. One stored "JavaHome" goes through three readers that differ in what they accept; the
 * other tests cover raw registry data, environment variables and the switch for recording. The
 * fakes keep their state between the rows of a table, so each row has to clear or overwrite what
 * the one before it left.
 */
#include "config/product_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

class ProductSettingsTest : public PlatformTest {
protected:
    // Takes a whole RegistryValue, type and raw bytes, so that data of the wrong type or without a
    // terminator can be stored too.
    void storeJavaHome(const platform::RegistryValue& value) {
        fake::registry(platform::Hive::LocalMachine).setValue(kProductKey, "JavaHome", value);
    }
};

// The bytes of a text, without a terminator.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One stored "JavaHome", read by the three rules side by side: where they part is the point.
TEST_F(ProductSettingsTest, JavaHomeIsReadByEachUsersOwnRule) {
    const std::string home = defaultPluginHome();
    // An absolute folder of at most three characters, in a 4-byte word.
    const std::string root = platform::kPathSeparator == '/' ? "/" : "C:\\";
    std::vector<uint8_t> rootWord = bytes(root);
    // The zero padding doubles as the terminator: "/" becomes 2F 00 00 00, and "C:\" becomes 43 3A
    // 5C 00.
    rootWord.resize(4, 0);
    // Lowest byte first, so "C:\" gives 0x005C3A43 and the number's bytes in memory spell the path
    // on a little-endian machine. The cast keeps the shift by 24 out of the sign bit of an int.
    uint32_t rootValue = rootWord[0] | rootWord[1] << 8 | rootWord[2] << 16 | static_cast<uint32_t>(rootWord[3]) << 24;
    std::vector<uint8_t> multi = bytes(home);
    // One zero ends the string and a second ends the list; the variant below lacks the second.
    multi.insert(multi.end(), {0, 0});
    std::vector<uint8_t> multiOneTerminator = bytes(home);
    multiOneTerminator.push_back(0);

    struct Case {
        const char* name;
        std::optional<platform::RegistryValue> value;  // none: the key is missing
        std::optional<std::string> text;                 // the plug-in home's reading
        uint32_t componentError;                         // the component loader's
        // Filled only in the rows where componentError is 0.
        std::string componentFolder;
        std::optional<std::string> recorder;             // the recorder's
    };
    // The plug-in home takes even a relative or empty text as it stands. The component loader
    // wants a properly ended string and an absolute folder. The recorder overlooks a wrong type or
    // a missing terminator but not a relative path. All three refuse 260 characters.
    const Case cases[] = {
        {"string", platform::RegistryValue::string(home), home, 0, home, home},
        {"no key", std::nullopt, std::nullopt, 2, "", std::nullopt},
        {"dword", platform::RegistryValue::dword(rootValue), root, 13, "", root},
        {"no terminator", platform::RegistryValue{platform::kRegSz, bytes(home)}, home, 13, "", home},
        {"multi-string", platform::RegistryValue{platform::kRegMultiSz, multi}, home, 0, home, home},
        {"multi-string, one terminator", platform::RegistryValue{platform::kRegMultiSz, multiOneTerminator}, home,
         13, "", home},
        {"relative", platform::RegistryValue::string("lumiox"), "lumiox", 13, "", std::nullopt},
        {"empty", platform::RegistryValue::string(""), "", 13, "", std::nullopt},
        {"260 characters", platform::RegistryValue::string(root + std::string(260 - root.size(), 'x')), std::nullopt,
         13, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh start the "no key" row would read the string stored by the row before
        // it.
        fake::reset();
        if (c.value) storeJavaHome(*c.value);
        EXPECT_EQ(settings::javaHomeText(), c.text);
        const settings::ComponentHome component = settings::componentJavaHome();
        EXPECT_EQ(component.error, c.componentError);
        EXPECT_EQ(component.folder, c.componentFolder);
        EXPECT_EQ(settings::recorderJavaHome(), c.recorder);
    }
}

TEST_F(ProductSettingsTest, StoredValueIsTheWholeDataWithItsType) {
    EXPECT_FALSE(settings::readStoredValue(platform::Hive::LocalMachine, kProductKey, "JavaHome"));
    // Long enough that a reader with a small fixed buffer would return cut data.
    const std::vector<uint8_t> data(5000, 'b');
    fake::registry(platform::Hive::LocalMachine).setValue(kProductKey, "Blob", {platform::kRegBinary, data});
    const std::optional<settings::StoredValue> stored =
        settings::readStoredValue(platform::Hive::LocalMachine, kProductKey, "Blob");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, platform::kRegBinary);
    EXPECT_EQ(stored->data, data);
    // Storing "Blob" has created the key, so here only the value is missing; the first check found
    // no key at all.
    EXPECT_FALSE(settings::readStoredValue(platform::Hive::LocalMachine, kProductKey, "Missing"));
}

TEST_F(ProductSettingsTest, EnvironmentIsReadWholeAndUnsetIsNothing) {
    EXPECT_EQ(settings::readEnvironment("LMX_SETTING"), std::nullopt);
    // Set but empty must stay distinct from unset: "" here, nothing above.
    fake::setEnv("LMX_SETTING", "");
    EXPECT_EQ(settings::readEnvironment("LMX_SETTING"), "");
    const std::string longValue(20000, 'v');
    fake::setEnv("LMX_SETTING", longValue);
    EXPECT_EQ(settings::readEnvironment("LMX_SETTING"), longValue);
}

TEST_F(ProductSettingsTest, OnlyTheWordFalseSwitchesRecordingOff) {
    struct Case {
        std::optional<std::string> value;
        bool wanted;
    };
    // An unset variable means off as well. Once it is set, only the whole word in any case turns
    // recording off: "false " with its blank, "0" and even the empty text leave it on.
    const Case cases[] = {{std::nullopt, false}, {"", true},       {"false", false}, {"FaLsE", false},
                          {"false ", true},      {"falsey", true}, {"0", true},      {"true", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        // There is no reset between these rows, so the unset case has to remove the variable
        // itself.
        if (c.value)
            fake::setEnv("DEPLOY_PERF_ENABLED", *c.value);
        else
            fake::unsetEnv("DEPLOY_PERF_ENABLED");
        EXPECT_EQ(settings::recordingWanted(), c.wanted);
    }
}

}  // namespace
}  // namespace lmx::testing
