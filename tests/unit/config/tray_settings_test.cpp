/*
 * Checks the reading and writing of two settings: the tray icon switch under the local machine's
 * product key and the balloon flag under a key of the current user. The two follow different
 * rules. The tray icon counts as enabled only for a proper dword 0, and neither reading nor
 * writing creates its key. The balloon flag accepts up to four bytes of any type, and its key
 * exists after a read as well as after a write.
 */
#include "config/tray_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

constexpr char kBalloonKey[] = "SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04";

// Sets type and bytes independently, so a row can hold a dword of 8 bytes or a string without its
// usual terminator handling.
platform::RegistryValue raw(uint32_t type, std::vector<uint8_t> data) { return {type, std::move(data)}; }

class TraySettingsTest : public PlatformTest {
protected:
    platform::RegistryStore& machine() { return fake::registry(platform::Hive::LocalMachine); }
    platform::RegistryStore& user() { return fake::registry(platform::Hive::CurrentUser); }
};

TEST_F(TraySettingsTest, TrayIconIsEnabledOnlyByADwordZero) {
    struct Case {
        const char* name;
        bool present;
        platform::RegistryValue value;
        bool enabled;
    };
    // The value says hide, so 0 means enabled. A missing value, another number, another type or a
    // wrong size all leave the icon disabled.
    const Case kCases[] = {
        {"absent", false, {}, false},
        {"dword 0", true, platform::RegistryValue::dword(0), true},
        {"dword 1", true, platform::RegistryValue::dword(1), false},
        {"dword 2", true, platform::RegistryValue::dword(2), false},
        {"string 0", true, platform::RegistryValue::string("0"), false},
        {"binary zeros", true, raw(platform::kRegBinary, {0, 0, 0, 0}), false},
        {"dword type of 8 bytes", true, raw(platform::kRegDword, {0, 0, 0, 0, 0, 0, 0, 0}), false},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        fake::resetRegistry();
        // The key exists in all these rows, so the absent row tests a missing value; the missing
        // key follows after the loop.
        machine().createKey(kProductKey);
        if (row.present) machine().setValue(kProductKey, "HideSystemTrayIcon", row.value);
        EXPECT_EQ(IsTrayIconEnabled(), row.enabled);
    }
    fake::resetRegistry();
    EXPECT_FALSE(IsTrayIconEnabled());
    EXPECT_FALSE(machine().hasKey(kProductKey)) << "reading creates nothing";
}

TEST_F(TraySettingsTest, SettingTheIconWritesADwordIntoAnExistingKeyOnly) {
    machine().createKey(kProductKey);
    EXPECT_TRUE(SetTrayIconEnabled(false));
    ASSERT_NE(machine().findValue(kProductKey, "HideSystemTrayIcon"), nullptr);
    // Stored inverted: switching the icon off writes 1, switching it on writes 0.
    EXPECT_EQ(*machine().findValue(kProductKey, "HideSystemTrayIcon"), platform::RegistryValue::dword(1));
    EXPECT_FALSE(IsTrayIconEnabled());
    EXPECT_TRUE(SetTrayIconEnabled(true));
    EXPECT_EQ(*machine().findValue(kProductKey, "HideSystemTrayIcon"), platform::RegistryValue::dword(0));
    EXPECT_TRUE(IsTrayIconEnabled());

    fake::resetRegistry();
    // Another key exists, but the product key does not, so the write must fail.
    machine().createKey("SOFTWARE\\Tessaly\\Lumiox");
    EXPECT_FALSE(SetTrayIconEnabled(false));
    EXPECT_FALSE(machine().hasKey(kProductKey)) << "no key is created";
}

TEST_F(TraySettingsTest, BalloonFlagCountsAnUnreadableValueAsNotShown) {
    struct Case {
        const char* name;
        bool present;
        platform::RegistryValue value;
        uint32_t read;
    };
    // The bytes fill the word from its low end: 01 02 reads as 0x0201, and the string "1" gives
    // its character code 0x31, not the number 1. Five bytes do not fit and count as 0.
    const Case kCases[] = {
        {"absent", false, {}, 0},
        {"dword 1", true, platform::RegistryValue::dword(1), 1},
        {"dword 0", true, platform::RegistryValue::dword(0), 0},
        // Up to four bytes of any type are read as they are, into a zeroed word.
        {"four binary bytes", true, raw(platform::kRegBinary, {7, 0, 0, 0}), 7},
        {"one byte", true, raw(platform::kRegBinary, {1}), 1},
        {"two bytes", true, raw(platform::kRegBinary, {0x01, 0x02}), 0x0201},
        {"one zero byte", true, raw(platform::kRegBinary, {0}), 0},
        {"no data", true, raw(platform::kRegBinary, {}), 0},
        {"string 1 with its terminator", true, raw(platform::kRegSz, {'1', 0}), '1'},
        {"more than four bytes", true, raw(platform::kRegBinary, {1, 0, 0, 0, 0}), 0},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        fake::resetRegistry();
        // The absent row starts with no key at all, so the last check in the loop shows that
        // reading creates it.
        if (row.present) user().setValue(kBalloonKey, "BalloonShown", row.value);
        EXPECT_EQ(ReadBalloonShown(), row.read);
        // A reader that may not create the key takes the stored data by the same rule.
        if (row.present) {
            EXPECT_EQ(balloonShownWord(row.value.data), row.read);
        }
        EXPECT_TRUE(user().hasKey(kBalloonKey)) << "the key exists afterwards";
    }
}

TEST_F(TraySettingsTest, WritingTheBalloonFlagCreatesTheKeyAndReplacesAnyValue) {
    // Six bytes of another type: the write must replace type and length too, not just the first
    // four bytes.
    user().setValue(kBalloonKey, "BalloonShown", raw(platform::kRegBinary, {1, 2, 3, 4, 5, 6}));
    WriteBalloonShown(1);
    ASSERT_NE(user().findValue(kBalloonKey, "BalloonShown"), nullptr);
    EXPECT_EQ(*user().findValue(kBalloonKey, "BalloonShown"), platform::RegistryValue::dword(1));
    // Now neither key nor value exists, so the write has to create both.
    fake::resetRegistry();
    WriteBalloonShown(1);
    EXPECT_EQ(ReadBalloonShown(), 1u);
}

}  // namespace
}  // namespace lmx::testing
