// A stand-in for the browser's automation object, for the tests of the web page launcher under
// Wine: recording_browser.dll is an in-process COM server for the Internet Explorer application
// class that opens no window. Each object it makes answers IWebBrowser2 and writes down what is
// done to it. The test registers the DLL for the class, loads the same DLL itself (so that it
// stays loaded, with what it saw, after COM lets go of it) and reads the record through the
// functions below.
#pragma once

#include <windows.h>

namespace lmx::wine {

// What the next objects do wrong, for the paths on which the page is dropped.
enum class BrowserFault : int {
    kNone = 0,
    kCreateFails = 1,        // the class object's CreateInstance answers E_OUTOFMEMORY
    kRunFails = 2,           // the object answers IRunnableObject, and its Run answers E_FAIL
    kNoWebBrowser2 = 3,      // the object answers IUnknown only
    kNavigateFails = 4,      // Navigate2 answers E_FAIL
};

constexpr int kRecordedArguments = 4;
constexpr int kRecordedUrlLength = 4096;
constexpr int kRecordedCallsLength = 1024;

struct RecordedArgument {
    VARTYPE type = VT_EMPTY;
    SCODE scode = 0;
};

struct BrowserRecord {
    // Class objects and browser objects made, and those still alive (a reference not given back
    // keeps one alive); CreateInstance requests, failed ones included.
    LONG factoriesMade = 0;
    LONG factoriesAlive = 0;
    LONG objectsMade = 0;
    LONG objectsAlive = 0;
    LONG createRequests = 0;
    LONG addRefs = 0;   // on browser objects, QueryInterface's own included
    LONG releases = 0;  // on browser objects
    // The operations of IWebBrowser2 called (and those of IRunnableObject but QueryInterface,
    // AddRef and Release), in order, each followed by "\n"; "unexpected" ones are named too.
    char calls[kRecordedCallsLength] = {};
    // Navigate2's last address: its VARIANT type, and when a BSTR, the string's own length
    // (SysStringLen) and its characters (up to kRecordedUrlLength).
    VARTYPE urlType = VT_EMPTY;
    UINT urlLength = 0;
    wchar_t url[kRecordedUrlLength] = {};
    // Flags, target frame, post data and headers of the last Navigate2: null pointers show as
    // VT_ILLEGAL.
    RecordedArgument optional[kRecordedArguments];
    // The last put_Visible's value.
    VARIANT_BOOL visible = VARIANT_FALSE;
    // The thread that called the last Navigate2.
    DWORD navigatingThread = 0;
};

}  // namespace lmx::wine

extern "C" {
// Forgets everything seen and sets what the objects made from now on do wrong.
typedef void (*RecordingBrowserResetFunction)(int fault);
// Copies the record into the caller's.
typedef void (*RecordingBrowserReadFunction)(lmx::wine::BrowserRecord* record);
}
