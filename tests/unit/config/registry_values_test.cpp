/*
 * Checks that ReadRegistryString delivers a registry value as a C string in a 260-byte buffer,
 * whatever type the value was stored with, or fails with E_FAIL and an empty string. The fixture's
 * store and read share one value name, so each case overwrites the one before.
 */
#include "config/registry_values.h"

#include <gtest/gtest.h>

#include <string>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

class RegistryValuesTest : public PlatformTest {
protected:
    void store(const platform::RegistryValue& value) {
        fake::registry(platform::Hive::LocalMachine).setValue(kProductKey, "JavaHome", value);
    }
    HRESULT read() { return ReadRegistryString(platform::Hive::LocalMachine, kProductKey, "JavaHome", buffer); }

    char buffer[260];
};

TEST_F(RegistryValuesTest, MissingKeyOrValueFails) {
    EXPECT_EQ(read(), E_FAIL);
    // From here the key exists but still has no value, which must fail just like the missing key.
    fake::registry(platform::Hive::LocalMachine).createKey(kProductKey);
    EXPECT_EQ(read(), E_FAIL);
    EXPECT_STREQ(buffer, "");
}

TEST_F(RegistryValuesTest, ReadsTextsWholeAndTerminated) {
    struct Case {
        const char* name;
        platform::RegistryValue value;
        HRESULT result;
        std::string text;
    };
    platform::RegistryValue unterminated{platform::kRegSz, {'a', 'b', 'c'}};
    platform::RegistryValue fullUnterminated{platform::kRegSz, std::vector<uint8_t>(260, 'x')};
    // The terminator needs a byte of its own: 259 characters fill the 260 bytes exactly, 260 do
    // not fit. The dword 0x00636261 lies in memory as 61 62 63 00, which reads as "abc".
    const Case cases[] = {
        {"string", platform::RegistryValue::string("C:\\Lumiox"), S_OK, "C:\\Lumiox"},
        {"any type", platform::RegistryValue::dword(0x00636261), S_OK, "abc"},
        {"no terminator", unterminated, S_OK, "abc"},
        {"259 characters", platform::RegistryValue::string(std::string(259, 'y')), S_OK, std::string(259, 'y')},
        {"260 characters", platform::RegistryValue::string(std::string(260, 'z')), E_FAIL, ""},
        {"260 bytes without terminator", fullUnterminated, E_FAIL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.value);
        EXPECT_EQ(read(), c.result);
        EXPECT_EQ(std::string(buffer), c.text);
    }
}

}  // namespace
}  // namespace lmx::testing
