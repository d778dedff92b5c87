/* lmxcore: the interfaces a host of the library uses.
 *
 * A host loads the library (LMXCORE_LIBRARY_NAME, in the plug-in home's bin folder), looks up
 * DllGetClassObject, asks it for the class object of CLSID_JavaVMManager as an IClassFactory,
 * creates the VM manager with IID_IJavaVMManager and calls StartVM. The library holds one VM
 * manager and one console component per load; DllCanUnloadNow answers S_OK once the host has
 * released every reference it took.
 *
 * From C++ the interfaces are abstract classes in namespace lmx, so that they never meet the
 * system's own IUnknown and IClassFactory of <objbase.h>; their slots are those of COM, so a
 * pointer of either kind is the same object. From C they are structs with a vtable pointer, as
 * COM headers declare them; on Windows C code takes IUnknown, IClassFactory and their
 * identifiers from <objbase.h>, which this header includes there.
 *
 * The header needs nothing else of the library, nor <jni.h>: AttachThread returns the JNIEnv of
 * <jni.h> under the structure name that header gives it. */
#ifndef LMXCORE_LMXCORE_H
#define LMXCORE_LMXCORE_H

#include <stdint.h>

#include "lmxcore/com_base.h"

#if defined(_WIN32)
#define LMXCORE_LIBRARY_NAME "lmxcore.dll"
#else
#define LMXCORE_LIBRARY_NAME "liblmxcore.so"
#endif

/* The identifiers, spelled once for both languages. */
#define LMXCORE_IID_IUNKNOWN_INIT {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
#define LMXCORE_IID_ICLASSFACTORY_INIT {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
/* {4AA9D0D0-CD09-11D2-BA21-00105A1F1DAB} */
#define LMXCORE_CLSID_JAVAVMMANAGER_INIT {0x4AA9D0D0, 0xCD09, 0x11D2, {0xBA, 0x21, 0x00, 0x10, 0x5A, 0x1F, 0x1D, 0xAB}}
/* {0AB437C0-CD07-11D2-BA21-00105A1F1DAB} */
#define LMXCORE_IID_IJAVAVMMANAGER_INIT {0x0AB437C0, 0xCD07, 0x11D2, {0xBA, 0x21, 0x00, 0x10, 0x5A, 0x1F, 0x1D, 0xAB}}
/* {8263BCA4-1C8F-11D4-9915-005004D3B3DB} */
#define LMXCORE_CLSID_JAVACONSOLE_INIT {0x8263BCA4, 0x1C8F, 0x11D4, {0x99, 0x15, 0x00, 0x50, 0x04, 0xD3, 0xB3, 0xDB}}
/* {554B02A0-1C8E-11D4-9915-005004D3B3DB} */
#define LMXCORE_IID_IJAVACONSOLE_INIT {0x554B02A0, 0x1C8E, 0x11D4, {0x99, 0x15, 0x00, 0x50, 0x04, 0xD3, 0xB3, 0xDB}}

/* The exports, as a host finds them with dlsym or GetProcAddress. DllGetClassObject answers
 * E_POINTER for a null out, CLASS_E_CLASSNOTAVAILABLE for a class the library does not serve,
 * E_NOINTERFACE for an interface its class object does not offer, E_OUTOFMEMORY when it cannot
 * be made. DllCanUnloadNow answers S_OK when nothing holds the library, else S_FALSE.
 * DllRegisterServer and DllUnregisterServer do nothing and answer S_OK. */
typedef HRESULT(LMXCORE_STDCALL* LmxDllGetClassObjectProc)(LMXCORE_REFGUID clsid, LMXCORE_REFGUID iid, void** out);
typedef HRESULT(LMXCORE_STDCALL* LmxDllCanUnloadNowProc)(void);
typedef HRESULT(LMXCORE_STDCALL* LmxDllRegisterServerProc)(void);
typedef HRESULT(LMXCORE_STDCALL* LmxDllUnregisterServerProc)(void);

