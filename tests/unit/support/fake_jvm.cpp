#include "support/fake_jvm.h"

#include <cstring>

namespace lmx::testing {

namespace {

FakeJvm* current = nullptr;
JNIInvokeInterface_ invokeTable;
JNINativeInterface_ nativeTable;

jint JNICALL attachCurrentThread(JavaVM*, void** env, void*) {
    ++current->attachCalls;
    if (current->attachResult != JNI_OK) {
        *env = nullptr;
        return current->attachResult;
    }
    *env = &current->env;
    return JNI_OK;
}

jint JNICALL detachCurrentThread(JavaVM*) {
    ++current->detachCalls;
    return JNI_OK;
}

void JNICALL exceptionClear(JNIEnv*) { ++current->exceptionClears; }

jint JNICALL getDefaultJavaVMInitArgs(void*) {
    ++current->defaultArgsCalls;
    return JNI_OK;
}

jint JNICALL createJavaVM(JavaVM** vm, void** env, void* raw) {
    ++current->createCalls;
    auto* arguments = static_cast<JavaVMInitArgs*>(raw);
    current->version = arguments->version;
    current->ignoreUnrecognized = arguments->ignoreUnrecognized;
    for (jint i = 0; i < arguments->nOptions; ++i) {
        current->options.emplace_back(arguments->options[i].optionString);
        current->extraInfos.push_back(arguments->options[i].extraInfo);
    }
    if (current->createResult != JNI_OK) return current->createResult;
    current->vmExists = true;
    *vm = &current->vm;
    *env = &current->env;
    return JNI_OK;
}

jint JNICALL getCreatedJavaVMs(JavaVM** vms, jsize, jsize* count) {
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
    all.erase(without);
    return all;
}

FakeJvm& FakeJvm::instance() {
    if (current == nullptr) reset();
    return *current;
}

void FakeJvm::reset() {
    static FakeJvm* previous = nullptr;
    delete previous;
    current = previous = new FakeJvm();
    std::memset(&invokeTable, 0, sizeof invokeTable);
    invokeTable.AttachCurrentThread = attachCurrentThread;
    invokeTable.DetachCurrentThread = detachCurrentThread;
    std::memset(&nativeTable, 0, sizeof nativeTable);
    nativeTable.ExceptionClear = exceptionClear;
    current->vm.functions = &invokeTable;
    current->env.functions = &nativeTable;
}

}  // namespace lmx::testing
