// The two halves of every component of the library: the instance wrapper that carries the
// class's single instance and counts its references, and the class object that creates that
// instance once and hands it out on every request.
#pragma once

#include <atomic>
#include <new>

#include "com/iunknown.h"
#include "module/module_state.h"
#include "platform/exception_boundary.h"
#include "platform/sync.h"

namespace lmx {

// Wraps a component T, which derives first from its one interface (T::Interface, identified
// by T::kInterfaceId) and keeps a reference count field `refCount` right after it. The
// class object's own reference is the first one and leaves the module unlocked; every
// reference beyond it keeps the module locked.
template <class T>
class ComInstance final : public T {
public:
    explicit ComInstance(const ModuleContext& context) : T(context) {}

    HRESULT LMX_STDCALL QueryInterface(const IID& iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (sameGuid(iid, kIID_IUnknown) || sameGuid(iid, T::kInterfaceId)) {
            *out = static_cast<typename T::Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG LMX_STDCALL AddRef() override {
        platform::ScopedLock guard(instanceLock_);
        ULONG count = ++this->refCount;
        if (count == 2) module::lockModule();
        return count;
    }

    ULONG LMX_STDCALL Release() override {
        ULONG count;
        {
            platform::ScopedLock guard(instanceLock_);
            count = --this->refCount;
        }
        if (count == 0)
            delete this;
        else if (count == 1)
            module::unlockModule();
        return count;
    }

    // Gives up one reference only while someone besides the class object holds one, so
    // the class object's own reference is never taken from it. Answers whether it did.
    bool releaseSharedReference() {
        {
            platform::ScopedLock guard(instanceLock_);
            if (this->refCount < 2) return false;
        }
        Release();
        return true;
    }

private:
    platform::RecursiveLock instanceLock_;
};

// The class object of component T: answers IUnknown and IClassFactory, creates the one
// instance on the first CreateInstance and keeps one reference to it for its whole life.
template <class T>
class ClassObject final : public IClassFactory {
public:
    // Creates a class object and queries it for iid: the table's creation operation.
    static HRESULT create(const IID& iid, void** out) {
        auto* object = new (std::nothrow) ClassObject();
        if (object == nullptr) return E_OUTOFMEMORY;
        HRESULT result = object->QueryInterface(iid, out);
        if (FAILED(result)) delete object;
        return result;
    }

    HRESULT LMX_STDCALL QueryInterface(const IID& iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (sameGuid(iid, kIID_IUnknown) || sameGuid(iid, kIID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG LMX_STDCALL AddRef() override { return ++refCount_; }

    ULONG LMX_STDCALL Release() override {
        ULONG count = --refCount_;
        if (count == 0) delete this;
        return count;
    }

    HRESULT LMX_STDCALL CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // The component's constructor may allocate beyond the wrapper itself; a creation that
        // ran out of memory there answers as one whose wrapper could not be had, and the next
        // request tries again.
        return guardBoundary(E_OUTOFMEMORY, [&] {
            if (creationResult_ == S_OK && instance_.load() == nullptr) createInstanceOnce();
            HRESULT result = creationResult_.load();
            if (result != S_OK) return result;
            return instance_.load()->QueryInterface(iid, out);
        });
    }

    HRESULT LMX_STDCALL LockServer(int lock) override {
        if (lock != 0)
            module::lockModule();
        else
            module::unlockModule();
        return S_OK;
    }

private:
    ClassObject() = default;
    ~ClassObject() {
        if (IUnknown* instance = instance_.load()) instance->Release();
    }

    void createInstanceOnce() {
        platform::ScopedLock guard(creationLock_);
        if (creationResult_ != S_OK || instance_.load() != nullptr) return;
        auto* object = new (std::nothrow) ComInstance<T>(module::componentContext());
        if (object == nullptr) {
            creationResult_ = E_OUTOFMEMORY;
            return;
        }
        IUnknown* instance = nullptr;
        HRESULT result = object->QueryInterface(kIID_IUnknown, reinterpret_cast<void**>(&instance));
        if (FAILED(result)) {
            delete object;
            creationResult_.store(result);
            return;
        }
        instance_.store(instance);
    }

    std::atomic<ULONG> refCount_{0};
    platform::RecursiveLock creationLock_;
    std::atomic<HRESULT> creationResult_{S_OK};
    std::atomic<IUnknown*> instance_{nullptr};
};

}  // namespace lmx
