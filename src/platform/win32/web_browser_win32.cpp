// COM and the browser's automation object. Windows only.
#include <windows.h>

#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>

#include "platform/com_runtime.h"
#include "platform/text_encoding.h"
#include "platform/web_browser.h"

namespace lmx::platform {

namespace {

// {0002DF01-0000-0000-C000-000000000046}: the Internet Explorer application class.
const CLSID kInternetExplorerClass = {0x0002DF01, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
const IID kIWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
const IID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// One reference of a COM interface, released when the owner goes.
template <typename Interface>
class ComReference {
public:
    ComReference() = default;
    ~ComReference() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    void** out() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// A VARIANT cleared (and its string freed) when the owner goes.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    ~ScopedVariant() { VariantClear(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &value_; }

private:
    VARIANT value_;
};

}  // namespace

HRESULT comInitialize() { return CoInitialize(nullptr); }

void comUninitialize() { CoUninitialize(); }

bool openInBrowser(const char* address) {
    if (address == nullptr) return false;
    ComReference<IWebBrowser2> browser;
    {
        ComReference<::IUnknown> object;
        if (FAILED(CoCreateInstance(kInternetExplorerClass, nullptr, CLSCTX_ALL, kIUnknown, object.out()))) return false;
        // A local server's object must be running before it answers for its interfaces.
        if (FAILED(OleRun(object.get())) || FAILED(object->QueryInterface(kIWebBrowser2, browser.out())) ||
            browser.get() == nullptr)
            return false;
    }
    ScopedVariant url;
    std::u16string wide = fromSystemCodePage(address);
    if (address[0] != '\0' && wide.empty()) return false;
    BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.c_str()), static_cast<UINT>(wide.size()));
    if (text == nullptr) return false;
    url.get()->vt = VT_BSTR;
    url.get()->bstrVal = text;

    // The four optional arguments (flags, target frame, post data, headers) are left out.
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    if (FAILED(browser->Navigate2(url.get(), &missing, &missing, &missing, &missing))) return false;
    browser->put_Visible(VARIANT_TRUE);
    return true;
}

}  // namespace lmx::platform
