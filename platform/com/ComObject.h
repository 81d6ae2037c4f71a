// ComObject: the base of every COM object class of ours. It owns the reference count,
// answers QueryInterface for the listed interfaces and their bases, answers IDispatch from
// the dispatch table of the first dual interface, and keeps its module's object count
// (DllCanUnloadNow) while it lives.
//
//   class TFoo : public ComObject<TFoo, IFoo, IBar> {
//    public:
//     HRESULT Add(LONG a, LONG b, LONG* sum) override;
//   };
//   ComPtr<IFoo> foo = MakeComObject<TFoo>(constructor arguments...);
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

// The calling module's count of live objects and server locks. Each shared library that
// links this layer has its own count.
__attribute__((visibility("hidden"))) void ComModuleLock() noexcept;
__attribute__((visibility("hidden"))) void ComModuleUnlock() noexcept;
__attribute__((visibility("hidden"))) LONG ComModuleLockCount() noexcept;

namespace com_detail {

template <class... I>
struct FirstDual {
  using type = void;
};
template <class I, class... Rest>
struct FirstDual<I, Rest...> {
  using type =
      std::conditional_t<std::is_base_of_v<IDispatch, I>, I, typename FirstDual<Rest...>::type>;
};

template <class First, class... Rest>
struct FirstOf {
  using type = First;
};

// Reference counting and QueryInterface over the listed interfaces.
template <class Derived, class... Interfaces>
class ComObjectCore : public Interfaces... {
 public:
  ComObjectCore() noexcept { ComModuleLock(); }
  ComObjectCore(const ComObjectCore&) = delete;
  ComObjectCore& operator=(const ComObjectCore&) = delete;
  virtual ~ComObjectCore() { ComModuleUnlock(); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    using Primary = typename FirstOf<Interfaces...>::type;
    void* found = nullptr;
    if (iid == IID_IUnknown)
      found = static_cast<IUnknown*>(static_cast<Primary*>(this));
    else
      ((found = found ? found
                      : (InterfaceChainHas<Interfaces>(iid) ? static_cast<Interfaces*>(this)
                                                            : nullptr)),
       ...);
    if (!found) return E_NOINTERFACE;
    AddRef();
    *object = found;
    return S_OK;
  }
  ULONG AddRef() override { return ++FRefCount; }
  ULONG Release() override {
    const ULONG count = --FRefCount;
    if (count == 0) delete this;
    return count;
  }

  // The object's IUnknown, for handing itself out.
  IUnknown* Identity() noexcept {
    return static_cast<IUnknown*>(static_cast<typename FirstOf<Interfaces...>::type*>(this));
  }

 private:
  std::atomic<ULONG> FRefCount{0};
};

// IDispatch from the dispatch table of the Primary interface.
template <class Core, class Primary>
class DispatchCore : public Core {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return DispGetIDsOfNames(DispTableOf<Primary>(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return DispInvoke(static_cast<IDispatch*>(static_cast<Primary*>(this)), DispTableOf<Primary>(),
                      id, flags, params, result, excepInfo, argErr);
  }
};

template <class Derived, class... Interfaces>
struct ComObjectBase {
  using Core = ComObjectCore<Derived, Interfaces...>;
  using Dual = typename FirstDual<Interfaces...>::type;
  using type = std::conditional_t<
      std::is_void_v<Dual>, Core,
      DispatchCore<Core, std::conditional_t<std::is_void_v<Dual>, IDispatch, Dual>>>;
};

}  // namespace com_detail

template <class Derived, class... Interfaces>
using ComObject = typename com_detail::ComObjectBase<Derived, Interfaces...>::type;

// A new object of class T holding its first reference.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}
