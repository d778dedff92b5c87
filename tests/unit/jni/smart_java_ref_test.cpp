/*
 * Checks the wrappers that own JNI local references, and the exceptions they raise, against a fake
 * Java VM. The fake counts JNI calls, keeps the set of live local references and records static
 * calls as text, so a test can tell a leaked reference from one that was deleted. That state is
 * shared through one instance, which is why tests with several rows call SetUp again for each. The
 * message tests at the end need no VM and look only at what getMessage writes.
 */
#include "jni/smart_java_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/fake_jvm.h"

namespace lmx::testing {
namespace {

constexpr char kMissingClass[] = "orvane/plugin/Missing";
constexpr char kJavaRunTime[] = "orvane/plugin/JavaRunTime";
// Three strings in, nothing back. The lookup matches name and signature together, so a correct
// name with another signature is not found.
constexpr char kInitEnvironmentSignature[] = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

class SmartJavaRefTest : public ::testing::Test {
protected:
    void SetUp() override { FakeJvm::reset(); }

    FakeJvm& jvm() { return FakeJvm::instance(); }
    JNIEnv* env() { return &jvm().env; }
    jclass findClass(const char* name) { return env()->FindClass(name); }
};

// The code of the exception that the action raised, caught as the library catches it; -1
// when it raised none, -2 when it raised another type.
template <typename Exception>
int codeRaisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const PluginException& failure) {
        const auto* typed = dynamic_cast<const Exception*>(&failure);
        return typed == nullptr ? -2 : typed->code;
    }
    return -1;
}

std::string textOf(const PluginException& failure) {
    char text[1024];
    // getMessage may write nothing, for example for an unknown code; the NUL set beforehand turns
    // that into an empty string instead of a read of uninitialised bytes.
    text[0] = '\0';
    failure.getMessage(text, sizeof text);
    return text;
}

