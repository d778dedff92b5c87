#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "module/com_object.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "support/platform_fixture.h"
#include "vmhost/java_vm_manager.h"

namespace lmx::testing {
namespace {

constexpr GUID kUnknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// The reference count, read the way COM allows: one more reference, then one less.
ULONG referencesOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class ClassObjectTest : public PlatformTest {
protected:
    IClassFactory* factory() {
        IClassFactory* classObject = nullptr;
        EXPECT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&classObject)), S_OK);
        return classObject;
    }

    IJavaVMManager* createManager(IClassFactory* classObject) {
        IJavaVMManager* manager = nullptr;
        EXPECT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&manager)), S_OK);
        return manager;
    }
};

TEST_F(ClassObjectTest, GetClassObjectRefusesNullOutAndUnknownClasses) {
    EXPECT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(kUnknownClass, kIID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // Nothing was created by the refusals.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(module::activeVMManager(), nullptr);
}

TEST_F(ClassObjectTest, ClassObjectAnswersItsTwoInterfacesOnly) {
    IUnknown* asUnknown = nullptr;
    ASSERT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IUnknown, reinterpret_cast<void**>(&asUnknown)), S_OK);
    IClassFactory* asFactory = factory();
    EXPECT_EQ(static_cast<IUnknown*>(asFactory), asUnknown);

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(asFactory->QueryInterface(kIID_IJavaVMManager, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(asFactory->QueryInterface(kIID_IUnknown, nullptr), E_POINTER);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IJavaVMManager, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // The table's cached reference plus ours.
    EXPECT_EQ(referencesOf(asFactory), 3u);
    asUnknown->Release();
    asFactory->Release();
    // The class object never locks the module.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObjectTest, OneInstanceWhoseOutsideReferencesLockTheModule) {
    IClassFactory* classObject = factory();
    IJavaVMManager* first = createManager(classObject);
    IJavaVMManager* second = createManager(classObject);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<CJavaVMManager*>(first), module::activeVMManager());
    EXPECT_EQ(referencesOf(first), 3u);
    EXPECT_EQ(module::lockCount(), 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(first->QueryInterface(kIID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(first));
    unknown->Release();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(first->QueryInterface(kIID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(module::lockCount(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Still alive, held by its class object.
    EXPECT_NE(module::activeVMManager(), nullptr);
    classObject->Release();
}

TEST_F(ClassObjectTest, CreateInstanceRefusesNullOutAndAggregation) {
    IClassFactory* classObject = factory();
    EXPECT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaVMManager, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(classObject->CreateInstance(classObject, kIID_IJavaVMManager, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module::activeVMManager(), nullptr);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(classObject->CreateInstance(nullptr, kIID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    classObject->Release();
}

TEST_F(ClassObjectTest, LockServerHoldsTheModuleUntilUnlocked) {
    IClassFactory* classObject = factory();
    EXPECT_EQ(classObject->LockServer(1), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(classObject->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    classObject->Release();
}

TEST_F(ClassObjectTest, RegistrationTouchesNothing) {
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_TRUE(fake::registry(platform::Hive::LocalMachine).empty());
    EXPECT_TRUE(fake::registry(platform::Hive::CurrentUser).empty());
}

// Every round starts from a module without class objects, so that the threads race for the
// first class object and the first instance, then for the references of both, and at last
// give their references back together.
TEST_F(ClassObjectTest, ManyThreadsGetOneClassObjectAndOneInstance) {
    constexpr int kThreads = 32;
    constexpr int kRounds = 10;
    constexpr int kChurn = 20;  // AddRef and Release pairs of each thread on the shared instance
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        IClassFactory* classObjects[kThreads] = {};
        IJavaVMManager* instances[kThreads] = {};
        std::atomic<int> ready{0};
        std::atomic<int> holding{0};
        std::atomic<bool> releaseNow{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                DllGetClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&classObjects[i]));
                if (classObjects[i] != nullptr)
                    classObjects[i]->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&instances[i]));
                for (int n = 0; instances[i] != nullptr && n < kChurn; ++n) {
                    instances[i]->AddRef();
                    instances[i]->Release();
                }
                ++holding;
                while (!releaseNow.load()) std::this_thread::yield();
                if (instances[i] != nullptr) instances[i]->Release();
                if (classObjects[i] != nullptr) classObjects[i]->Release();
            });
        }
        while (holding.load() < kThreads) std::this_thread::yield();

        // One class object and one instance, each handed out once per thread. (No assertion
        // may leave before the threads are joined.)
        const bool gotBoth = classObjects[0] != nullptr && instances[0] != nullptr;
        EXPECT_TRUE(gotBoth);
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(classObjects[i], classObjects[0]) << "thread " << i;
            EXPECT_EQ(instances[i], instances[0]) << "thread " << i;
        }
        if (gotBoth) {
            EXPECT_EQ(static_cast<CJavaVMManager*>(instances[0]), module::activeVMManager());
            // The table's reference and the class object's come on top of the threads' own.
            EXPECT_EQ(referencesOf(classObjects[0]), static_cast<ULONG>(kThreads + 1));
            EXPECT_EQ(referencesOf(instances[0]), static_cast<ULONG>(kThreads + 1));
            EXPECT_EQ(module::lockCount(), 1) << "outside references lock the module once";
        }
        releaseNow.store(true);
        for (std::thread& thread : threads) thread.join();
        if (!gotBoth) return;

        IClassFactory* classObject = classObjects[0];
        IJavaVMManager* manager = instances[0];
        EXPECT_EQ(referencesOf(classObject), 1u);
        EXPECT_EQ(referencesOf(manager), 1u);
        EXPECT_EQ(module::lockCount(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
        EXPECT_EQ(static_cast<CJavaVMManager*>(manager), module::activeVMManager());
        // The next round finds a module as a new load would.
        module::processDetach();
        EXPECT_EQ(module::activeVMManager(), nullptr);
    }
}

// Detach stops the manager and releases it once more only for a holder that never let go;
// however many holders there were, the manager goes exactly when the last one does.
TEST_F(ClassObjectTest, DetachReleasesTheManagerWithoutReleasingItTwice) {
    for (int outsideHolders : {0, 1, 2}) {
        SCOPED_TRACE(outsideHolders);
        IClassFactory* classObject = factory();
        IJavaVMManager* manager = createManager(classObject);
        classObject->Release();
        for (int i = 1; i < outsideHolders; ++i) manager->AddRef();
        if (outsideHolders == 0) manager->Release();

        module::processDetach();
        if (outsideHolders < 2) {
            EXPECT_EQ(module::activeVMManager(), nullptr);
        } else {
            // One holder is left: the manager lives until it lets go.
            EXPECT_EQ(module::activeVMManager(), static_cast<CJavaVMManager*>(manager));
            EXPECT_EQ(manager->Release(), 0u);
            EXPECT_EQ(module::activeVMManager(), nullptr);
        }
        EXPECT_EQ(module::lockCount(), 0);
    }
}

TEST_F(ClassObjectTest, DetachWithoutManagerOnlyEndsTheModule) {
    IClassFactory* classObject = factory();
    classObject->Release();
    module::processDetach();
    // A new class object is made on the next request.
    IClassFactory* again = factory();
    EXPECT_EQ(referencesOf(again), 2u);
    again->Release();
}

}  // namespace
}  // namespace lmx::testing
