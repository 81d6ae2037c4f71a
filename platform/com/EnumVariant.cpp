#include "platform/com/EnumVariant.h"

namespace {

class TEnumVariantList : public ComObject<TEnumVariantList, IEnumVARIANT> {
 public:
  TEnumVariantList(std::shared_ptr<const std::vector<OleVariant>> items, std::size_t position)
      : FItems(std::move(items)), FPosition(position) {}

  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (!out && count) return E_POINTER;
    ULONG n = 0;
    for (; n < count && FPosition < FItems->size(); ++n, ++FPosition) {
      VariantInit(&out[n]);
      const HRESULT hr = VariantCopy(&out[n], &(*FItems)[FPosition]);
      if (FAILED(hr)) {
        // Nothing handed out: the items stay for the next call.
        for (ULONG i = 0; i < n; ++i) VariantClear(&out[i]);
        FPosition -= n;
        return hr;
      }
    }
    if (fetched) *fetched = n;
    return n < count ? S_FALSE : S_OK;
  }
  HRESULT Skip(ULONG count) override {
    const std::size_t left = FItems->size() - std::min(FPosition, FItems->size());
    FPosition += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    FPosition = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** clone) override {
    if (!clone) return E_POINTER;
    return ComPtr<IEnumVARIANT>(MakeComObject<TEnumVariantList>(FItems, FPosition).Get())
        .CopyTo(clone);
  }

 private:
  std::shared_ptr<const std::vector<OleVariant>> FItems;
  std::size_t FPosition;
};

}  // namespace

ComPtr<IEnumVARIANT> MakeEnumVariant(std::vector<OleVariant> items) {
  auto shared = std::make_shared<const std::vector<OleVariant>>(std::move(items));
  return ComPtr<IEnumVARIANT>(MakeComObject<TEnumVariantList>(std::move(shared), 0).Get());
}
