/*
 * Turns failed JNI lookups into C++ exceptions and ties the local references obtained to wrapper
 * objects. The constructors fetch a reference and pass it to the base, which deletes it on
 * destruction. A method ID from getStaticMethod then goes to the callStatic functions of the same
 * wrapper. The exceptions carry a numeric code, which becomes text when getMessage is called.
 */
#include "jni/smart_java_ref.h"

#include <cstdarg>

namespace lmx {

namespace {

// Indexed by SmartJavaRefException::Code, so the order must follow the enum: code 1, kNullJniEnv,
// gives the second text.
const char* const kSmartJavaRefTexts[] = {
    "SmartJavaRefException::Null Java Reference",
    "SmartJavaRefException::Null JNI Env pointer",
    "SmartJavaRefException::Null Global Reference returned",
    "SmartJavaRefException::Null Local Reference returned",
};

const char* const kSmartJClassRefTexts[] = {
    "SmartJClassRefException::Invalid Method",
    "SmartJClassRefException::Invalid Field",
    "SmartJClassRefException::Class Not Found",
};

template <size_t N>
const char* textOf(const char* const (&texts)[N], int32_t code) {
    // A code outside the table, such as -1 or 4 here, gives null, and getMessage then leaves the
    // caller's buffer untouched.
    return code >= 0 && static_cast<size_t>(code) < N ? texts[code] : nullptr;
}

// Runs while the base's arguments are evaluated, earlier than the base's own check, so no JNI
// function is reached through a null pointer.
JNIEnv* requireEnv(JNIEnv* env) {
    if (env == nullptr) throw SmartJavaRefException(SmartJavaRefException::kNullJniEnv);
    return env;
}

jsize lengthOf(const jchar* text) {
    jsize length = 0;
    if (text != nullptr)
        while (text[length] != 0) ++length;
    return length;
}

}  // namespace

void deleteLocalRef(JNIEnv* env, jobject ref) {
    if (env != nullptr && ref != nullptr) env->DeleteLocalRef(ref);
}

void SmartJavaRefException::getMessage(char* buffer, size_t size) const {
    if (const char* text = textOf(kSmartJavaRefTexts, code)) copyMessage(text, buffer, size);
}

void SmartJClassRefException::getMessage(char* buffer, size_t size) const {
    if (const char* text = textOf(kSmartJClassRefTexts, code)) copyMessage(text, buffer, size);
}

// The environment is checked before FindClass runs; a class that is not found leaves a
// wrapper holding null, whose destructor deletes nothing.
SmartJClassRef::SmartJClassRef(JNIEnv* env, const char* className)
    : SmartJavaRef(env, requireEnv(env)->FindClass(className)) {
    if (ref == nullptr) throw SmartJClassRefException(SmartJClassRefException::kClassNotFound);
}

jmethodID SmartJClassRef::getStaticMethod(const char* name, const char* signature) {
    jmethodID method = env->GetStaticMethodID(ref, name, signature);
    if (method == nullptr) throw SmartJClassRefException(SmartJClassRefException::kInvalidMethod);
    return method;
}

void SmartJClassRef::callStaticVoid(jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    // A Java exception raised by the method is still pending on return, for the caller to check.
    env->CallStaticVoidMethodV(ref, method, arguments);
    va_end(arguments);
}

jboolean SmartJClassRef::callStaticBoolean(jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    jboolean result = env->CallStaticBooleanMethodV(ref, method, arguments);
    va_end(arguments);
    return result;
}

SmartJStringRef::SmartJStringRef(JNIEnv* env, const jchar* text)
    : SmartJavaRef(env, requireEnv(env)->NewString(text, lengthOf(text))) {}

}  // namespace lmx
