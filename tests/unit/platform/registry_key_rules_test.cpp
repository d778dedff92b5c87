/*
 * Tests the argument and rights checks as plain functions, with handles built by hand and no store
 * behind them. Two handles, one with the rights for reading and one with just the right to set
 * values, go through the query, set, delete and path checks; then rights mapping and path joining
 * are tested on their own.
 */
#include "platform/registry_key_rules.h"

#include <gtest/gtest.h>

namespace lmx::platform::registry_rules {
namespace {

// The checks every backend makes, in their order: the first that fails decides the answer.
TEST(RegistryKeyRules, EachCallsChecksAnswerInTheirOrder) {
    const KeyHandle reader(Hive::LocalMachine, "A", grantedRights(0x80000000u));  // GENERIC_READ
    const KeyHandle writer(Hive::LocalMachine, "A", kKeySetValue);
    uint32_t size = 4;
    char data[4] = {};
    struct Case {
        const char* name;
        uint32_t answer;
        uint32_t expected;
    };
    // The checks run while the table is filled, so the loop below just compares. Several cases
    // break two rules at once to show which one wins: for the reader, missing rights come before
    // null data.
    const Case kCases[] = {
        {"query by a reader", checkQuery(reader, data, &size), kErrorSuccess},
        {"query with data and no size", checkQuery(writer, data, nullptr), kErrorInvalidParameter},
        {"query by a writer only", checkQuery(writer, nullptr, nullptr), kErrorAccessDenied},
        {"set by a reader, before its data is looked at", checkSet(reader, "x\n", nullptr, 4), kErrorAccessDenied},
        {"set of null data with a size", checkSet(writer, "x\n", nullptr, 4), kErrorNoAccess},
        {"set of a name with a line break", checkSet(writer, "x\ny", data, 4), kErrorInvalidParameter},
        {"set of no data", checkSet(writer, "x", nullptr, 0), kErrorSuccess},
        {"delete by a reader", checkDelete(reader), kErrorAccessDenied},
        {"delete by a writer", checkDelete(writer), kErrorSuccess},
        {"open below the root", checkOpenPath("\\A"), kErrorBadPathname},
        {"open of the hive itself", checkOpenPath(""), kErrorSuccess},
        {"create without a path", checkCreatePath(nullptr), kErrorInvalidParameter},
        {"create on two lines, below the root", checkCreatePath("\\A\rB"), kErrorInvalidParameter},
        {"create below the root", checkCreatePath("\\A"), kErrorBadPathname},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer, c.expected);
    }
}

TEST(RegistryKeyRules, GenericRightsMapOntoTheKeysOwn) {
    // Masked because the result may hold further bits; what counts is that the key's own rights
    // are all present.
    EXPECT_EQ(grantedRights(0x80000000u) & kKeyRead, kKeyRead);
    EXPECT_EQ(grantedRights(0x20000000u) & kKeyRead, kKeyRead);
    EXPECT_EQ(grantedRights(0x40000000u) & kKeyWrite, kKeyWrite);
    EXPECT_EQ(grantedRights(0x02000000u) & kKeyAllAccess, kKeyAllAccess);
    EXPECT_FALSE(wantsWrite(grantedRights(kKeyRead)));
    EXPECT_TRUE(wantsWrite(grantedRights(0x10000000u)));
    EXPECT_EQ(joinPath("A", "B"), "A\\B");
    // An empty side adds no separator, so joining to the hive's root gives no leading backslash.
    EXPECT_EQ(joinPath("", "B"), "B");
    EXPECT_EQ(joinPath("A", ""), "A");
}

}  // namespace
}  // namespace lmx::platform::registry_rules
