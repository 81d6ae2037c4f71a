#include "tools/hexedit/uRequesterClientImpl.h"

#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"

HRESULT RequesterMemberNotServed() {
  return SafeCall([] { throw Exception("Method is not assesible in this context"); });
}

ComPtr<IRequesterClient> MakeRequesterClient(IKsSectorViewClient& client) {
  ComPtr<IKsSectorViewClientExt> extended;
  if (SUCCEEDED(client.QueryInterface(IidOf<IKsSectorViewClientExt>(), extended.AsOut())) &&
      extended)
    return ComPtr<IRequesterClient>(
        MakeComObject<TRequesterClientImplExt>(std::move(extended)).Get());
  return ComPtr<IRequesterClient>(
      MakeComObject<TRequesterClientImpl>(ComPtr<IKsSectorViewClient>(&client)).Get());
}
