// IUnknown, the interface identity of every COM interface, and ComPtr, the owning
// interface reference.
//
// An interface is a struct of pure virtual methods returning HRESULT, derived from IUnknown
// (or another interface), followed by one line naming its base and its IID:
//
//   struct IFoo : IUnknown {
//     virtual HRESULT Bar(LONG value) = 0;
//   };
//   COM_INTERFACE(IFoo, IUnknown, "{...}")
//
// COM_INTERFACE (in the interface's namespace) defines IID_IFoo and lets IidOf<IFoo>() and
// QueryInterface find it.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/com/Guid.h"
#include "platform/com/Hresult.h"

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects die through Release, never through an interface pointer
};

// The identity of an interface: its IID and its base interface (void for IUnknown), found
// by argument-dependent lookup on a tag, so interfaces may live in any namespace and a
// missing COM_INTERFACE fails to compile instead of inheriting the base's IID.
template <class I>
struct InterfaceTag {};

#define COM_INTERFACE(Interface, BaseInterface, iidText)          \
  inline constexpr IID IID_##Interface = MakeGuid(iidText);       \
  constexpr const IID& ComInterfaceIid(InterfaceTag<Interface>) { \
    static_assert(std::is_base_of_v<BaseInterface, Interface>);   \
    return IID_##Interface;                                       \
  }                                                               \
  constexpr BaseInterface* ComInterfaceBase(InterfaceTag<Interface>) { return nullptr; }

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
constexpr const IID& ComInterfaceIid(InterfaceTag<IUnknown>) { return IID_IUnknown; }
constexpr void* ComInterfaceBase(InterfaceTag<IUnknown>) { return nullptr; }

template <class I>
constexpr const GUID& IidOf() {
  return ComInterfaceIid(InterfaceTag<I>{});
}
template <class I>
using InterfaceBase = std::remove_pointer_t<decltype(ComInterfaceBase(InterfaceTag<I>{}))>;

// True when the IID is that of I or of one of its base interfaces.
template <class I>
bool InterfaceChainHas(REFIID iid) {
  if (iid == IidOf<I>()) return true;
  using Base = InterfaceBase<I>;
  if constexpr (std::is_void_v<Base>)
    return false;
  else
    return InterfaceChainHas<Base>(iid);
}

// Owning reference to a COM interface (or to an object class with AddRef/Release).
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference (AddRef) to p.
  ComPtr(T* p) noexcept : FPtr(p) { AddRefIt(); }
  ComPtr(const ComPtr& other) noexcept : FPtr(other.FPtr) { AddRefIt(); }
  ComPtr(ComPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) noexcept : FPtr(other.Get()) {
    AddRefIt();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& other) noexcept : FPtr(other.Detach()) {}
  ~ComPtr() { ReleaseIt(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }

  // For out parameters: releases what is held and gives the slot to fill.
  T** operator&() noexcept { return ReleaseAndGetAddressOf(); }
  T** ReleaseAndGetAddressOf() noexcept {
    Reset();
    return &FPtr;
  }
  T** GetAddressOf() noexcept { return &FPtr; }
  void** AsOut() noexcept { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  void Reset() noexcept {
    ReleaseIt();
    FPtr = nullptr;
  }
  // Adopts a reference the caller already owns (no AddRef).
  void Attach(T* p) noexcept {
    ReleaseIt();
    FPtr = p;
  }
  static ComPtr Adopt(T* p) noexcept {
    ComPtr r;
    r.FPtr = p;
    return r;
  }
  // Hands the reference to the caller (no Release).
  [[nodiscard]] T* Detach() noexcept { return std::exchange(FPtr, nullptr); }
  // Stores a new reference in *out (out parameters of interface methods).
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = FPtr;
    AddRefIt();
    return S_OK;
  }

  // QueryInterface for I; an empty result when the object does not have it.
  template <class I>
  ComPtr<I> As() const noexcept {
    ComPtr<I> result;
    if (FPtr) FPtr->QueryInterface(IidOf<I>(), result.AsOut());
    return result;
  }
  template <class I>
  HRESULT As(ComPtr<I>* result) const noexcept {
    if (!FPtr) return E_POINTER;
    return FPtr->QueryInterface(IidOf<I>(), result->AsOut());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

 private:
  void AddRefIt() const noexcept {
    if (FPtr) FPtr->AddRef();
  }
  void ReleaseIt() noexcept {
    if (FPtr) FPtr->Release();
  }

  T* FPtr = nullptr;
};

// Two interface pointers name the same object when their IUnknowns are equal.
bool IsSameObject(IUnknown* a, IUnknown* b);
