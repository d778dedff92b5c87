#include "vmhost/java_vm_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "module/exports.h"
#include "module/module_state.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

class ManagerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
        installRecorder(home, &recorder);
        fake::setEnv("DEPLOY_PERF_ENABLED", "true");
        IClassFactory* classObject = nullptr;
        ASSERT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&classObject)), S_OK);
        ASSERT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&manager)), S_OK);
        classObject->Release();
    }
    void TearDown() override {
        if (manager != nullptr) manager->Release();
        PlatformTest::TearDown();
    }

    std::string home;
    RecordingRecorder recorder;
    IJavaVMManager* manager = nullptr;
};

TEST_F(ManagerTest, NewManagerHasNoVm) {
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    EXPECT_EQ(manager->AttachThread(), nullptr);
    EXPECT_EQ(manager->DetachThread(), S_OK);
    EXPECT_EQ(jvm().attachCalls + jvm().detachCalls, 0);
}

TEST_F(ManagerTest, ReservedSlotsAnswerTheirFixedResults) {
    char text[] = "unchanged";
    EXPECT_EQ(manager->ReservedStatus(), E_FAIL);
    EXPECT_EQ(manager->ReservedText(text), S_OK);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(manager->ReservedTwoArgs(1, 2), E_NOTIMPL);
    EXPECT_EQ(manager->ReservedOneArg(3), E_NOTIMPL);
}

TEST_F(ManagerTest, SuccessfulStartRunsTheVmAndMarksEveryPhase) {
    installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    EXPECT_EQ(manager->AttachThread(), &jvm().env);
    EXPECT_EQ(manager->DetachThread(), S_OK);
    EXPECT_EQ(jvm().detachCalls, 1);
    const std::vector<std::string> expected = {
        "START - Native - JVM - Plug-in Java VM initialization phase",
        "START - Native - JVM - Plug-in Java VM startup",
        "START - Native - JVM - adding Java home and current directory to PATH",
        "END   - Native - JVM - adding Java home and current directory to PATH",
        "START - Native - JVM - load Java VM library (jvm.dll)",
        "END   - Native - JVM - load Java VM library (jvm.dll)",
        "START - Native - JVM - call JNI function JNI_CreateJavaVM",
        "END   - Native - JVM - call JNI function JNI_CreateJavaVM",
        "START - Native - JVM - register common JNI methods",
        "END   - Native - JVM - register common JNI methods",
        "END   - Native - JVM - Plug-in Java VM startup",
        "START - Native - JVM - invoke JavaRunTime.initEnvironment",
        "END   - Native - JVM - invoke JavaRunTime.initEnvironment",
        "END   - Native - JVM - Plug-in Java VM initialization phase",
    };
    EXPECT_EQ(recorder.marks, expected);
}

TEST_F(ManagerTest, FailedStartAnswersFailAndStillMarksTheOuterPhase) {
    EXPECT_EQ(manager->StartVM(), E_FAIL);
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    EXPECT_EQ(manager->AttachThread(), nullptr);
    ASSERT_GE(recorder.marks.size(), 2u);
    EXPECT_EQ(recorder.marks.front(), "START - Native - JVM - Plug-in Java VM initialization phase");
    EXPECT_EQ(recorder.marks.back(), "END   - Native - JVM - Plug-in Java VM initialization phase");
    EXPECT_EQ(fake::messageBoxes().size(), 1u);
}

TEST_F(ManagerTest, SecondStartChangesNothing) {
    installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    const size_t marks = recorder.marks.size();
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(jvm().createCalls, 1);
    // The outer phase is marked again, and the Java side is told where it lives again.
    EXPECT_EQ(recorder.marks.size(), marks + 4);
    EXPECT_EQ(recorder.marks[marks + 1], "START - Native - JVM - invoke JavaRunTime.initEnvironment");
}

TEST_F(ManagerTest, StopTwiceGivesTheLibraryUpOnce) {
    fake::Module& library = installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(library.freesEver, 1);
    // The library's own detach stops once more, and takes the reference a host never gave back.
    module::processDetach();
    manager = nullptr;
    EXPECT_EQ(library.freesEver, 1);
    EXPECT_EQ(module::activeVMManager(), nullptr);
}

TEST_F(ManagerTest, AttachWaitsWhileAnotherThreadHoldsTheLock) {
    installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    JNIEnv* fromThread = nullptr;
    std::thread other([&] { fromThread = manager->AttachThread(); });
    other.join();
    EXPECT_EQ(fromThread, &jvm().env);
}

}  // namespace
}  // namespace lmx::testing
