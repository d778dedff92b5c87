/*
 * Drives ComponentLoader against the in-memory registry and module table: the JavaHome value names
 * a folder, the library is expected in its bin folder, and the class object from its
 * DllGetClassObject makes the component. The library side is played by fakeGetClassObject and one
 * global factory, whose counters and settings the fixture puts back before each test because they
 * outlive it. A test plants the registry value and the library first, then creates, and at last
 * looks at the returned code, the out pointer and the load counts.
 */
#include "module/component_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

constexpr CLSID kConsoleClass = {0x8263BCA4, 0x1C8F, 0x11D4, {0x99, 0x15, 0x00, 0x50, 0x04, 0xD3, 0xB3, 0xDB}};
constexpr IID kConsoleInterface = {0x554B02A0, 0x1C8E, 0x11D4, {0x99, 0x15, 0x00, 0x50, 0x04, 0xD3, 0xB3, 0xDB}};

// A class object of the runtime's copy of the library: one instance, handed out by
// CreateInstance for the console interface only.
struct FakeFactory : IClassFactory {
    // Refuses whatever it is asked, so a creation that succeeds cannot have gone through
    // QueryInterface on this object.
    HRESULT LMX_STDCALL QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG LMX_STDCALL AddRef() override { return ++references; }
    // Reaching zero deletes nothing, since the factory is a global. One release too many would
    // wrap the unsigned count to its largest value, so a check for 0 catches that as well as a
    // missing release.
    ULONG LMX_STDCALL Release() override { return --references; }
    HRESULT LMX_STDCALL CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        ++creates;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (!sameGuid(iid, kConsoleInterface)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = &instance;
        return S_OK;
    }
    HRESULT LMX_STDCALL LockServer(int) override { return S_OK; }

    ULONG references = 0;
    int creates = 0;
    // Stands for the created component: the tests compare its address and do not read its value.
    int instance = 0;
};

FakeFactory factory;
// A failing code here makes the export refuse before it touches the factory, so no reference is
// left behind.
HRESULT classObjectResult = S_OK;
std::vector<GUID> askedClasses;

// Plays the library's export. The class is noted before anything is decided, so refused requests
// show up in askedClasses too.
HRESULT LMX_STDCALL fakeGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    askedClasses.push_back(clsid);
    if (FAILED(classObjectResult)) {
        *out = nullptr;
        return classObjectResult;
    }
    if (!sameGuid(iid, kIID_IClassFactory)) return E_NOINTERFACE;
    // This reference belongs to the caller, as COM requires, and the count returns to 0 when the
    // loader gives it back.
    factory.AddRef();
    *out = static_cast<IClassFactory*>(&factory);
    return S_OK;
}

class ComponentLoaderTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        factory.references = 0;
        factory.creates = 0;
        classObjectResult = S_OK;
        askedClasses.clear();
        home = defaultPluginHome();
        setJavaHome(home);
    }

    // Built from the same home that SetUp puts in the registry, so a module installed here lies
    // where the loader looks.
    std::string libraryPath() const { return path({home, "bin", platform::kLibraryFileName}); }
    fake::Module& installLibrary() {
        return fake::addModule(libraryPath(), {{"DllGetClassObject", reinterpret_cast<void*>(&fakeGetClassObject)}});
    }
    HRESULT create(void** out) {
        return ComponentLoader::createFromRuntime(platform::kLibraryFileName, kConsoleClass, kConsoleInterface, out);
    }

    std::string home;
};

TEST_F(ComponentLoaderTest, TwoCreationsGiveTheOneInstanceAndRaiseTheLoadCountTwice) {
    fake::Module& library = installLibrary();
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(create(&first), S_OK);
    EXPECT_EQ(create(&second), S_OK);
    EXPECT_EQ(first, &factory.instance);
    EXPECT_EQ(second, first);
    EXPECT_EQ(library.loadCount, 2) << "the library is never freed";
    EXPECT_EQ(factory.references, 0u) << "the class object is released each time";
    // Two entries for two creations: the class object is asked for anew each time and not kept
    // between calls.
    ASSERT_EQ(askedClasses.size(), 2u);
    EXPECT_TRUE(sameGuid(askedClasses[0], kConsoleClass));
}

TEST_F(ComponentLoaderTest, NullOutIsRefusedBeforeTheRegistryIsTouched) {
    // A baseline, so that registry opens made during the setup do not count against the call.
    const int opens = fake::registryOpenCount();
    EXPECT_EQ(create(nullptr), E_POINTER);
    EXPECT_EQ(fake::registryOpenCount(), opens);
}