TEST_F(SmartJavaRefTest, NullEnvIsRefusedByEveryConstructorBeforeAnyJniCall) {
    struct Case {
        const char* name;
        std::function<void(JNIEnv*, jobject)> construct;
    };
    // The null has to be typed as jclass: a bare nullptr would fit the class reference and the
    // class name equally well. The casts from char16_t to jchar only change the name of a 16-bit
    // type.
    const Case kCases[] = {
        {"class reference", [](JNIEnv* e, jobject ref) { SmartJClassRef wrapper(e, static_cast<jclass>(ref)); }},
        {"null class reference", [](JNIEnv* e, jobject) { SmartJClassRef wrapper(e, jclass(nullptr)); }},
        {"class by name", [](JNIEnv* e, jobject) { SmartJClassRef wrapper(e, kJavaRunTime); }},
        {"string reference", [](JNIEnv* e, jobject ref) { SmartJStringRef wrapper(e, static_cast<jstring>(ref)); }},
        {"string from text",
         [](JNIEnv* e, jobject) { SmartJStringRef wrapper(e, reinterpret_cast<const jchar*>(u"abc")); }},
        {"bare wrapper", [](JNIEnv* e, jobject) { SmartJavaRef<jclass> wrapper(e); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Made on the fake's side, without a JNI call: every call counted is the wrapper's.
        jobject handedIn = jvm().newString("handed in");
        EXPECT_EQ(codeRaisedBy<SmartJavaRefException>([&] { c.construct(nullptr, handedIn); }),
                  SmartJavaRefException::kNullJniEnv);
        EXPECT_EQ(jvm().jniCalls, 0);
        // The reference handed in survives, since without an env there is nothing to delete it
        // with. It stays the caller's to release.
        EXPECT_EQ(jvm().liveLocalReferences(), 1u);
    }
    EXPECT_EQ(textOf(SmartJavaRefException(SmartJavaRefException::kNullJniEnv)),
              "SmartJavaRefException::Null JNI Env pointer");
}

TEST_F(SmartJavaRefTest, DestructorDeletesAReferenceAndLeavesNullAlone) {
    struct Case {
        const char* name;
        std::function<void(JNIEnv*, jobject)> scope;
        // Doubles as the switch for the reference count: one call means that the wrapper deleted
        // handedIn, none that it is still live.
        int expectedCalls;
    };
    const Case kCases[] = {
        {"null class", [](JNIEnv* e, jobject) { SmartJClassRef wrapper(e, jclass(nullptr)); }, 0},
        {"null string", [](JNIEnv* e, jobject) { SmartJStringRef wrapper(e, jstring(nullptr)); }, 0},
        {"bare wrapper", [](JNIEnv* e, jobject) { SmartJavaRef<jstring> wrapper(e); }, 0},
        {"class", [](JNIEnv* e, jobject ref) { SmartJClassRef wrapper(e, static_cast<jclass>(ref)); }, 1},
        {"string", [](JNIEnv* e, jobject ref) { SmartJStringRef wrapper(e, static_cast<jstring>(ref)); }, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        jobject handedIn = jvm().newString("handed in");
        c.scope(env(), handedIn);
        EXPECT_EQ(jvm().jniCalls, c.expectedCalls);
        EXPECT_EQ(jvm().liveLocalReferences(), c.expectedCalls == 0 ? 1u : 0u);
    }
}

TEST_F(SmartJavaRefTest, DeleteLocalRefSkipsNull) {
    deleteLocalRef(env(), nullptr);
    // A null env is skipped like a null reference, so "kept" stays live and is the one reference
    // counted at the end.
    deleteLocalRef(nullptr, jvm().newString("kept"));
    EXPECT_EQ(jvm().jniCalls, 0);
    jstring text = jvm().newString("gone");
    deleteLocalRef(env(), text);
    EXPECT_EQ(jvm().jniCalls, 1);
    EXPECT_EQ(jvm().liveLocalReferences(), 1u);
}

// The inner block ends the wrapper's life while the test goes on, so the count can be taken on
// both sides of its destructor.
TEST_F(SmartJavaRefTest, ClassByNameHoldsTheClassUntilItGoes) {
    {
        SmartJClassRef ref(env(), kJavaRunTime);
        ASSERT_NE(ref.get(), nullptr);
        EXPECT_EQ(jvm().liveLocalReferences(), 1u);
    }
    EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    EXPECT_FALSE(jvm().exceptionPending());
}

// The C++ exception is raised beside the Java one, not instead of it. Code that catches it still
// has a pending Java exception to deal with before most other JNI calls are allowed.
TEST_F(SmartJavaRefTest, MissingClassRaisesClassNotFoundAndLeavesTheJavaExceptionPending) {
    try {
        SmartJClassRef ref(env(), kMissingClass);
        FAIL() << "no exception";
    } catch (const PluginException& failure) {
        const auto* typed = dynamic_cast<const SmartJClassRefException*>(&failure);
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->code, SmartJClassRefException::kClassNotFound);
        EXPECT_EQ(textOf(failure), "SmartJClassRefException::Class Not Found");
    }
    // FindClass only: the half-built wrapper held null and deleted nothing.
    EXPECT_EQ(jvm().jniCalls, 1);
    EXPECT_TRUE(jvm().exceptionPending());
    EXPECT_EQ(jvm().liveLocalReferences(), 0u);
}

TEST_F(SmartJavaRefTest, MissingStaticMethodRaisesInvalidMethod) {
    struct Case {
        const char* name;
        const char* signature;
    };
    const Case kCases[] = {
        {"noSuchMethod", "()V"},
        {"initEnvironment", "()V"},  // the method exists with another signature
        {"initEnvironment", "(Ljava/lang/String;)V"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.signature);
        // Also drops the exception left pending by the row before; FindClass must not be called
        // while one is pending.
        SetUp();
        SmartJClassRef javaRunTime(env(), kJavaRunTime);
        EXPECT_EQ(codeRaisedBy<SmartJClassRefException>([&] { javaRunTime.getStaticMethod(c.name, c.signature); }),
                  SmartJClassRefException::kInvalidMethod);
        EXPECT_TRUE(jvm().exceptionPending());
    }
    // The last row left a Java exception pending, which would spoil the check that a successful
    // lookup raises none.
    SetUp();
    SmartJClassRef javaRunTime(env(), kJavaRunTime);
    EXPECT_NE(javaRunTime.getStaticMethod("initEnvironment", kInitEnvironmentSignature), nullptr);
    EXPECT_FALSE(jvm().exceptionPending());
}

TEST_F(SmartJavaRefTest, StaticCallsPassTheirArgumentsAndTheAnswer) {
    SmartJClassRef javaRunTime(env(), kJavaRunTime);
    jmethodID initEnvironment = javaRunTime.getStaticMethod("initEnvironment", kInitEnvironmentSignature);
    jmethodID showConsole = javaRunTime.getStaticMethod("showJavaConsole", "(Z)V");
    jmethodID visible = javaRunTime.getStaticMethod("isJavaConsoleVisible", "()Z");
    // The wrappers take over the references that newString made, so they are deleted at the end of
    // the test without further calls.
    SmartJStringRef first(env(), jvm().newString("one"));
    SmartJStringRef second(env(), jvm().newString("two"));
    SmartJStringRef third(env(), jvm().newString("three"));

    javaRunTime.callStaticVoid(initEnvironment, first.get(), second.get(), third.get());
    javaRunTime.callStaticVoid(showConsole, JNI_TRUE);
    javaRunTime.callStaticVoid(showConsole, JNI_FALSE);
    // Changed between the two calls, so the answers have to come from the VM each time and cannot
    // be a constant or a remembered value.
    jvm().booleanResult = JNI_FALSE;
    EXPECT_EQ(javaRunTime.callStaticBoolean(visible), JNI_FALSE);
    jvm().booleanResult = JNI_TRUE;
    EXPECT_EQ(javaRunTime.callStaticBoolean(visible), JNI_TRUE);

    const std::vector<std::string> expected = {
        "orvane/plugin/JavaRunTime.initEnvironment(one, two, three)",
        "orvane/plugin/JavaRunTime.showJavaConsole(true)",
        "orvane/plugin/JavaRunTime.showJavaConsole(false)",
        "orvane/plugin/JavaRunTime.isJavaConsoleVisible()",
        "orvane/plugin/JavaRunTime.isJavaConsoleVisible()",
    };
    // Comparing the whole list checks the order, the number of calls and the arguments at once,
    // including both values of the boolean.
    EXPECT_EQ(jvm().staticCalls, expected);
}

TEST_F(SmartJavaRefTest, EveryReferenceIsDeletedOnEveryWayOut) {
    struct Case {
        const char* name;
        const char* secondClass;
        const char* method;
        bool raises;
    };
    const Case kCases[] = {
        {"normal way out", "java/lang/System", "initEnvironment", false},
        {"method not found", "java/lang/System", "noSuchMethod", true},
        {"second class not found", kMissingClass, "initEnvironment", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Made outside the wrappers and owned by none of them, to show that cleaning up does not
        // reach too far.
        jstring outside = jvm().newString("held by the caller");
        bool raised = false;
        try {
            SmartJClassRef javaRunTime(env(), kJavaRunTime);
            SmartJStringRef first(env(), reinterpret_cast<const jchar*>(u"a"));
            SmartJStringRef second(env(), reinterpret_cast<const jchar*>(u"b"));
            SmartJStringRef third(env(), reinterpret_cast<const jchar*>(u"c"));
            // Built after the first class and the three strings, so a missing class raises while
            // four finished wrappers are alive and stack unwinding has to release them.
            SmartJClassRef other(env(), c.secondClass);
            jmethodID method = javaRunTime.getStaticMethod(c.method, kInitEnvironmentSignature);
            javaRunTime.callStaticVoid(method, first.get(), second.get(), third.get());
            // The caller's string, two classes and three strings make six. Only the normal way out
            // gets here.
            EXPECT_EQ(jvm().liveLocalReferences(), 6u);
        } catch (const PluginException&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        // Only the caller's own reference is left.
        EXPECT_EQ(jvm().liveLocalReferences(), 1u);
        // The count alone could be right with the wrong survivor, so the reference is looked up by
        // itself.
        EXPECT_EQ(jvm().live.count(outside), 1u);
    }
}

// What getMessage leaves in a buffer of the given capacity placed inside a larger array:
// "<untouched>" when it wrote nothing, else the text up to its NUL. Fails the test when a
// byte outside the capacity changed or no NUL was written within it.
std::string messageIn(const PluginException& failure, size_t capacity) {
    constexpr size_t kGuard = 16;
    constexpr char kFill = '#';
    char area[kGuard + 1024 + kGuard];
    std::memset(area, kFill, sizeof area);
    char* buffer = area + kGuard;
    failure.getMessage(buffer, capacity);
    for (size_t i = 0; i < sizeof area; ++i) {
        // With a capacity of 39, bytes 16 to 54 of the area are inside. The rest of the 1024 is
        // watched as well as the guards, so a write one byte too far shows at once.
        bool inside = i >= kGuard && i < kGuard + capacity;
        if (!inside && area[i] != kFill) {
            // Counted from the start of the buffer, so -1 is the byte just before it; the casts to
            // a signed type make that possible.
            ADD_FAILURE() << "byte " << static_cast<long>(i) - static_cast<long>(kGuard)
                          << " outside the buffer written";
            break;
        }
    }
    bool untouched = true;
    for (size_t i = 0; i < capacity; ++i) untouched = untouched && buffer[i] == kFill;
    if (untouched) return "<untouched>";
    // The search stops at the capacity; strlen would run on into the guard if the NUL were not
    // there.
    const void* end = std::memchr(buffer, '\0', capacity);
    if (end == nullptr) {
        ADD_FAILURE() << "no terminating NUL within " << capacity;
        return std::string(buffer, capacity);
    }
    return std::string(buffer, static_cast<const char*>(end) - buffer);
}

TEST(SmartJavaRefMessages, EveryTextAtEveryCapacity) {
    struct Case {
        // A reference to the base, so the message comes from the real type behind it and no part
        // of the object is cut off by a copy.
        const PluginException& failure;
        const char* text;
    };
    const SmartJavaRefException ref[] = {SmartJavaRefException(0), SmartJavaRefException(1), SmartJavaRefException(2),
                                         SmartJavaRefException(3)};
    const SmartJClassRefException cls[] = {SmartJClassRefException(0), SmartJClassRefException(1),
                                           SmartJClassRefException(2)};
    const Case kCases[] = {
        {ref[0], "SmartJavaRefException::Null Java Reference"},
        {ref[1], "SmartJavaRefException::Null JNI Env pointer"},
        {ref[2], "SmartJavaRefException::Null Global Reference returned"},
        {ref[3], "SmartJavaRefException::Null Local Reference returned"},
        {cls[0], "SmartJClassRefException::Invalid Method"},
        {cls[1], "SmartJClassRefException::Invalid Field"},
        {cls[2], "SmartJClassRefException::Class Not Found"},
    };
    for (const Case& c : kCases) {
        // The lengths lie around the limit of 40. "Invalid Field" makes 38 characters and would
        // fit in 39 bytes, yet is not written there. "Class Not Found" makes 40, so a buffer of 40
        // gets 39 of them and 41 is the first to hold it whole.
        const std::string text = c.text;
        const size_t length = text.size();
        // Below 40 nothing is written, even where the text would fit; from 40 on the text is
        // cut to what the buffer holds with its NUL.
        const struct {
            size_t capacity;
            std::string expected;
        } kCapacities[] = {
            {39, "<untouched>"},
            {40, text.substr(0, 39)},
            {length, length < 40 ? "<untouched>" : text.substr(0, length - 1)},
            {length + 1, length + 1 < 40 ? "<untouched>" : text},
            {1024, text},
        };
        for (const auto& capacity : kCapacities) {
            SCOPED_TRACE(text + " in " + std::to_string(capacity.capacity));
            EXPECT_EQ(messageIn(c.failure, capacity.capacity), capacity.expected);
        }
    }
}

TEST(SmartJavaRefMessages, UnknownCodesLeaveTheBufferUntouched) {
    // The first value below and the first above the codes 0 to 3, and one far away.
    const int32_t kCodes[] = {-1, 4, 1000};
    for (int32_t code : kCodes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(messageIn(SmartJavaRefException(code), 1024), "<untouched>");
        EXPECT_EQ(messageIn(SmartJClassRefException(code), 1024), "<untouched>");
    }
    // Code 3 has a text in the other exception type but not in this one, whose codes end at 2.
    EXPECT_EQ(messageIn(SmartJClassRefException(3), 1024), "<untouched>");
}

TEST_F(SmartJavaRefTest, StringFromTextHoldsTheCharactersBeforeTheNul) {
    struct Case {
        const char* name;
        std::u16string text;  // may hold a NUL of its own before the terminating one
        std::u16string expected;
    };
    // The explicit length of 5 keeps the characters after the inner NUL in the test's string. The
    // wrapper gets only a pointer and stops at the first NUL, which leaves "ab".
    const Case kCases[] = {
        {"plain", u"abc", u"abc"},
        {"empty", u"", u""},
        {"inner NUL", std::u16string(u"ab\0cd", 5), u"ab"},
        {"beyond ASCII", u"\u00e9\u4e2d", u"\u00e9\u4e2d"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        {
            SmartJStringRef text(env(), reinterpret_cast<const jchar*>(c.text.c_str()));
            // An ASSERT because the next line reads through this pointer; null means that the fake
            // does not know the reference as a string.
            ASSERT_NE(jvm().charactersOf(text.get()), nullptr);
            EXPECT_EQ(*jvm().charactersOf(text.get()), c.expected);
            EXPECT_EQ(jvm().liveLocalReferences(), 1u);
        }
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    }
}

}  // namespace
}  // namespace lmx::testing
