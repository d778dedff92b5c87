// A Java VM library made of plain functions, registered as a module of the in-memory platform:
// records what the launcher asks of it and fails where a test tells it to. Its JNIEnv has a
// small Java side of its own: classes with static methods, strings, local references that
// are counted, native registrations, and a profiler interface answered by version. Its
// functions may be called from several threads at once and run one at a time; the pending
// exception is one for the whole VM, not one per thread as in Java.
#pragma once

#include <jni.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lmx::testing {

// A Java object of the fake: a class or a string.
struct FakeObject {
    enum class Kind { Class, String, Throwable } kind;
    std::string text;  // the class name, or the string's characters (16-bit units, one per char)
    std::u16string characters;
};

struct FakeJvm {
    // Behaviour.
    jint createResult = JNI_OK;
    jint getCreatedResult = JNI_OK;
    jint attachResult = JNI_OK;
    bool vmExists = false;  // JNI_GetCreatedJavaVMs reports a VM
    // The Java side: class name -> its static methods as "name signature". By default the
    // plug-in's own classes and java/lang/System.
    std::map<std::string, std::set<std::string>> classes;
    // GetEnv answers: version -> interface (absent versions answer JNI_EVERSION).
    std::map<jint, void*> environments;
    jint getJavaVMResult = JNI_OK;
    bool stringCharactersAvailable = true;  // GetStringUTFChars gives characters (modified UTF-8)
    jboolean booleanResult = JNI_TRUE;      // what a static boolean method answers
    // Static methods, as "Class.method", whose call leaves a Java exception pending.
    std::set<std::string> throwingMethods;
    // While JNI_CreateJavaVM runs: texts the VM prints through its "vfprintf" hook (when it was
    // given one), and whether it then runs its "abort" hook (when given one), as a VM does on
    // its way to ending the process; the fake then answers createResult instead.
    std::vector<std::string> createOutput;
    bool abortWhileCreating = false;

    // What was asked.
    std::vector<std::string> options;
    std::vector<void*> extraInfos;
    jint version = 0;
    jboolean ignoreUnrecognized = JNI_FALSE;
    int defaultArgsCalls = 0;
    int createCalls = 0;
    int getCreatedCalls = 0;
    int attachCalls = 0;
    int detachCalls = 0;
    int exceptionClears = 0;
    int jniCalls = 0;  // calls of the JNIEnv's functions, of any kind
    std::vector<jint> getEnvVersions;
    // Static calls as "Class.method(argument, ...)", each argument read as the method's
    // signature gives it: strings as their text (UTF-8), booleans as true or false.
    std::vector<std::string> staticCalls;
    struct Registration {
        std::string className;
        std::string name;
        std::string signature;
        void* function;
    };
    std::vector<Registration> registrations;
    // ReleaseStringUTFChars: the characters given back, and the string each was given with.
    std::vector<std::string> releasedStrings;
    std::vector<jstring> releasedStringRefs;

    JavaVM vm;
    JNIEnv env;

    // The library's exports; without the named one when given.
    std::map<std::string, void*> exports(const std::string& without = "");

    // The Java side's state.
    bool exceptionPending() const { return pendingException != nullptr; }
    // Local references made and not yet deleted.
    size_t liveLocalReferences() const { return live.size(); }
    // A Java string of the text's bytes, each read as one character (Latin-1).
    jstring newString(const std::string& text);
    // The characters of a Java string of the fake, or null when the reference is none.
    const std::u16string* charactersOf(jobject ref);

    static FakeJvm& instance();
    static void reset();

    // Internal to the fake.
    jobject make(FakeObject object);
    FakeObject* resolve(jobject ref);
    std::set<jobject> live;
    std::vector<std::unique_ptr<FakeObject>> objects;
    jthrowable pendingException = nullptr;
    struct Method {
        std::string name;  // "Class.method"
        std::string signature;
    };
    std::vector<std::unique_ptr<Method>> methodIds;
};

}  // namespace lmx::testing
