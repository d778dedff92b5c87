// A Java VM library made of plain functions, registered as a module of the in-memory platform:
// records what the launcher asks of it and fails where a test tells it to.
#pragma once

#include <jni.h>

#include <map>
#include <string>
#include <vector>

namespace lmx::testing {

struct FakeJvm {
    // Behaviour.
    jint createResult = JNI_OK;
    jint getCreatedResult = JNI_OK;
    jint attachResult = JNI_OK;
    bool vmExists = false;  // JNI_GetCreatedJavaVMs reports a VM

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

    JavaVM vm;
    JNIEnv env;

    // The library's exports; without the named one when given.
    std::map<std::string, void*> exports(const std::string& without = "");

    static FakeJvm& instance();
    static void reset();
};

}  // namespace lmx::testing
