// The recording browser: an in-process COM server whose objects stand for the browser's
// automation object and write down what is done to them (see recording_browser.h). Written
// against the C form of the interfaces, whose vtables name every slot with its signature: a
// slot that the launcher has no business calling is still filled with a function of the
// slot's own signature, since the callee pops the arguments of a __stdcall call, and it names
// itself in the record.
#define CINTERFACE
#include <windows.h>

#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstddef>
#include <cstring>

#include "recording_browser.h"

using lmx::wine::BrowserFault;
using lmx::wine::BrowserRecord;

namespace {

// One record for the whole process: each browser object and factory writes into it, and
// recordingBrowserRead copies it out. The counters are changed with interlocked operations, while
// the call list and the navigation fields are written plainly.
BrowserRecord gRecord;
BrowserFault gFault = BrowserFault::kNone;
// Kept apart from gRecord, so recordingBrowserReset leaves it alone: a lock taken before a reset
// still has to be undone by its own unlock.
LONG gServerLocks = 0;

// Appends the name and a newline, keeping the text terminated. "Run" on an empty list needs 5
// bytes: three letters, the newline and the terminator. A name that does not fit is dropped whole,
// so the list never ends in half a name.
void recordCall(const char* name) {
    const size_t used = std::strlen(gRecord.calls);
    const size_t length = std::strlen(name);
    if (used + length + 2 > sizeof gRecord.calls) return;
    std::memcpy(gRecord.calls + used, name, length);
    gRecord.calls[used + length] = '\n';
    gRecord.calls[used + length + 1] = '\0';
}

// --- the browser object -----------------------------------------------------------------

struct Browser {
    IWebBrowser2 browser;  // first: the object's IUnknown
    // A second vtable pointer inside the same object. Callers holding this interface pass its
    // address, not the object's, so fromRunnable has to step back by the offset.
    IRunnableObject runnable;
    LONG references;
    // Copied from gFault at creation, so a later reset does not change how an existing object
    // behaves.
    BrowserFault fault;
};

// The plain cast holds only while the browser interface is the first member, at offset 0.
Browser* fromBrowser(IWebBrowser2* self) { return reinterpret_cast<Browser*>(self); }
Browser* fromRunnable(IRunnableObject* self) {
    return reinterpret_cast<Browser*>(reinterpret_cast<char*>(self) - offsetof(Browser, runnable));
}

// Both interfaces share the object's one count. gRecord.addRefs is the total over all browser
// objects, and includes the reference that a successful queryInterface hands out.
ULONG addReference(Browser* object) {
    InterlockedIncrement(&gRecord.addRefs);
    return static_cast<ULONG>(InterlockedIncrement(&object->references));
}

ULONG releaseReference(Browser* object) {
    InterlockedIncrement(&gRecord.releases);
    // The result is kept in a local because the object may be gone by the time it is returned.
    const LONG left = InterlockedDecrement(&object->references);
    if (left == 0) {
        delete object;
        InterlockedDecrement(&gRecord.objectsAlive);
    }
    return static_cast<ULONG>(left);
}

// IUnknown is answered with the browser pointer whichever interface was asked, as COM identity
// requires: two IUnknown pointers to one object must compare equal.
HRESULT queryInterface(Browser* object, REFIID iid, void** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    const bool browserInterface = IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWebBrowser) ||
                                  IsEqualIID(iid, IID_IWebBrowserApp) || IsEqualIID(iid, IID_IWebBrowser2);
    // With kNoWebBrowser2 the object still answers IUnknown but refuses the four browser
    // interfaces, IDispatch among them. A refused interface leaves the result null and the count
    // untouched.
    if (IsEqualIID(iid, IID_IUnknown) || (browserInterface && object->fault != BrowserFault::kNoWebBrowser2)) {
        *result = &object->browser;
    } else if (IsEqualIID(iid, IID_IRunnableObject) && object->fault == BrowserFault::kRunFails) {
        *result = &object->runnable;
    } else {
        return E_NOINTERFACE;
    }
    addReference(object);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE browserQueryInterface(IWebBrowser2* self, REFIID iid, void** result) {
    return queryInterface(fromBrowser(self), iid, result);
}
ULONG STDMETHODCALLTYPE browserAddRef(IWebBrowser2* self) { return addReference(fromBrowser(self)); }
ULONG STDMETHODCALLTYPE browserRelease(IWebBrowser2* self) { return releaseReference(fromBrowser(self)); }

// Everything is recorded before the fault is looked at, so a navigation that is made to fail
// leaves the same record as one that succeeds. A second call overwrites these fields; only the
// call list grows.
HRESULT STDMETHODCALLTYPE browserNavigate2(IWebBrowser2* self, VARIANT* url, VARIANT* flags, VARIANT* targetFrame,
                                           VARIANT* postData, VARIANT* headers) {
    recordCall("Navigate2");
    gRecord.navigatingThread = GetCurrentThreadId();
    // A null pointer is recorded as VT_ILLEGAL, which keeps it apart from a VARIANT that was
    // passed but is empty (VT_EMPTY, 0).
    gRecord.urlType = url == nullptr ? static_cast<VARTYPE>(VT_ILLEGAL) : url->vt;
    gRecord.urlLength = 0;
    gRecord.url[0] = L'\0';
    if (url != nullptr && url->vt == VT_BSTR && url->bstrVal != nullptr) {
        // The full length is kept even when the copy below is cut short: with room for 8
        // characters, a URL of 20 would record length 20 and its first 7 characters.
        gRecord.urlLength = SysStringLen(url->bstrVal);
        const UINT copied = gRecord.urlLength < lmx::wine::kRecordedUrlLength - 1 ? gRecord.urlLength
                                                                                 : lmx::wine::kRecordedUrlLength - 1;
        std::memcpy(gRecord.url, url->bstrVal, copied * sizeof(wchar_t));
        gRecord.url[copied] = L'\0';
    }
    VARIANT* const optional[lmx::wine::kRecordedArguments] = {flags, targetFrame, postData, headers};
    for (int i = 0; i < lmx::wine::kRecordedArguments; ++i) {
        gRecord.optional[i].type = optional[i] == nullptr ? static_cast<VARTYPE>(VT_ILLEGAL) : optional[i]->vt;
        // scode shares its storage with the other VARIANT values and means something only for
        // VT_ERROR, the type that marks an omitted optional argument. For other types 0 is
        // recorded.
        gRecord.optional[i].scode = optional[i] != nullptr && optional[i]->vt == VT_ERROR ? optional[i]->scode : 0;
    }
    return fromBrowser(self)->fault == BrowserFault::kNavigateFails ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE browserPutVisible(IWebBrowser2* self, VARIANT_BOOL value) {
    recordCall("put_Visible");
    // Stored as passed: VARIANT_TRUE is -1, not 1.
    gRecord.visible = value;
    return S_OK;
}

// The slots of IWebBrowser2 that the launcher does not use. Each is named in the record when
// called; its argument types come from the slot it fills.
#define LMX_UNUSED_BROWSER_SLOTS(slot)                                                                        \
    slot(GetTypeInfoCount) slot(GetTypeInfo) slot(GetIDsOfNames) slot(Invoke) slot(GoBack) slot(GoForward)    \
    slot(GoHome) slot(GoSearch) slot(Navigate) slot(Refresh) slot(Refresh2) slot(Stop) slot(get_Application)  \
    slot(get_Parent) slot(get_Container) slot(get_Document) slot(get_TopLevelContainer) slot(get_Type)        \
    slot(get_Left) slot(put_Left) slot(get_Top) slot(put_Top) slot(get_Width) slot(put_Width)                 \
    slot(get_Height) slot(put_Height) slot(get_LocationName) slot(get_LocationURL) slot(get_Busy) slot(Quit)  \
    slot(ClientToWindow) slot(PutProperty) slot(GetProperty) slot(get_Name) slot(get_HWND) slot(get_FullName) \
    slot(get_Path) slot(get_Visible) slot(get_StatusBar) slot(put_StatusBar) slot(get_StatusText)            \
    slot(put_StatusText) slot(get_ToolBar) slot(put_ToolBar) slot(get_MenuBar) slot(put_MenuBar)            \
    slot(get_FullScreen) slot(put_FullScreen) slot(QueryStatusWB) slot(ExecWB) slot(ShowBrowserBar)          \
    slot(get_ReadyState) slot(get_Offline) slot(put_Offline) slot(get_Silent) slot(put_Silent)               \
    slot(get_RegisterAsBrowser) slot(put_RegisterAsBrowser) slot(get_RegisterAsDropTarget)                   \
    slot(put_RegisterAsDropTarget) slot(get_TheaterMode) slot(put_TheaterMode) slot(get_AddressBar)          \
    slot(put_AddressBar) slot(get_Resizable) slot(put_Resizable)

// Turns the slot list into a sum: three names would give 0 +1 +1 +1, that is 3.
#define LMX_COUNT_SLOT(name) +1
// QueryInterface, AddRef, Release, Navigate2 and put_Visible, and the unused ones: every slot.
static_assert(5 + (0 LMX_UNUSED_BROWSER_SLOTS(LMX_COUNT_SLOT)) == sizeof(IWebBrowser2Vtbl) / sizeof(void*),
              "every slot of IWebBrowser2 is filled");

// Finds a slot's name from its offset in the vtable, by one comparison for each name in the list.
// The results are string literals, so the pointer stays valid.
const char* slotName(size_t offset) {
#define LMX_SLOT_NAME(name) \
    if (offset == offsetof(IWebBrowser2Vtbl, name)) return "unexpected " #name;
    LMX_UNUSED_BROWSER_SLOTS(LMX_SLOT_NAME)
#undef LMX_SLOT_NAME
    return "unexpected slot";
}

// Offset is given by the caller, while Arguments are deduced from the vtable member the function
// is assigned to. The offset also makes slots of equal signature, such as GoBack and GoForward,
// separate functions that record their own names.
template <size_t Offset, typename... Arguments>
HRESULT STDMETHODCALLTYPE unusedSlot(IWebBrowser2* self, Arguments... arguments) {
    recordCall(slotName(Offset));
    return E_NOTIMPL;
}

IWebBrowser2Vtbl makeBrowserTable() {
    // Starts uninitialised: a slot left out here would hold a garbage pointer, which is what the
    // slot count asserted above guards against.
    IWebBrowser2Vtbl table;
    table.QueryInterface = browserQueryInterface;
    table.AddRef = browserAddRef;
    table.Release = browserRelease;
    table.Navigate2 = browserNavigate2;
    table.put_Visible = browserPutVisible;
#define LMX_FILL_SLOT(name) table.name = unusedSlot<offsetof(IWebBrowser2Vtbl, name)>;
    LMX_UNUSED_BROWSER_SLOTS(LMX_FILL_SLOT)
#undef LMX_FILL_SLOT
    return table;
}

// Objects point at this table instead of holding a copy, so it has to outlive them all.
const IWebBrowser2Vtbl kBrowserTable = makeBrowserTable();

// IRunnableObject, answered only when running is to fail.
HRESULT STDMETHODCALLTYPE runnableQueryInterface(IRunnableObject* self, REFIID iid, void** result) {
    // Goes through the shared queryInterface, so the browser interfaces can be reached from here
    // too, with the same answers.
    return queryInterface(fromRunnable(self), iid, result);
}
ULONG STDMETHODCALLTYPE runnableAddRef(IRunnableObject* self) { return addReference(fromRunnable(self)); }
ULONG STDMETHODCALLTYPE runnableRelease(IRunnableObject* self) { return releaseReference(fromRunnable(self)); }
HRESULT STDMETHODCALLTYPE runnableGetRunningClass(IRunnableObject* self, CLSID* clsid) {
    recordCall("GetRunningClass");
    return E_NOTIMPL;
}
// The failure that kRunFails stands for. The call is recorded first, so a test can tell that
// running was tried.
HRESULT STDMETHODCALLTYPE runnableRun(IRunnableObject* self, IBindCtx* context) {
    recordCall("Run");
    return E_FAIL;
}
BOOL STDMETHODCALLTYPE runnableIsRunning(IRunnableObject* self) {
    recordCall("IsRunning");
    return FALSE;
}
HRESULT STDMETHODCALLTYPE runnableLockRunning(IRunnableObject* self, BOOL lock, BOOL lastUnlockCloses) {
    recordCall("LockRunning");
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE runnableSetContainedObject(IRunnableObject* self, BOOL contained) {
    recordCall("SetContainedObject");
    return E_NOTIMPL;
}

IRunnableObjectVtbl makeRunnableTable() {
    IRunnableObjectVtbl table;
    table.QueryInterface = runnableQueryInterface;
    table.AddRef = runnableAddRef;
    table.Release = runnableRelease;
    table.GetRunningClass = runnableGetRunningClass;
    table.Run = runnableRun;
    table.IsRunning = runnableIsRunning;
    table.LockRunning = runnableLockRunning;
    table.SetContainedObject = runnableSetContainedObject;
    return table;
}

const IRunnableObjectVtbl kRunnableTable = makeRunnableTable();

// --- the class object -------------------------------------------------------------------

struct Factory {
    // Has to stay first: the factory's methods cast the interface pointer straight to Factory.
    IClassFactory factory;
    LONG references;
};

HRESULT STDMETHODCALLTYPE factoryQueryInterface(IClassFactory* self, REFIID iid, void** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    self->lpVtbl->AddRef(self);
    *result = self;
    return S_OK;
}

ULONG STDMETHODCALLTYPE factoryAddRef(IClassFactory* self) {
    return static_cast<ULONG>(InterlockedIncrement(&reinterpret_cast<Factory*>(self)->references));
}

// Factory references stay out of gRecord.addRefs and gRecord.releases, which cover browser objects
// alone; a factory shows only in factoriesMade and factoriesAlive.
ULONG STDMETHODCALLTYPE factoryRelease(IClassFactory* self) {
    Factory* factory = reinterpret_cast<Factory*>(self);
    const LONG left = InterlockedDecrement(&factory->references);
    if (left == 0) {
        delete factory;
        InterlockedDecrement(&gRecord.factoriesAlive);
    }
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE factoryCreateInstance(IClassFactory* self, IUnknown* outer, REFIID iid, void** result) {
    // Counts refused requests too, whereas objectsMade counts only the objects really built.
    InterlockedIncrement(&gRecord.createRequests);
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (gFault == BrowserFault::kCreateFails) return E_OUTOFMEMORY;
    // The new object's members are uninitialised, so each one is set before queryInterface reads
    // the fault and the count.
    Browser* object = new Browser;
    object->browser.lpVtbl = const_cast<IWebBrowser2Vtbl*>(&kBrowserTable);
    object->runnable.lpVtbl = const_cast<IRunnableObjectVtbl*>(&kRunnableTable);
    object->references = 1;
    object->fault = gFault;
    InterlockedIncrement(&gRecord.objectsMade);
    InterlockedIncrement(&gRecord.objectsAlive);
    // The creator's own reference is not one the caller balances, so it stays out of the count.
    const HRESULT answer = queryInterface(object, iid, result);
    // When the interface was given, the count goes 1, 2, 1 and the caller holds the last
    // reference. When it was refused, it goes from 1 to 0 and the object is deleted here:
    // objectsMade has grown, objectsAlive is back where it was.
    object->references -= 1;
    if (object->references == 0) {
        delete object;
        InterlockedDecrement(&gRecord.objectsAlive);
    }
    return answer;
}

HRESULT STDMETHODCALLTYPE factoryLockServer(IClassFactory* self, BOOL lock) {
    if (lock)
        InterlockedIncrement(&gServerLocks);
    else
        InterlockedDecrement(&gServerLocks);
    return S_OK;
}

// Filled by position, so the order must be that of the vtable: the three IUnknown methods, then
// CreateInstance and LockServer.
const IClassFactoryVtbl kFactoryTable = {factoryQueryInterface, factoryAddRef, factoryRelease, factoryCreateInstance,
                                        factoryLockServer};

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_InternetExplorer)) return CLASS_E_CLASSNOTAVAILABLE;
    Factory* factory = new Factory;
    factory->factory.lpVtbl = const_cast<IClassFactoryVtbl*>(&kFactoryTable);
    // This function's own reference, given back by factoryRelease below. If the interface is
    // answered, the count goes 1, 2, 1 and the caller keeps the factory; if it is refused, the
    // release takes it to 0 and deletes it.
    factory->references = 1;
    InterlockedIncrement(&gRecord.factoriesMade);
    InterlockedIncrement(&gRecord.factoriesAlive);
    const HRESULT answer = factoryQueryInterface(&factory->factory, iid, result);
    factoryRelease(&factory->factory);
    return answer;
}

// Agrees to unloading only when no browser object, factory or server lock is left, since the
// vtables and methods they use live in this module.
HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return gRecord.objectsAlive == 0 && gRecord.factoriesAlive == 0 && gServerLocks == 0 ? S_OK : S_FALSE;
}

// Clears the live counts as well, so call it once earlier objects and factories are released: one
// still alive would later take its count to -1, and DllCanUnloadNow would answer S_FALSE. The
// fault applies to objects created from now on.
void recordingBrowserReset(int fault) {
    gRecord = BrowserRecord();
    gFault = static_cast<BrowserFault>(fault);
}

// Copies the record as it stands, without a lock, so read it once the calls being checked have
// returned. The pointer must not be null.
void recordingBrowserRead(BrowserRecord* record) { *record = gRecord; }

}  // extern "C"
