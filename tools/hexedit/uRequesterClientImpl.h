// The requester clients the sector view hands its LBA dialog: adapters over the sector view's
// client that answer the drive size and fail every other member, as the view serves nothing
// else. TRequesterClientImpl answers IRequesterClient, TRequesterClientImpl2 adds
// IRequesterClient2 (no clipboard, no settings), TRequesterClientImplExt adds the 64-bit size.
#pragma once

#include "platform/com/ComObject.h"
#include "typelibs/KsSectorViewIntf.h"

// The failure of a member the sector view does not serve: an error result carrying "Method is
// not assesible in this context".
HRESULT RequesterMemberNotServed();

template <class Derived, class Interface>
class TRequesterClientBase : public ComObject<Derived, Interface> {
 public:
  explicit TRequesterClientBase(ComPtr<IKsSectorViewClient> client) : FClient(std::move(client)) {}

  HRESULT get_MaxLBA(LONG* Value) override { return FClient->get_MaxLBA(Value); }
  HRESULT get_DataFolderId(BSTR* Value) override { return NotServed(Value); }
  HRESULT get_Profile(IKsProfileItem** Value) override { return NotServed(Value); }
  HRESULT get_Database(IDispatch** Value) override { return NotServed(Value); }
  HRESULT get_DBClientClient(IDispatch** Value) override { return NotServed(Value); }
  HRESULT PlaceForm(LONG_PTR) override { return NotServed<int>(nullptr); }

 protected:
  // "Method is not assesible in this context", with the out value cleared.
  template <class T>
  static HRESULT NotServed(T* value) {
    if (value) *value = T{};
    return RequesterMemberNotServed();
  }

  ComPtr<IKsSectorViewClient> FClient;
};

template <class Derived, class Interface>
class TRequesterClient2Base : public TRequesterClientBase<Derived, Interface> {
 public:
  using TRequesterClientBase<Derived, Interface>::TRequesterClientBase;

  HRESULT get_Clipboard(LONG_PTR* Value) override { return Null(Value); }
  HRESULT get_HESettings(LONG_PTR* Value) override { return Null(Value); }

 private:
  static HRESULT Null(LONG_PTR* value) {
    if (!value) return E_POINTER;
    *value = 0;
    return S_OK;
  }
};

class TRequesterClientImpl : public TRequesterClientBase<TRequesterClientImpl, IRequesterClient> {
 public:
  using TRequesterClientBase::TRequesterClientBase;
};

class TRequesterClientImpl2
    : public TRequesterClient2Base<TRequesterClientImpl2, IRequesterClient2> {
 public:
  using TRequesterClient2Base::TRequesterClient2Base;
};

class TRequesterClientImplExt
    : public TRequesterClient2Base<TRequesterClientImplExt, IRequesterClientExt> {
 public:
  explicit TRequesterClientImplExt(ComPtr<IKsSectorViewClientExt> client)
      : TRequesterClient2Base(ComPtr<IKsSectorViewClient>(client.Get())),
        FClientExt(std::move(client)) {}

  HRESULT get_MaxLBAExt(LONGLONG* Value) override { return FClientExt->get_MaxLBAExt(Value); }

 private:
  ComPtr<IKsSectorViewClientExt> FClientExt;
};

// The adapter for a client: the extended one when the client is extended.
ComPtr<IRequesterClient> MakeRequesterClient(IKsSectorViewClient& client);