// Each row breaks one link of the chain from the registry value to the class object and leaves the
// others whole, so the expected code tells which link failed.
TEST_F(ComponentLoaderTest, FailuresLeaveOutNullWithTheirCode) {
    struct Case {
        const char* name;
        platform::RegistryValue javaHome;  // type 0: no value
        bool library;
        bool exportsClassObject;
        HRESULT classObject;
        HRESULT expected;
    };
    // 250 characters: it fits the value's buffer, but not with the library's place below it.
    const std::string longHome = path({defaultPluginHome(), std::string(249 - defaultPluginHome().size(), 'h')});
    // The string row lacks a closing zero, and the multi-string row has one where two are needed;
    // both give the same 13 as a missing value. Later links have codes of their own: 206 for the
    // path's length, 126 for the library.
    const Case kCases[] = {
        {"no JavaHome", {}, true, true, S_OK, 13},
        {"JavaHome a dword", platform::RegistryValue::dword(1), true, true, S_OK, 13},
        {"JavaHome without its terminator", {platform::kRegSz, {'/', 'o', 'p', 't'}}, true, true, S_OK, 13},
        {"multi-string with one terminator", {platform::kRegMultiSz, {'/', 'x', 0}}, true, true, S_OK, 13},
        {"JavaHome too long for the path", platform::RegistryValue::string(longHome), true, true, S_OK, 206},
        {"library missing", platform::RegistryValue::string(defaultPluginHome()), false, true, S_OK, 126},
        {"no DllGetClassObject", platform::RegistryValue::string(defaultPluginHome()), true, false, S_OK,
         CLASS_E_CLASSNOTAVAILABLE},
        {"class not served", platform::RegistryValue::string(defaultPluginHome()), true, true,
         CLASS_E_CLASSNOTAVAILABLE, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // SetUp ran once for the whole table, so without this a row would still find the value and
        // the library of the row before it.
        fake::reset();
        classObjectResult = row.classObject;
        // The row without a value still creates the key. A missing key would fail earlier, with
        // the registry's own code.
        if (row.javaHome.type != 0)
            fake::registry(platform::Hive::LocalMachine).setValue(kProductKey, "JavaHome", row.javaHome);
        else
            fake::registry(platform::Hive::LocalMachine).createKey(kProductKey);
        if (row.library) {
            if (row.exportsClassObject)
                installLibrary();
            else
                fake::addModule(libraryPath());
        }
        // Starts as a non-null pointer, so the null found afterwards must have been written by the
        // call.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(create(&out), row.expected);
        EXPECT_EQ(out, nullptr);
    }
}

// The counterpart of the failing row with one terminator: the same type of value serves once two
// zeros end it.
TEST_F(ComponentLoaderTest, MultiStringHomeWithBothTerminatorsServes) {
    std::vector<uint8_t> data(home.begin(), home.end());
    data.push_back(0);
    data.push_back(0);
    fake::registry(platform::Hive::LocalMachine).setValue(kProductKey, "JavaHome", {platform::kRegMultiSz, data});
    fake::Module& library = installLibrary();
    platform::ModuleHandle module = nullptr;
    // Unlike create, this call answers with a plain code where 0 is success, and hands back the
    // module itself.
    EXPECT_EQ(ComponentLoader::loadFromRuntime(platform::kLibraryFileName, module), 0u);
    EXPECT_EQ(module, &library);
}

// As good as no home, with the code of a missing value: the component would come from below
// the current drive's root or the host's current folder, where anyone may put a library.
TEST_F(ComponentLoaderTest, EmptyOrRelativeHomeLoadsNothing) {
    for (const std::string& planted : {std::string(), std::string("lumiox")}) {
        SCOPED_TRACE(planted);
        fake::reset();
        fake::registry(platform::Hive::LocalMachine)
            .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(planted));
        // The leading empty part gives the path its separator, so the library lies right below the
        // planted home. Were that home accepted, the load would succeed, so 13 can come only from
        // refusing the home.
        fake::addModule(planted + path({"", "bin", platform::kLibraryFileName}),
                        {{"DllGetClassObject", reinterpret_cast<void*>(&fakeGetClassObject)}});
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(create(&out), 13);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(fake::loadAttempts(), 0);
    }
}

// With the key itself gone the answer is 2, while a key without a usable JavaHome gives 13.
TEST_F(ComponentLoaderTest, MissingKeyGivesTheRegistrysCode) {
    fake::resetRegistry();
    platform::ModuleHandle module = reinterpret_cast<platform::ModuleHandle>(1);
    EXPECT_EQ(ComponentLoader::loadFromRuntime(platform::kLibraryFileName, module), 2u);
    EXPECT_EQ(module, nullptr);
    // The handle began as non-null and is cleared although no load was tried.
    EXPECT_EQ(fake::loadAttempts(), 0);
}

}  // namespace
}  // namespace lmx::testing
