/*
 * Stands in for a Java VM behind the JNI function tables, so that code using JNI can run without
 * Java. FakeJvm::reset makes a new fake the current one, fills the tables and points the fake's vm
 * and env at them; the functions then work on that one fake. They count and record what they are
 * asked and answer from fields that a test can set. Classes, strings and throwables are
 * FakeObjects whose addresses serve as references. reset or instance must have run before a table
 * function is called, and pointers from an earlier fake are dangling after the next reset.
 */
#include "support/fake_jvm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lmx::testing {

namespace {

// Null until the first reset; the functions below use it without a check. The owning pointer is
// the static one in reset.
FakeJvm* current = nullptr;
// One pair of tables serves every fake in turn. Entries that reset leaves null have no fake
// function behind them, so a call through one crashes.
JNIInvokeInterface_ invokeTable;
JNINativeInterface_ nativeTable;

// A real VM may be called from any number of threads at once; the fake takes them one at a
// time, so that its records stay whole. Re-entrant: some functions call others.
std::recursive_mutex& vmLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Must be a named local variable at the top of a function: an unnamed temporary would release the
// lock at the end of its own statement.
struct Serialised {
    std::lock_guard<std::recursive_mutex> guard{vmLock()};
};

jint JNICALL attachCurrentThread(JavaVM*, void** env, void*) {
    Serialised serialised;
    ++current->attachCalls;
    if (current->attachResult != JNI_OK) {
        *env = nullptr;
        return current->attachResult;
    }
    *env = &current->env;
    return JNI_OK;
}

jint JNICALL detachCurrentThread(JavaVM*) {
    Serialised serialised;
    ++current->detachCalls;
    return JNI_OK;
}

// Appends one 16-bit unit as UTF-8, or as modified UTF-8 (NUL in two bytes) for JNI.
void appendUtf8(std::string& bytes, char16_t c, bool modified) {
    // For JNI, NUL becomes 0xC0 0x80, so the bytes hold no zero before the terminator. U+00E9
    // becomes 0xC3 0xA9 and U+20AC becomes 0xE2 0x82 0xAC. Units are encoded singly, so a
    // surrogate pair gives two three-byte groups, as modified UTF-8 demands.
    if (c != 0 && c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800 && (c != 0 || modified)) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c == 0) {
        bytes += '\0';
    } else {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string describe(jobject ref) {
    FakeObject* object = current->resolve(ref);
    if (object == nullptr) return "null";
    if (object->kind != FakeObject::Kind::String) return object->text;
    std::string text;
    for (char16_t c : object->characters) appendUtf8(text, c, false);
    return text;
}

void JNICALL exceptionClear(JNIEnv*) {
    Serialised serialised;
    ++current->jniCalls;
    ++current->exceptionClears;
    current->pendingException = nullptr;
}

jthrowable JNICALL exceptionOccurred(JNIEnv*) {
    Serialised serialised;
    ++current->jniCalls;
    if (current->pendingException == nullptr) return nullptr;
    // Returns a new reference that counts as live until the caller deletes it. Its text is
    // "pending", not the name of the exception, which stays pending.
    return static_cast<jthrowable>(current->make({FakeObject::Kind::Throwable, "pending", {}}));
}

jboolean JNICALL exceptionCheck(JNIEnv*) {
    Serialised serialised;
    ++current->jniCalls;
    return current->pendingException != nullptr ? JNI_TRUE : JNI_FALSE;
}

void throwNew(const char* what) {
    current->pendingException = static_cast<jthrowable>(current->make({FakeObject::Kind::Throwable, what, {}}));
    // The pending throwable is the VM's, not a local reference of the caller.
    current->live.erase(current->pendingException);
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    Serialised serialised;
    ++current->jniCalls;
    if (current->classes.count(name) == 0) {
        throwNew("java/lang/NoClassDefFoundError");
        return nullptr;
    }
    return static_cast<jclass>(current->make({FakeObject::Kind::Class, name, {}}));
}

jmethodID JNICALL getStaticMethodID(JNIEnv*, jclass owner, const char* name, const char* signature) {
    Serialised serialised;
    ++current->jniCalls;
    FakeObject* object = current->resolve(owner);
    // Methods are keyed by name, space and signature, as in "showJavaConsole (Z)V", so a right
    // name with a wrong signature is not found.
    std::string method = std::string(name) + " " + signature;
    if (object == nullptr || current->classes[object->text].count(method) == 0) {
        throwNew("java/lang/NoSuchMethodError");
        return nullptr;
    }
    current->methodIds.push_back(
        std::make_unique<FakeJvm::Method>(FakeJvm::Method{object->text + "." + name, signature}));
    return reinterpret_cast<jmethodID>(current->methodIds.back().get());
}

// Records the call with every argument that the method's signature names, each read from
// the list as its type was passed.
std::string recordStaticCall(jmethodID method, va_list arguments) {
    const FakeJvm::Method& called = *reinterpret_cast<FakeJvm::Method*>(method);
    std::string call = called.name + "(";
    const std::string& signature = called.signature;
    bool first = true;
    // Starts at 1 to pass the '('. For "(Ljava/lang/String;Z)V" called with "a" and true, the
    // record ends in "(a, true)".
    for (size_t i = 1; i < signature.size() && signature[i] != ')'; ++i) {
        if (!first) call += ", ";
        first = false;
        char type = signature[i];
        if (type == 'L' || type == '[') {
            while (signature[i] == '[') ++i;
            // Moves to the ';', from which the loop's ++i reaches the next parameter. An array
            // such as "[I" has no ';' and is already at its last letter.
            if (signature[i] == 'L') i = signature.find(';', i);
            call += describe(va_arg(arguments, jobject));
        } else if (type == 'Z') {
            call += va_arg(arguments, int) != 0 ? "true" : "false";
        } else if (type == 'J') {
            call += std::to_string(va_arg(arguments, jlong));
        } else if (type == 'F' || type == 'D') {
            // Passing through "..." widens float to double, and boolean, byte, char and short to
            // int; va_arg has to name the widened type or the behaviour is undefined.
            call += std::to_string(va_arg(arguments, double));
        } else {
            call += std::to_string(va_arg(arguments, int));
        }
    }
    return call + ")";
}

// A called method that the test made throw leaves its exception pending, as Java's would.
void throwIfAsked(jmethodID method) {
    // Goes by class and method name, as in "java/lang/System.load", without the signature, so
    // overloads throw alike.
    if (current->throwingMethods.count(reinterpret_cast<FakeJvm::Method*>(method)->name) != 0)
        throwNew("java/lang/RuntimeException");
}

void JNICALL callStaticVoidMethodV(JNIEnv*, jclass, jmethodID method, va_list arguments) {
    Serialised serialised;
    ++current->jniCalls;
    // Recorded before the exception is raised, so that a throwing call is in staticCalls too.
    current->staticCalls.push_back(recordStaticCall(method, arguments));
    throwIfAsked(method);
}

void JNICALL callStaticVoidMethod(JNIEnv* env, jclass owner, jmethodID method, ...) {
    Serialised serialised;
    va_list arguments;
    va_start(arguments, method);
    callStaticVoidMethodV(env, owner, method, arguments);
    va_end(arguments);
}

jboolean JNICALL callStaticBooleanMethodV(JNIEnv*, jclass, jmethodID method, va_list arguments) {
    Serialised serialised;
    ++current->jniCalls;
    current->staticCalls.push_back(recordStaticCall(method, arguments));
    throwIfAsked(method);
    // The result is returned even when the call has left an exception pending; a caller learns of
    // that only from the exception functions.
    return current->booleanResult;
}

jstring JNICALL jniNewString(JNIEnv*, const jchar* characters, jsize length) {
    Serialised serialised;
    ++current->jniCalls;
    FakeObject object{FakeObject::Kind::String, {}, {}};
    object.characters.assign(reinterpret_cast<const char16_t*>(characters), static_cast<size_t>(length));
    return static_cast<jstring>(current->make(std::move(object)));
}

void JNICALL deleteLocalRef(JNIEnv*, jobject ref) {
    Serialised serialised;
    ++current->jniCalls;
    // Only the mark of a live reference goes. The object stays in objects, so a test can still
    // read it, and what is left in live was never deleted.
    current->live.erase(ref);
}

jint JNICALL registerNatives(JNIEnv*, jclass owner, const JNINativeMethod* methods, jint count) {
    Serialised serialised;
    ++current->jniCalls;
    FakeObject* object = current->resolve(owner);
    for (jint i = 0; i < count; ++i)
        current->registrations.push_back(
            {object == nullptr ? "null" : object->text, methods[i].name, methods[i].signature, methods[i].fnPtr});
    return JNI_OK;
}

const char* JNICALL getStringUTFChars(JNIEnv*, jstring text, jboolean* isCopy) {
    Serialised serialised;
    ++current->jniCalls;
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    if (!current->stringCharactersAvailable) {
        throwNew("java/lang/OutOfMemoryError");
        return nullptr;
    }
    FakeObject* object = current->resolve(text);
    std::string bytes;
    for (char16_t c : object->characters) appendUtf8(bytes, c, true);
    // The caller owns the copy until it hands it to releaseStringUTFChars, which frees it with the
    // matching delete[].
    char* copy = new char[bytes.size() + 1];
    std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
    return copy;
}

void JNICALL releaseStringUTFChars(JNIEnv*, jstring text, const char* chars) {
    Serialised serialised;
    ++current->jniCalls;
    current->releasedStrings.emplace_back(chars);
    current->releasedStringRefs.push_back(text);
    delete[] chars;
}

jint JNICALL getJavaVM(JNIEnv*, JavaVM** vm) {
    Serialised serialised;
    ++current->jniCalls;
    if (current->getJavaVMResult != JNI_OK) return current->getJavaVMResult;
    *vm = &current->vm;
    return JNI_OK;
}

jint JNICALL getEnv(JavaVM*, void** env, jint version) {
    Serialised serialised;
    current->getEnvVersions.push_back(version);
    // environments decides which versions are supported; one that is not there yields null and
    // JNI_EVERSION, and has been recorded all the same.
    auto found = current->environments.find(version);
    if (found == current->environments.end()) {
        *env = nullptr;
        return JNI_EVERSION;
    }
    *env = found->second;
    return JNI_OK;
}

jint JNICALL getDefaultJavaVMInitArgs(void*) {
    Serialised serialised;
    ++current->defaultArgsCalls;
    return JNI_OK;
}

typedef jint(JNICALL* OutputHook)(FILE*, const char*, va_list);
typedef void(JNICALL* AbortHook)();

void print(OutputHook hook, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    hook(stdout, format, arguments);
    va_end(arguments);
}

jint JNICALL createJavaVM(JavaVM** vm, void** env, void* raw) {
    Serialised serialised;
    ++current->createCalls;
    auto* arguments = static_cast<JavaVMInitArgs*>(raw);
    current->version = arguments->version;
    current->ignoreUnrecognized = arguments->ignoreUnrecognized;
    OutputHook output = nullptr;
    AbortHook abortHook = nullptr;
    for (jint i = 0; i < arguments->nOptions; ++i) {
        const JavaVMOption& option = arguments->options[i];
        current->options.emplace_back(option.optionString);
        current->extraInfos.push_back(option.extraInfo);
        if (std::strcmp(option.optionString, "vfprintf") == 0) output = reinterpret_cast<OutputHook>(option.extraInfo);
        if (std::strcmp(option.optionString, "abort") == 0) abortHook = reinterpret_cast<AbortHook>(option.extraInfo);
    }
    // Runs after all options are read, so the hook's place among them does not matter. The output
    // comes even when creation is going to fail, and "%s" keeps percent signs in it from being
    // read as a format.
    if (output != nullptr)
        for (const std::string& text : current->createOutput) print(output, "%s", text.c_str());
    if (current->abortWhileCreating && abortHook != nullptr) abortHook();
    if (current->createResult != JNI_OK) return current->createResult;
    current->vmExists = true;
    *vm = &current->vm;
    *env = &current->env;
    return JNI_OK;
}

jint JNICALL getCreatedJavaVMs(JavaVM** vms, jsize, jsize* count) {
    Serialised serialised;
    ++current->getCreatedCalls;
    if (current->getCreatedResult != JNI_OK) return current->getCreatedResult;
    *count = current->vmExists ? 1 : 0;
    if (current->vmExists) vms[0] = &current->vm;
    return JNI_OK;
}

}  // namespace

std::map<std::string, void*> FakeJvm::exports(const std::string& without) {
    std::map<std::string, void*> all = {
        {"JNI_GetDefaultJavaVMInitArgs", reinterpret_cast<void*>(&getDefaultJavaVMInitArgs)},
        {"JNI_CreateJavaVM", reinterpret_cast<void*>(&createJavaVM)},
        {"JNI_GetCreatedJavaVMs", reinterpret_cast<void*>(&getCreatedJavaVMs)},
    };
    // Leaves one function out, to act as a library that does not export it; a name not in the map
    // removes nothing.
    all.erase(without);
    return all;
}

jobject FakeJvm::make(FakeObject object) {
    Serialised serialised;
    // The pointer in the vector keeps the object's address, and so the reference, fixed while more
    // are added.
    objects.push_back(std::make_unique<FakeObject>(std::move(object)));
    jobject ref = reinterpret_cast<jobject>(objects.back().get());
    live.insert(ref);
    return ref;
}

// Undoes the cast in make. It does not ask whether the reference is still live, so a deleted one
// resolves until the next reset.
FakeObject* FakeJvm::resolve(jobject ref) { return ref == nullptr ? nullptr : reinterpret_cast<FakeObject*>(ref); }

jstring FakeJvm::newString(const std::string& text) {
    Serialised serialised;
    FakeObject object{FakeObject::Kind::String, {}, {}};
    // Each byte becomes one unit, so text is read as Latin-1, not UTF-8. Without the cast to
    // unsigned char, 0xE9 would become 0xFFE9 where char is signed.
    for (char c : text) object.characters += static_cast<char16_t>(static_cast<unsigned char>(c));
    return static_cast<jstring>(make(std::move(object)));
}

const std::u16string* FakeJvm::charactersOf(jobject ref) {
    FakeObject* object = resolve(ref);
    return object == nullptr ? nullptr : &object->characters;
}

FakeJvm& FakeJvm::instance() {
    if (current == nullptr) reset();
    return *current;
}

void FakeJvm::reset() {
    static FakeJvm* previous = nullptr;
    // The old fake goes first, with its objects and method ids; no thread may be inside a table
    // function, as no lock is taken here.
    delete previous;
    current = previous = new FakeJvm();
    std::memset(&invokeTable, 0, sizeof invokeTable);
    invokeTable.AttachCurrentThread = attachCurrentThread;
    invokeTable.DetachCurrentThread = detachCurrentThread;
    invokeTable.GetEnv = getEnv;
    std::memset(&nativeTable, 0, sizeof nativeTable);
    nativeTable.ExceptionClear = exceptionClear;
    nativeTable.ExceptionOccurred = exceptionOccurred;
    nativeTable.ExceptionCheck = exceptionCheck;
    nativeTable.FindClass = findClass;
    nativeTable.GetStaticMethodID = getStaticMethodID;
    nativeTable.CallStaticVoidMethod = callStaticVoidMethod;
    nativeTable.CallStaticVoidMethodV = callStaticVoidMethodV;
    nativeTable.CallStaticBooleanMethodV = callStaticBooleanMethodV;
    nativeTable.NewString = jniNewString;
    nativeTable.DeleteLocalRef = deleteLocalRef;
    nativeTable.RegisterNatives = registerNatives;
    nativeTable.GetStringUTFChars = getStringUTFChars;
    nativeTable.ReleaseStringUTFChars = releaseStringUTFChars;
    nativeTable.GetJavaVM = getJavaVM;
    // A class with an empty set can be found, but looking up a method in it fails.
    current->classes = {
        {"orvane/plugin/JavaRunTime",
         {"initEnvironment (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", "showJavaConsole (Z)V",
          "isJavaConsoleVisible ()Z"}},
        {"orvane/plugin/WVexilUtil", {}},
        {"com/orvane/deploy/util/LinkMouseListener", {}},
        {"com/orvane/deploy/ui/UIFactory", {"showAboutJavaDialog ()V"}},
        {"java/lang/System", {"load (Ljava/lang/String;)V"}},
    };
    current->vm.functions = &invokeTable;
    current->env.functions = &nativeTable;
}

}  // namespace lmx::testing