#ifdef __cplusplus

struct JNIEnv_;

namespace lmx {

/* The COM base interface. No virtual destructor: it would take a slot. */
struct IUnknown {
    virtual HRESULT LMXCORE_STDCALL QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t LMXCORE_STDCALL AddRef() = 0;
    virtual uint32_t LMXCORE_STDCALL Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT LMXCORE_STDCALL CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LMXCORE_STDCALL LockServer(int lock) = 0;

protected:
    ~IClassFactory() = default;
};

/* The VM manager: twelve slots, the COM base operations first. */
struct IJavaVMManager : IUnknown {
    /* S_OK when the VM runs, E_FAIL otherwise (the library has told the user why). */
    virtual HRESULT LMXCORE_STDCALL StartVM() = 0;
    virtual HRESULT LMXCORE_STDCALL StopVM() = 0;
    /* The calling thread's JNIEnv, attaching it to the VM; null before a successful start. */
    virtual JNIEnv_* LMXCORE_STDCALL AttachThread() = 0;
    virtual HRESULT LMXCORE_STDCALL DetachThread() = 0;
    /* S_OK once the VM has started, E_FAIL before. */
    virtual HRESULT LMXCORE_STDCALL IsVMRunning() = 0;
    virtual HRESULT LMXCORE_STDCALL ReservedStatus() = 0;
    virtual HRESULT LMXCORE_STDCALL ReservedText(char* text) = 0;
    virtual HRESULT LMXCORE_STDCALL ReservedTwoArgs(int32_t first, int32_t second) = 0;
    virtual HRESULT LMXCORE_STDCALL ReservedOneArg(int32_t value) = 0;

protected:
    ~IJavaVMManager() = default;
};

/* The console component: eight slots, the COM base operations first. */
struct IJavaConsole : IUnknown {
    /* Starts the tray thread and shows the icon. E_FAIL for a null manager or one whose VM
     * does not run. */
    virtual HRESULT LMXCORE_STDCALL Initialize(IJavaVMManager* manager) = 0;
    /* Removes the icon, ends the tray window and forgets the manager. S_OK, always. */
    virtual HRESULT LMXCORE_STDCALL Terminate() = 0;
    /* Shows (nonzero) or hides the Java console through Java. E_FAIL when that cannot be done. */
    virtual HRESULT LMXCORE_STDCALL ShowConsole(int32_t show) = 0;
    /* S_OK when the Java console is visible, S_FALSE when not, E_FAIL when Java cannot say. */
    virtual HRESULT LMXCORE_STDCALL IsConsoleVisible() = 0;
    /* The product web site's address, cut to capacity - 1 characters and terminated. */
    virtual HRESULT LMXCORE_STDCALL GetWebSiteAddress(char* buffer, int32_t capacity) = 0;

protected:
    ~IJavaConsole() = default;
};

constexpr GUID kIID_IUnknown = LMXCORE_IID_IUNKNOWN_INIT;
constexpr GUID kIID_IClassFactory = LMXCORE_IID_ICLASSFACTORY_INIT;
constexpr GUID kCLSID_JavaVMManager = LMXCORE_CLSID_JAVAVMMANAGER_INIT;
constexpr GUID kIID_IJavaVMManager = LMXCORE_IID_IJAVAVMMANAGER_INIT;
constexpr GUID kCLSID_JavaConsole = LMXCORE_CLSID_JAVACONSOLE_INIT;
constexpr GUID kIID_IJavaConsole = LMXCORE_IID_IJAVACONSOLE_INIT;

}  // namespace lmx

#else /* C */

