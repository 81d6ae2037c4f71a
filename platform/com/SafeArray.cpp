#include "platform/com/SafeArray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/Dispatch.h"

namespace {

// Element size of each type an array may hold; 0 for the others.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
}

USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

std::size_t ElementCount(const SAFEARRAY* a) {
  std::size_t n = 1;
  for (USHORT d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
  return n;
}

// The element count of the given bounds, false when the count or its bytes do not fit a size:
// a script may ask for any bounds, and a wrapped product would give a short block.
bool CountFits(const SAFEARRAYBOUND* bounds, UINT dims, ULONG elementSize, std::size_t& count) {
  count = 1;
  for (UINT d = 0; d < dims; ++d)
    if (__builtin_mul_overflow(count, bounds[d].cElements, &count)) return false;
  std::size_t bytes;
  return !__builtin_mul_overflow(count, elementSize, &bytes);
}

std::size_t HeaderSize(UINT dims) {
  return offsetof(SAFEARRAY, rgsabound) + sizeof(SAFEARRAYBOUND) * dims;
}

// Releases what elements [first, last) own and zeroes them.
void ClearElements(SAFEARRAY* a, std::size_t first, std::size_t last) {
  auto* base = static_cast<unsigned char*>(a->pvData);
  for (std::size_t i = first; i < last; ++i) {
    void* element = base + i * a->cbElements;
    switch (a->vt) {
      case VT_BSTR: SysFreeString(*static_cast<BSTR*>(element)); break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (auto* unknown = *static_cast<IUnknown**>(element)) unknown->Release();
        break;
      case VT_VARIANT: VariantClear(static_cast<VARIANT*>(element)); break;
      default: break;
    }
  }
  if (last > first) std::memset(base + first * a->cbElements, 0, (last - first) * a->cbElements);
}

// Copies one element into a zeroed slot, duplicating what it owns.
HRESULT CopyElement(VARTYPE vt, void* dest, const void* src, ULONG size) {
  switch (vt) {
    case VT_BSTR: {
      BSTR text = *static_cast<const BSTR*>(src);
      *static_cast<BSTR*>(dest) = text ? AllocBstr(BstrView(text)) : nullptr;
      return (text && !*static_cast<BSTR*>(dest)) ? E_OUTOFMEMORY : S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* unknown = *static_cast<IUnknown* const*>(src);
      if (unknown) unknown->AddRef();
      *static_cast<IUnknown**>(dest) = unknown;
      return S_OK;
    }
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    default: std::memcpy(dest, src, size); return S_OK;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const ULONG size = ElementSize(vt);
  if (size == 0 || dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, HeaderSize(dims)));
  if (!a) return nullptr;
  a->cDims = static_cast<USHORT>(dims);
  a->fFeatures = FeaturesOf(vt);
  a->cbElements = size;
  a->vt = vt;
  for (UINT d = 0; d < dims; ++d) a->rgsabound[d] = bounds[d];
  std::size_t count;
  if (!CountFits(bounds, dims, size, count)) {
    std::free(a);
    return nullptr;
  }
  if (count) {
    a->pvData = std::calloc(count, size);
    if (!a->pvData) {
      std::free(a);
      return nullptr;
    }
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowBound, ULONG count) {
  const SAFEARRAYBOUND bound{count, lowBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  if (a->pvData) {
    ClearElements(a, 0, ElementCount(a));
    std::free(a->pvData);
  }
  std::free(a);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!source) return S_OK;
  SAFEARRAY* a = SafeArrayCreate(source->vt, source->cDims, source->rgsabound);
  if (!a) return E_OUTOFMEMORY;
  const std::size_t count = ElementCount(source);
  auto* to = static_cast<unsigned char*>(a->pvData);
  const auto* from = static_cast<const unsigned char*>(source->pvData);
  for (std::size_t i = 0; i < count; ++i) {
    const HRESULT hr =
        CopyElement(a->vt, to + i * a->cbElements, from + i * a->cbElements, a->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(a);
      return hr;
    }
  }
  *copy = a;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* a, const SAFEARRAYBOUND* lastBound) {
  if (!a || !lastBound) return E_INVALIDARG;
  if (a->cLocks || (a->fFeatures & FADF_FIXEDSIZE)) return DISP_E_ARRAYISLOCKED;
  SAFEARRAYBOUND& last = a->rgsabound[a->cDims - 1];
  const std::size_t oldCount = ElementCount(a);
  std::size_t slice;  // elements per step of the last dimension
  std::size_t newCount, newBytes;
  if (!CountFits(a->rgsabound, a->cDims - 1u, a->cbElements, slice) ||
      __builtin_mul_overflow(slice, lastBound->cElements, &newCount) ||
      __builtin_mul_overflow(newCount, a->cbElements, &newBytes))
    return E_OUTOFMEMORY;
  if (newCount < oldCount) ClearElements(a, newCount, oldCount);
  void* data = newCount ? std::realloc(a->pvData, newBytes) : nullptr;
  if (newCount && !data) return E_OUTOFMEMORY;
  if (!newCount) std::free(a->pvData);
  if (newCount > oldCount)
    std::memset(static_cast<unsigned char*>(data) + oldCount * a->cbElements, 0,
                (newCount - oldCount) * a->cbElements);
  a->pvData = data;
  last = *lastBound;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = a->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = a->rgsabound[dim - 1];
  *bound = static_cast<LONG>(static_cast<LONGLONG>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  SafeArrayLock(a);
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indices, void** element) {
  if (!a || !indices || !element) return E_INVALIDARG;
  std::size_t offset = 0, stride = 1;
  for (USHORT d = 0; d < a->cDims; ++d) {
    const SAFEARRAYBOUND& b = a->rgsabound[d];
    const LONGLONG i = static_cast<LONGLONG>(indices[d]) - b.lLbound;
    if (i < 0 || i >= static_cast<LONGLONG>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<std::size_t>(i) * stride;
    stride *= b.cElements;
  }
  *element = static_cast<unsigned char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* value) {
  void* element = nullptr;
  const HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  if (!value) return E_INVALIDARG;
  if (a->vt == VT_VARIANT) VariantInit(static_cast<VARIANT*>(value));
  return CopyElement(a->vt, value, element, a->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, const void* value) {
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  if (a->vt == VT_BSTR || a->vt == VT_UNKNOWN || a->vt == VT_DISPATCH) {
    // These are passed as the pointer itself, not a pointer to it.
    std::byte slot[sizeof(void*)]{};
    hr = CopyElement(a->vt, slot, &value, a->cbElements);
    if (FAILED(hr)) return hr;
    const std::size_t index =
        (static_cast<unsigned char*>(element) - static_cast<unsigned char*>(a->pvData)) /
        a->cbElements;
    ClearElements(a, index, index + 1);
    std::memcpy(element, slot, sizeof slot);
    return S_OK;
  }
  if (a->vt == VT_VARIANT)
    return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
  std::memcpy(element, value, a->cbElements);
  return S_OK;
}
