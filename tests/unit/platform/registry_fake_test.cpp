/*
 * Tests the registry calls that work on handles against the registry fake. A test opens or creates
 * a key through those calls, then checks the returned code, the output arguments and, through
 * fake::registry, the store behind the handle. Stores and the count of openings are global to the
 * fake, so the fixture resets them before and after each test and puts three values under one
 * LocalMachine key, leaving CurrentUser empty. The cases fix what callers rely on: sizes and
 * buffers, rights held by a handle, keys emptied on failure, exceptions when out of memory, and
 * writes from several threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_codes.h"
#include "platform/fake/fake_platform.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace lmx::platform {
namespace {

constexpr char kKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
constexpr uint32_t kGenericRead = 0x80000000u;
// Expected when a path begins with a backslash, even if the key named after it exists.
constexpr uint32_t kBadPathname = 161;

// Holds no state of its own: everything lies in the global fake, which is why both SetUp and
// TearDown reset it.
class RegistryFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::resetRegistry();
        // 11 characters and the ending NUL, which counts as part of the stored data.
        machine().setValue(kKey, "JavaHome", RegistryValue::string("/opt/lumiox"));  // 12 bytes
        // The empty name stands for the key's default value.
        machine().setValue(kKey, "", RegistryValue::string("default"));
        // A value that exists with zero bytes, to tell apart from one that is missing.
        machine().setValue(kKey, "Empty", RegistryValue{kRegBinary, {}});
    }
    void TearDown() override { fake::resetRegistry(); }

    static RegistryStore& machine() { return fake::registry(Hive::LocalMachine); }

    // Uses EXPECT because ASSERT needs a function returning void. If the opening fails, the test
    // goes on with an empty key and its later checks fail too.
    RegistryKey openRead(const char* path = kKey) {
        RegistryKey key;
        EXPECT_EQ(openRegistryKey(Hive::LocalMachine, path, kKeyRead, key), kErrorSuccess);
        return key;
    }
};

TEST_F(RegistryFakeTest, QueryAnswersTheSizeAlone) {
    RegistryKey key = openRead();
    uint32_t type = 0;
    uint32_t size = 0;
    // With a null buffer the size passed in is no capacity: 0 still gives success, not
    // kErrorMoreData, and comes back as 12.
    EXPECT_EQ(queryRegistryValue(key, "JavaHome", &type, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 12u);
    // Cleared so that the next check cannot pass on the type left by the first query.
    type = 0;
    EXPECT_EQ(queryRegistryValue(key, "JavaHome", &type, nullptr, nullptr), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
}

TEST_F(RegistryFakeTest, QueryFillsABufferLargeEnoughAndNothingElse) {
    RegistryKey key = openRead();
    struct Case {
        uint32_t capacity;
        uint32_t result;
    };
    // The value has 12 bytes: an exact fit, room to spare, one byte short, and no room at all.
    for (Case c : {Case{12, kErrorSuccess}, Case{40, kErrorSuccess}, Case{11, kErrorMoreData}, Case{0, kErrorMoreData}}) {
        SCOPED_TRACE(c.capacity);
        char buffer[40];
        // A known fill makes each byte that the query writes visible.
        std::memset(buffer, 'X', sizeof buffer);
        uint32_t type = 0;
        // The size goes in as the capacity and comes back as the bytes needed, even on
        // kErrorMoreData, so a caller can allocate that much and ask again.
        uint32_t size = c.capacity;
        EXPECT_EQ(queryRegistryValue(key, "JavaHome", &type, buffer, &size), c.result);
        EXPECT_EQ(size, 12u);
        EXPECT_EQ(type, kRegSz);
        if (c.result == kErrorSuccess) {
            // Comparing 12 bytes takes in the ending NUL of the literal.
            EXPECT_EQ(std::memcmp(buffer, "/opt/lumiox", 12), 0);
            // The first byte after the value. With a capacity of 40 it shows that the rest of the
            // buffer is not cleared or padded.
            EXPECT_EQ(buffer[12], 'X');
        } else {
            // A buffer that is too small gets no partial data.
            EXPECT_EQ(std::string(buffer, 40), std::string(40, 'X'));
        }
    }
}

TEST_F(RegistryFakeTest, QueryOfEmptyMissingAndDefaultValues) {
    RegistryKey key = openRead();
    char buffer[16];
    uint32_t size = 0;
    // Zero bytes fit a capacity of zero, so this succeeds where the 12 bytes of JavaHome would
    // give kErrorMoreData.
    EXPECT_EQ(queryRegistryValue(key, "Empty", nullptr, buffer, &size), kErrorSuccess);
    EXPECT_EQ(size, 0u);

    size = sizeof buffer;
    EXPECT_EQ(queryRegistryValue(key, "Missing", nullptr, buffer, &size), kErrorFileNotFound);
    // A buffer without a size has no known capacity, so the call is refused although the value
    // exists.
    EXPECT_EQ(queryRegistryValue(key, "JavaHome", nullptr, buffer, nullptr), kErrorInvalidParameter);

    // Null and the empty name both mean the default value. The cast gives both list elements one
    // type, without which the list would not compile.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        size = sizeof buffer;
        EXPECT_EQ(queryRegistryValue(key, name, nullptr, buffer, &size), kErrorSuccess);
        EXPECT_STREQ(buffer, "default");
    }
}

TEST_F(RegistryFakeTest, AccessRightsOfTheHandleAreEnforced) {
    struct Case {
        uint32_t access;
        bool canRead;
        bool canWrite;
    };
    // The generic read bit must be mapped to the key's own read right. Access 0 still opens the
    // key, but the handle can then neither read nor write.
    const Case cases[] = {
        {kKeyRead, true, false},     {kKeyWrite, false, true}, {kKeyAllAccess, true, true},
        {kGenericRead, true, false}, {0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        RegistryKey key;
        ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, c.access, key), kErrorSuccess);
        uint32_t size = 0;
        EXPECT_EQ(queryRegistryValue(key, "JavaHome", nullptr, nullptr, &size), c.canRead ? kErrorSuccess : kErrorAccessDenied);

        const uint32_t one = 1;
        // The delete further down removes this value again, so each case starts without it.
        EXPECT_EQ(setRegistryValue(key, "New", kRegDword, &one, 4), c.canWrite ? kErrorSuccess : kErrorAccessDenied);
        // Looks in the store directly, because a handle with write access alone could not query
        // the value.
        EXPECT_EQ(machine().findValue(kKey, "New") != nullptr, c.canWrite);
        // Refused before it is known whether the value exists.
        EXPECT_EQ(deleteRegistryValue(key, "New"), c.canWrite ? kErrorSuccess : kErrorAccessDenied);
        EXPECT_EQ(deleteRegistryValue(key, "Missing"), c.canWrite ? kErrorFileNotFound : kErrorAccessDenied);
    }
    EXPECT_NE(machine().findValue(kKey, "JavaHome"), nullptr);
}

TEST_F(RegistryFakeTest, OpeningFindsKeysOfAnyCaseAndTheirParents) {
    // SetUp stored the full path alone, and its parents open as well. Both the empty path and null
    // open the hive itself.
    const char* const paths[] = {kKey, "software\\TESSALY\\lumiox\\1.6.0_04", "SOFTWARE\\Tessaly", "SOFTWARE", "", nullptr};
    for (const char* path : paths) {
        SCOPED_TRACE(path != nullptr ? path : "(null)");
        RegistryKey key;
        EXPECT_EQ(openRegistryKey(Hive::LocalMachine, path, kKeyRead, key), kErrorSuccess);
        EXPECT_TRUE(key);
    }
    RegistryKey user;
    // Each hive has its own store, so a key of LocalMachine is not found in CurrentUser.
    EXPECT_EQ(openRegistryKey(Hive::CurrentUser, kKey, kKeyRead, user), kErrorFileNotFound);
}

TEST_F(RegistryFakeTest, FailedOpeningLeavesTheKeyEmpty) {
    // The key is open before the failing call, so the test sees the old handle being dropped and
    // not just a key that was empty all along.
    RegistryKey key = openRead();
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, "SOFTWARE\\Missing", kKeyRead, key), kErrorFileNotFound);
    EXPECT_FALSE(key);
    // Opened anew, since the failure above left it empty.
    key = openRead();
    EXPECT_EQ(openRegistryKey(Hive::LocalMachine, "\\SOFTWARE", kKeyRead, key), kBadPathname);
    EXPECT_FALSE(key);
}

TEST_F(RegistryFakeTest, CountsSuccessfulOpeningsOnly) {
    const int before = fake::registryOpenCount();
    RegistryKey key;
    openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, key);
    openRegistryKey(Hive::LocalMachine, "Missing", kKeyRead, key);
    RegistryKey parent = openRead("SOFTWARE");
    openRegistrySubKey(parent, "Tessaly", kKeyRead, key);
    createRegistryKey(Hive::CurrentUser, "Software\\New", kKeyAllAccess, key);
    // Counted are the opening of kKey, of SOFTWARE, of the subkey Tessaly and the creation. The
    // failed opening of Missing adds nothing, which makes four.
    EXPECT_EQ(fake::registryOpenCount(), before + 4);
    // A reset clears the count along with the stored keys.
    fake::resetRegistry();
    EXPECT_EQ(fake::registryOpenCount(), 0);
    EXPECT_TRUE(machine().empty());
}

TEST_F(RegistryFakeTest, SubKeysOpenOneOrMoreLevelsBelow) {
    RegistryKey software = openRead("SOFTWARE");
    RegistryKey version;
    // The path is relative to the parent, may span several levels and ignores letter case.
    EXPECT_EQ(openRegistrySubKey(software, "tessaly\\Lumiox\\1.6.0_04", kKeyRead, version), kErrorSuccess);
    char buffer[16];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(queryRegistryValue(version, "JavaHome", nullptr, buffer, &size), kErrorSuccess);
    EXPECT_STREQ(buffer, "/opt/lumiox");

    // An empty subkey name is the key itself, with the rights asked for now.
    RegistryKey same;
    EXPECT_EQ(openRegistrySubKey(version, "", kKeyWrite, same), kErrorSuccess);
    // The delete works although version was opened for reading: rights belong to each handle and
    // are not inherited from the parent.
    EXPECT_EQ(deleteRegistryValue(same, "JavaHome"), kErrorSuccess);

    EXPECT_EQ(openRegistrySubKey(software, "Tessaly\\Missing", kKeyRead, version), kErrorFileNotFound);
    EXPECT_FALSE(version);
    EXPECT_EQ(openRegistrySubKey(RegistryKey(), "Tessaly", kKeyRead, version), kErrorInvalidHandle);

    // The parent and the result may be the same object.
    EXPECT_EQ(openRegistrySubKey(software, "Tessaly", kKeyRead, software), kErrorSuccess);
    // Lumiox lies below Tessaly and not below SOFTWARE, so this succeeds only if the call before
    // it really replaced the handle.
    EXPECT_EQ(openRegistrySubKey(software, "Lumiox", kKeyRead, software), kErrorSuccess);
}

TEST_F(RegistryFakeTest, CreateMakesTheKeyAndItsParentsOrOpensIt) {
    RegistryKey key;
    ASSERT_EQ(createRegistryKey(Hive::CurrentUser, "Software\\Tessaly\\Plugin", kKeyAllAccess, key), kErrorSuccess);
    RegistryStore& user = fake::registry(Hive::CurrentUser);
    EXPECT_TRUE(user.hasKey("Software\\Tessaly\\Plugin"));
    EXPECT_TRUE(user.hasKey("Software"));

    // Exactly the bytes given, NUL or not.
    EXPECT_EQ(setRegistryValue(key, "NoNul", kRegSz, "abc", 3), kErrorSuccess);
    // Four different bytes, so a wrong byte order would show in the comparison below.
    const uint32_t number = 0x01020304;
    EXPECT_EQ(setRegistryValue(key, "Number", kRegDword, &number, 4), kErrorSuccess);
    // Null data is accepted when the size is zero, and a null name sets the default value, found
    // below under the empty name.
    EXPECT_EQ(setRegistryValue(key, nullptr, kRegNone, nullptr, 0), kErrorSuccess);
    EXPECT_EQ(*user.findValue("Software\\Tessaly\\Plugin", "NoNul"), (RegistryValue{kRegSz, {'a', 'b', 'c'}}));
    EXPECT_EQ(*user.findValue("Software\\Tessaly\\Plugin", "Number"), RegistryValue::dword(0x01020304));
    EXPECT_EQ(*user.findValue("Software\\Tessaly\\Plugin", ""), (RegistryValue{kRegNone, {}}));
    // Null data together with a size other than zero is refused.
    EXPECT_EQ(setRegistryValue(key, "Bad", kRegBinary, nullptr, 4), 998u);
    EXPECT_EQ(setRegistryValue(key, "Line\nBreak", kRegBinary, "x", 1), kErrorInvalidParameter);

    RegistryKey existing;
    // Creating a key that exists opens it with its values kept, and the handle gets the rights
    // asked for, here reading alone.
    ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyRead, existing), kErrorSuccess);
    uint32_t size = 0;
    EXPECT_EQ(queryRegistryValue(existing, "JavaHome", nullptr, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(setRegistryValue(existing, "X", kRegDword, &number, 4), kErrorAccessDenied);

    // Unlike opening, where null means the hive itself, creating needs a path. The key was open
    // until now and is emptied by the failure.
    EXPECT_EQ(createRegistryKey(Hive::CurrentUser, nullptr, kKeyAllAccess, key), kErrorInvalidParameter);
    EXPECT_FALSE(key);
}

TEST_F(RegistryFakeTest, DeleteAnswersWhetherTheValueWasThere) {
    RegistryKey key;
    ASSERT_EQ(openRegistryKey(Hive::LocalMachine, kKey, kKeyAllAccess, key), kErrorSuccess);
    // The name matches in any letter case, so the second delete, in the stored spelling, finds
    // nothing.
    EXPECT_EQ(deleteRegistryValue(key, "javahome"), kErrorSuccess);
    EXPECT_EQ(deleteRegistryValue(key, "JavaHome"), kErrorFileNotFound);
    EXPECT_EQ(machine().findValue(kKey, "JavaHome"), nullptr);
}

// Out of memory, every call of the registry throws as a real backend's allocation would, and
// the stored values are left as they were.
TEST_F(RegistryFakeTest, OutOfMemoryEveryCallThrows) {
    RegistryKey key;
    // The handle must be opened before memory runs out, as opening would throw as well.
    ASSERT_EQ(createRegistryKey(Hive::LocalMachine, kKey, kKeyRead | kKeyWrite, key), kErrorSuccess);
    fake::setRegistryOutOfMemory(true);
    RegistryKey other;
    char data[64];
    uint32_t size = sizeof data;
    EXPECT_THROW(openRegistryKey(Hive::LocalMachine, kKey, kKeyRead, other), std::bad_alloc);
    EXPECT_THROW(openRegistrySubKey(key, "", kKeyRead, other), std::bad_alloc);
    EXPECT_THROW(createRegistryKey(Hive::LocalMachine, "SOFTWARE\\New", kKeyRead, other), std::bad_alloc);
    EXPECT_THROW(queryRegistryValue(key, "JavaHome", nullptr, data, &size), std::bad_alloc);
    EXPECT_THROW(setRegistryValue(key, "JavaHome", kRegSz, "x", 2), std::bad_alloc);
    EXPECT_THROW(deleteRegistryValue(key, "JavaHome"), std::bad_alloc);
    fake::setRegistryOutOfMemory(false);
    // JavaHome survived both the failed set and the failed delete, and the failed creation left no
    // key behind.
    EXPECT_NE(machine().findValue(kKey, "JavaHome"), nullptr);
    EXPECT_FALSE(machine().hasKey("SOFTWARE\\New"));
}

TEST_F(RegistryFakeTest, NullHandlesAreRefused) {
    RegistryKey none;
    uint32_t size = 0;
    EXPECT_EQ(queryRegistryValue(none, "JavaHome", nullptr, nullptr, &size), kErrorInvalidHandle);
    EXPECT_EQ(setRegistryValue(none, "JavaHome", kRegSz, "x", 2), kErrorInvalidHandle);
    EXPECT_EQ(deleteRegistryValue(none, "JavaHome"), kErrorInvalidHandle);
    // Closing a null handle must simply return. There is no result to check, so the test passes by
    // not crashing.
    closeRegistryKey(nullptr);
}

// Four threads create or open the same key and write 100 values each. The thread number in the
// name keeps all 400 names apart, so a value that is gone was lost by the store and not
// overwritten.
TEST_F(RegistryFakeTest, ThreadsWritingAtOnceKeepAllValues) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            RegistryKey key;
            // Leaves without reporting. The values this thread did not write make the check after
            // the joins fail.
            if (createRegistryKey(Hive::CurrentUser, "Software\\Threads", kKeyAllAccess, key) != kErrorSuccess) return;
            for (uint32_t i = 0; i < 100; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                setRegistryValue(key, name.c_str(), kRegDword, &i, 4);
            }
        });
    }
    // All writers must have ended before the loop below reads the store through findValue's plain
    // pointers.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        for (uint32_t i = 0; i < 100; ++i) {
            const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
            const RegistryValue* value = fake::registry(Hive::CurrentUser).findValue("Software\\Threads", name);
            ASSERT_NE(value, nullptr) << name;
            EXPECT_EQ(*value, RegistryValue::dword(i));
        }
    }
}

}  // namespace
}  // namespace lmx::platform
