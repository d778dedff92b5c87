// Owners of JNI local references, and the exceptions that the Java calls made through them
// raise. A wrapper deletes its reference when it goes, on every way out of the native frame
// that made it; it is used on the thread whose JNIEnv it holds, and never copied.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jni/plugin_exception.h"

namespace lmx {

// DeleteLocalRef of a reference that is not null.
void deleteLocalRef(JNIEnv* env, jobject ref);

class SmartJavaRefException : public PluginException {
public:
    enum Code : int32_t {
        kNullJavaReference = 0,
        kNullJniEnv = 1,
        kNullGlobalReference = 2,
        kNullLocalReference = 3,
    };
    explicit SmartJavaRefException(int32_t code) : code(code) {}
    void getMessage(char* buffer, size_t size) const override;

    int32_t code;
};

class SmartJClassRefException : public PluginException {
public:
    enum Code : int32_t {
        kInvalidMethod = 0,
        kInvalidField = 1,
        kClassNotFound = 2,
    };
    explicit SmartJClassRefException(int32_t code) : code(code) {}
    void getMessage(char* buffer, size_t size) const override;

    int32_t code;
};

// The common part of the wrappers: the reference (possibly null) and the JNIEnv of the thread
// that made it. A null JNIEnv raises SmartJavaRefException before any JNI call is made.
template <typename Ref>
class SmartJavaRef {
public:
    SmartJavaRef(JNIEnv* env, Ref ref) : ref(ref), env(checkedEnv(env)) {}
    explicit SmartJavaRef(JNIEnv* env) : SmartJavaRef(env, nullptr) {}
    virtual ~SmartJavaRef() {
        if (env != nullptr) deleteLocalRef(env, ref);
    }
    SmartJavaRef(const SmartJavaRef&) = delete;
    SmartJavaRef& operator=(const SmartJavaRef&) = delete;

    Ref get() const { return ref; }

protected:
    Ref ref;
    JNIEnv* env;

private:
    static JNIEnv* checkedEnv(JNIEnv* env) {
        if (env == nullptr) throw SmartJavaRefException(SmartJavaRefException::kNullJniEnv);
        return env;
    }
};

class SmartJClassRef : public SmartJavaRef<jclass> {
public:
    SmartJClassRef(JNIEnv* env, jclass ref) : SmartJavaRef(env, ref) {}
    // FindClass of a class name in JNI form ("java/lang/Throwable"). A class that is not found
    // raises SmartJClassRefException; the Java exception that FindClass leaves stays pending.
    SmartJClassRef(JNIEnv* env, const char* className);

    // GetStaticMethodID; a method that is not found raises SmartJClassRefException.
    jmethodID getStaticMethod(const char* name, const char* signature);
    void callStaticVoid(jmethodID method, ...);
    jboolean callStaticBoolean(jmethodID method, ...);
};

class SmartJStringRef : public SmartJavaRef<jstring> {
public:
    SmartJStringRef(JNIEnv* env, jstring ref) : SmartJavaRef(env, ref) {}
    // NewString of the text up to its NUL; the wrapper owns the result, null or not.
    SmartJStringRef(JNIEnv* env, const jchar* text);
};

}  // namespace lmx
