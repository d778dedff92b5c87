/*
 * Checks the two native methods that Java calls in this library: one hands a link to the browser,
 * the other sends an event to a profiling agent inside the VM. The tests call the functions
 * directly with the fake VM's environment, then read what the fakes recorded: browser requests,
 * COM counts, released strings and JNI calls. Those records are shared state, so the table loops
 * over the fixture call SetUp again for each row before anything is counted. The last test needs
 * no fixture and compares the registration table with the expected classes, names, signatures and
 * functions.
 */
#include "vmhost/native_methods.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

using NativeMethodsTest = PlatformTest;

TEST_F(NativeMethodsTest, LaunchLinkHandsTheStringsBytesToTheBrowserInsideOneComInitialisation) {
    struct Case {
        const char* name;
        std::string javaText;  // each byte one Java character
        std::string expected;  // the address the browser receives
        bool browserOpens;
    };
    const Case kCases[] = {
        {"ASCII", "http://www.orvane.com/a?b=c&d=e#f", "http://www.orvane.com/a?b=c&d=e#f", true},
        // Beyond ASCII the launcher is given Java's modified UTF-8 as it stands.
        {"beyond ASCII", "http://h/\xE9", "http://h/\xC3\xA9", true},
        {"inner NUL", std::string("http://h/a\0b", 12), "http://h/a\xC0\x80" "b", true},
        {"browser refuses", "http://www.orvane.com/", "http://www.orvane.com/", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::setBrowserResult(c.browserOpens);
        jstring url = jvm().newString(c.javaText);
        launchLink(&jvm().env, nullptr, url);
        EXPECT_EQ(fake::browserRequests(), std::vector<std::string>{c.expected});
        EXPECT_EQ(fake::comInitializations(), 1);
        EXPECT_EQ(fake::comUninitializations(), 1);
        // The characters go back to the string they came from.
        EXPECT_EQ(jvm().releasedStrings, std::vector<std::string>{c.expected});
        EXPECT_EQ(jvm().releasedStringRefs, std::vector<jstring>{url});
        EXPECT_FALSE(jvm().exceptionPending());
        // The one reference left is the url string made by the test, so launchLink has left none
        // of its own behind.
        EXPECT_EQ(jvm().liveLocalReferences(), 1u);
    }
}

TEST_F(NativeMethodsTest, LaunchLinkWithoutCharactersOpensNothing) {
    struct Case {
        const char* name;
        bool nullString;
    };
    const Case kCases[] = {
        {"null string", true},
        {"characters unavailable", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // This matters to the second row alone. In the null row the count of zero JNI calls below
        // shows that a null string is turned away before its characters are asked for.
        jvm().stringCharactersAvailable = false;
        launchLink(&jvm().env, nullptr, c.nullString ? nullptr : jvm().newString("http://www.orvane.com/"));
        EXPECT_TRUE(fake::browserRequests().empty());
        EXPECT_EQ(fake::comInitializations(), 0);
        EXPECT_TRUE(jvm().releasedStrings.empty());
        // Java sees nothing of a link that was dropped.
        EXPECT_FALSE(jvm().exceptionPending());
        if (c.nullString) {
            EXPECT_EQ(jvm().jniCalls, 0);
        }
    }
}

TEST_F(NativeMethodsTest, LaunchLinkThatRunsOutOfMemoryReturnsToJavaAsAnyDroppedLink) {
    // The fake records the address even though opening it runs out of memory, so the request still
    // shows up below. The point is that COM and the string's characters are released on this path
    // too.
    fake::setBrowserOutOfMemory(true);
    jstring url = jvm().newString("http://www.orvane.com/");
    launchLink(&jvm().env, nullptr, url);
    EXPECT_EQ(fake::browserRequests(), std::vector<std::string>{"http://www.orvane.com/"});
    EXPECT_EQ(fake::comUninitializations(), 1) << "COM is balanced on the way out";
    EXPECT_EQ(jvm().releasedStringRefs, std::vector<jstring>{url}) << "the characters go back";
    EXPECT_FALSE(jvm().exceptionPending());
}

// A profiling agent inside the VM: the events handed to it.
std::vector<JvmpiEvent> agentEvents;
// The event is stored by value, so the test can read it after dumpVexilData has returned.
void agentNotifyEvent(JvmpiEvent* event) { agentEvents.push_back(*event); }

TEST_F(NativeMethodsTest, DumpVexilDataHandsTheShutdownEventToTheProfilerOfTheFirstVersionOffered) {
    // Two agents of the same version, one lacking its event function, tell the choices apart: in
    // the first row the incomplete one sits under version 1, so asking there as well would show in
    // the result.
    JvmpiInterface agent{kJvmpiVersion1_1, &agentNotifyEvent};
    JvmpiInterface agentWithoutEvents{kJvmpiVersion1_1, nullptr};
    struct Case {
        const char* name;
        std::map<jint, void*> offered;
        jint getJavaVMResult;
        jboolean expected;
        std::vector<jint> asked;
    };
    const Case kCases[] = {
        {"version 1.1", {{kJvmpiVersion1_1, &agent}, {kJvmpiVersion1, &agentWithoutEvents}}, JNI_OK, JNI_TRUE,
         {0x10000002}},
        {"version 1 only", {{kJvmpiVersion1, &agent}}, JNI_OK, JNI_TRUE, {0x10000002, 0x10000001}},
        {"neither version", {{JNI_VERSION_1_2, &agent}}, JNI_OK, JNI_FALSE, {0x10000002, 0x10000001}},
        {"no VM", {{kJvmpiVersion1_1, &agent}}, JNI_ERR, JNI_FALSE, {}},
        // An interface without its event function is not looked for under the other version.
        {"no event function", {{kJvmpiVersion1_1, &agentWithoutEvents}, {kJvmpiVersion1, &agent}}, JNI_OK, JNI_FALSE,
         {0x10000002}},
        {"null interface", {{kJvmpiVersion1_1, nullptr}}, JNI_OK, JNI_FALSE, {0x10000002}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        agentEvents.clear();
        jvm().environments = c.offered;
        jvm().getJavaVMResult = c.getJavaVMResult;
        EXPECT_EQ(dumpVexilData(&jvm().env, nullptr), c.expected);
        // The order of the requests counts: the 1.1 number goes first, and the version 1 number
        // follows only if the first was not offered. When GetJavaVM fails, the list stays empty.
        EXPECT_EQ(jvm().getEnvVersions, c.asked);
        if (c.expected == JNI_TRUE) {
            // An assertion rather than an expectation, because the lines after it read element 0.
            ASSERT_EQ(agentEvents.size(), 1u);
            EXPECT_EQ(agentEvents[0].eventType, 47);
            EXPECT_EQ(agentEvents[0].envId, nullptr);
        } else {
            EXPECT_TRUE(agentEvents.empty());
        }
        // GetJavaVM is the one JNI call; Java is left as it was.
        EXPECT_EQ(jvm().jniCalls, 1);
        EXPECT_FALSE(jvm().exceptionPending());
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    }
}

TEST(NativeMethodTable, NamesBothMethodsInRegistrationOrder) {
    struct Case {
        const char* className;
        const char* name;
        const char* signature;
        void* function;
    };
    const Case kCases[] = {
        {"orvane/plugin/WVexilUtil", "dumpVexilData", "()Z", reinterpret_cast<void*>(&dumpVexilData)},
        {"com/orvane/deploy/util/LinkMouseListener", "launchLink", "(Ljava/lang/String;)V",
         reinterpret_cast<void*>(&launchLink)},
    };
    // Stops the test on another table size, since the loop below indexes both tables up to 2.
    ASSERT_EQ(sizeof kNativeMethods / sizeof kNativeMethods[0], 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(kNativeMethods[i].className, kCases[i].className);
        EXPECT_STREQ(kNativeMethods[i].method.name, kCases[i].name);
        EXPECT_STREQ(kNativeMethods[i].method.signature, kCases[i].signature);
        EXPECT_EQ(kNativeMethods[i].method.fnPtr, kCases[i].function);
    }
}

}  // namespace
}  // namespace lmx::testing