#if defined(_WIN32)
#include <objbase.h>
#else
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
    HRESULT(LMXCORE_STDCALL* QueryInterface)(IUnknown* self, const IID* iid, void** out);
    uint32_t(LMXCORE_STDCALL* AddRef)(IUnknown* self);
    uint32_t(LMXCORE_STDCALL* Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
    HRESULT(LMXCORE_STDCALL* QueryInterface)(IClassFactory* self, const IID* iid, void** out);
    uint32_t(LMXCORE_STDCALL* AddRef)(IClassFactory* self);
    uint32_t(LMXCORE_STDCALL* Release)(IClassFactory* self);
    HRESULT(LMXCORE_STDCALL* CreateInstance)(IClassFactory* self, IUnknown* outer, const IID* iid, void** out);
    HRESULT(LMXCORE_STDCALL* LockServer)(IClassFactory* self, int lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

static const IID IID_IUnknown = LMXCORE_IID_IUNKNOWN_INIT;
static const IID IID_IClassFactory = LMXCORE_IID_ICLASSFACTORY_INIT;
#endif

/* <jni.h> declares JNIEnv in C as a pointer to this structure. */
struct JNINativeInterface_;

typedef struct IJavaVMManager IJavaVMManager;
typedef struct IJavaVMManagerVtbl {
    HRESULT(LMXCORE_STDCALL* QueryInterface)(IJavaVMManager* self, const IID* iid, void** out);
    uint32_t(LMXCORE_STDCALL* AddRef)(IJavaVMManager* self);
    uint32_t(LMXCORE_STDCALL* Release)(IJavaVMManager* self);
    HRESULT(LMXCORE_STDCALL* StartVM)(IJavaVMManager* self);
    HRESULT(LMXCORE_STDCALL* StopVM)(IJavaVMManager* self);
    const struct JNINativeInterface_** (LMXCORE_STDCALL* AttachThread)(IJavaVMManager* self);
    HRESULT(LMXCORE_STDCALL* DetachThread)(IJavaVMManager* self);
    HRESULT(LMXCORE_STDCALL* IsVMRunning)(IJavaVMManager* self);
    HRESULT(LMXCORE_STDCALL* ReservedStatus)(IJavaVMManager* self);
    HRESULT(LMXCORE_STDCALL* ReservedText)(IJavaVMManager* self, char* text);
    HRESULT(LMXCORE_STDCALL* ReservedTwoArgs)(IJavaVMManager* self, int32_t first, int32_t second);
    HRESULT(LMXCORE_STDCALL* ReservedOneArg)(IJavaVMManager* self, int32_t value);
} IJavaVMManagerVtbl;
struct IJavaVMManager {
    const IJavaVMManagerVtbl* lpVtbl;
};

typedef struct IJavaConsole IJavaConsole;
typedef struct IJavaConsoleVtbl {
    HRESULT(LMXCORE_STDCALL* QueryInterface)(IJavaConsole* self, const IID* iid, void** out);
    uint32_t(LMXCORE_STDCALL* AddRef)(IJavaConsole* self);
    uint32_t(LMXCORE_STDCALL* Release)(IJavaConsole* self);
    HRESULT(LMXCORE_STDCALL* Initialize)(IJavaConsole* self, IJavaVMManager* manager);
    HRESULT(LMXCORE_STDCALL* Terminate)(IJavaConsole* self);
    HRESULT(LMXCORE_STDCALL* ShowConsole)(IJavaConsole* self, int32_t show);
    HRESULT(LMXCORE_STDCALL* IsConsoleVisible)(IJavaConsole* self);
    HRESULT(LMXCORE_STDCALL* GetWebSiteAddress)(IJavaConsole* self, char* buffer, int32_t capacity);
} IJavaConsoleVtbl;
struct IJavaConsole {
    const IJavaConsoleVtbl* lpVtbl;
};

static const CLSID CLSID_JavaVMManager = LMXCORE_CLSID_JAVAVMMANAGER_INIT;
static const IID IID_IJavaVMManager = LMXCORE_IID_IJAVAVMMANAGER_INIT;
static const CLSID CLSID_JavaConsole = LMXCORE_CLSID_JAVACONSOLE_INIT;
static const IID IID_IJavaConsole = LMXCORE_IID_IJAVACONSOLE_INIT;

#endif /* __cplusplus */

#endif /* LMXCORE_LMXCORE_H */
