/*
 * Checks how VmLibrary finds, takes and gives back a Java VM library, against a fake platform
 * whose modules count their loads and frees. Tests put library files under a runtime home, call
 * locate or load, then compare the path, handle, counters and exception text. The fake VM behind
 * jvm() shows whether a call got through an export. Installs must come before locate or load, and
 * changes made to a module after load test what VmLibrary kept from it.
 */
#include "vmhost/vm_library.h"

#include <gtest/gtest.h>

#include <string>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

std::string cannotBeLoadedFrom(const std::string& path) {
    return "The Java Runtime Environment cannot be loaded from <" + path + ">";
}

// The message a JavaVMException carries.
std::string messageOf(const PluginException& failure) {
    char text[1024];
    failure.getMessage(text, sizeof text);
    return text;
}

class VmLibraryTest : public PlatformTest {
protected:
    // The base set-up runs first, then home is set and registered as the Java home. A repeated
    // call renews home but leaves messages and library as they were.
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
    }

    std::string home;
    MessageTexts messages;
    VmLibrary library;
};

TEST_F(VmLibraryTest, LocatesTheClientLibraryFirstAndNamesTheServerPathWhenThereIsNone) {
    struct Case {
        const char* name;
        bool client;
        bool server;
        const char* found;  // null: none, the message names the server path
    };
    const Case kCases[] = {
        {"both", true, true, "client"},
        {"client only", true, false, "client"},
        {"server only", false, true, "server"},
        {"neither", false, false, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh platform: "server only" expects the server path although the two
        // rows before it installed a client library, which would be found first if it were still
        // there.
        SetUp();
        if (c.client) installVmLibrary(home, "client");
        if (c.server) installVmLibrary(home, "server");
        // The old text shows that locate writes the buffer itself, also when it throws.
        char path[kVmLibraryPathSize] = "stale";
        if (c.found != nullptr) {
            VmLibrary::locate(home.c_str(), messages, path);
            EXPECT_EQ(path, vmLibraryPath(home, c.found));
            continue;
        }
        try {
            VmLibrary::locate(home.c_str(), messages, path);
            // Unlike FAIL, this does not return from the test, so later rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const PluginException& failure) {
            EXPECT_EQ(messageOf(failure), cannotBeLoadedFrom(vmLibraryPath(home, "server")));
            EXPECT_EQ(path, vmLibraryPath(home, "server"));
        }
    }
}

// An empty runtime home names no folder: a library at the root is never taken for it.
TEST_F(VmLibraryTest, EmptyHomeFindsNothingEvenWithLibrariesAtTheRoot) {
    installVmLibrary("", "client");
    installVmLibrary("", "server");
    char path[kVmLibraryPathSize];
    EXPECT_THROW(VmLibrary::locate("", messages, path), JavaVMException);
    EXPECT_EQ(path, vmLibraryPath("", "server"));
    EXPECT_EQ(fake::loadAttempts(), 0);
}

TEST_F(VmLibraryTest, LoadPinsTheLibraryAndReleaseGivesItsReferenceBackOnce) {
    fake::Module& module = installVmLibrary(home, "server");
    library.load(home.c_str(), messages);
    EXPECT_EQ(library.handle(), &module);
    EXPECT_FALSE(library.joined());
    EXPECT_TRUE(module.pinned);
    EXPECT_EQ(module.loadCount, 1);
    library.release();
    // The second release must do nothing: freesEver stays 1 and loadCount stops at 0.
    library.release();
    EXPECT_EQ(module.freesEver, 1);
    EXPECT_EQ(module.loadCount, 0);
}

TEST_F(VmLibraryTest, LibraryLoadedAlreadyIsJoinedWithoutALoadOfItsOwn) {
    fake::Module& module = installVmLibrary(home, "server");
    fake::preload(module.path);
    library.load(home.c_str(), messages);
    EXPECT_TRUE(library.joined());
    EXPECT_EQ(library.handle(), &module);
    EXPECT_EQ(module.loadsEver, 0);
    library.release();
    EXPECT_EQ(module.freesEver, 0);
    // The VM is queried after release on purpose: a joined library's exports must still answer
    // then.
    jvm().vmExists = true;
    JavaVM* running = nullptr;
    jsize count = 0;
    EXPECT_EQ(library.getCreatedJavaVMs(&running, 1, &count), JNI_OK);
    EXPECT_EQ(running, &jvm().vm);
}

TEST_F(VmLibraryTest, LibraryThatDoesNotLoadIsNoneAndNamesItsPath) {
    installVmLibrary(home, "client").loadError = 193;
    try {
        library.load(home.c_str(), messages);
        FAIL() << "no exception";
    } catch (const PluginException& failure) {
        EXPECT_EQ(messageOf(failure), cannotBeLoadedFrom(vmLibraryPath(home, "client")));
    }
    EXPECT_EQ(library.handle(), nullptr);
    // With no library taken the answer is -1, so the null arguments reach no VM.
    EXPECT_EQ(library.createJavaVM(nullptr, nullptr, nullptr), -1);
}

// The exports are looked up when the library is taken: what the library answers later to a
// lookup changes nothing, and a missing one answers -1 without a call.
TEST_F(VmLibraryTest, ExportsAreLookedUpOnceWhenLoaded) {
    fake::Module& module = installVmLibrary(home, "server", "JNI_GetDefaultJavaVMInitArgs");
    library.load(home.c_str(), messages);
    // Emptied after load, so createJavaVM below succeeds only through the address already kept.
    module.exports.clear();
    JavaVMInitArgs arguments{};
    EXPECT_EQ(library.getDefaultJavaVMInitArgs(&arguments), -1);
    EXPECT_EQ(jvm().defaultArgsCalls, 0);
    // Set by hand, as the failed call above reached no VM that could fill it in.
    arguments.version = JNI_VERSION_1_2;
    JavaVM* created = nullptr;
    void* env = nullptr;
    EXPECT_EQ(library.createJavaVM(&created, &env, &arguments), JNI_OK);
    EXPECT_EQ(jvm().createCalls, 1);
    EXPECT_EQ(created, &jvm().vm);
}

}  // namespace
}  // namespace lmx::testing
