// The members that the database client objects of both generations answer alike. `Derived`
// gives what each generation has of its own: `ConnectLoop()`, `GetDatabase()` (the database it
// connected), `Client()` (the host's client) and `NewWindow(mdi)` (its database window, embedded
// or on its own).
#pragma once

#include <QPointer>

#include <memory>

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBConnect.h"

template <class Derived, class Window, class Interface>
class TDBClientCalls : public ComObject<Derived, Interface> {
 public:
  HRESULT Connect(VARIANT_BOOL* Value) override {
    return SafeGet(Value, [&] {
      Self().ConnectLoop();
      return VARIANT_TRUE;
    });
  }

  HRESULT get_Database(IDispatch** Value) override {
    return SafeCall([&] {
      OutSlot(Value);
      Self().ConnectLoop();
      OutSlot(Value) = ComPtr<IDispatch>(Self().GetDatabase()).Detach();
    });
  }

  HRESULT get_UtilityDataFolder(IDispatch** Value) override {
    return SafeCall([&] {
      OutSlot(Value);
      Self().ConnectLoop();
      OutSlot(Value) = UtilityDataFolder(*Self().GetDatabase(), Self().Client()).Detach();
    });
  }

  HRESULT GetForm(LONG_PTR* Value) override {
    return SafeGet(Value, [&] {
      Self().ConnectLoop();
      std::unique_ptr<Window> window = Self().NewWindow(false);
      window->SetRootFolder(ClientText(Self().Client(), &IDBClientClient::get_UtlFolderId));
      return reinterpret_cast<LONG_PTR>(window.release());  // the host embeds and frees it
    });
  }

  HRESULT ShowWizard() override {
    return SafeCall([&] {
      Self().ConnectLoop();
      if (FWindow) {
        FWindow->raise();
        FWindow->activateWindow();
        return;
      }
      std::unique_ptr<Window> window = Self().NewWindow(true);
      window->SetRootFolder(u"");
      window->show();
      FWindow = window.release();
    });
  }

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }

  // The window of ShowWizard; it frees itself when closed, which clears this.
  QPointer<Window> FWindow;
};
