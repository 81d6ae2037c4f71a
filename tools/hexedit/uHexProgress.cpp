#include "tools/hexedit/uHexProgress.h"

#include <climits>

#include "common/ssAppWindow.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "typelibs/TallyLib.h"

namespace {

constexpr LONG kWidth = 250;
constexpr LONG kBarHeight = 15;
constexpr LONG kVerticalSpace = 5;

}  // namespace

TTallyCopyProgress::TTallyCopyProgress(const std::u16string& caption, std::int64_t total) {
  while ((total >> FShift) > INT32_MAX) ++FShift;
  FWindow = CoMultiProgress::Create();
  IMultiProgress* window = FWindow.Get();
  OleCheck(window->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow())));
  OleCheck(window->AddSub(&FItem));
  IProgressItem* item = FItem.Get();
  OleCheck(item->put_AutoMessage(VARIANT_TRUE));
  OleCheck(item->put_AutoMessageMode(MPC_AMM_PERCENT_LEFT));
  OleCheck(item->put_MessageToAuto(BStr(u"Percent loaded %d %%")));
  OleCheck(window->put_Caption(BStr(caption)));
  OleCheck(window->put_Width(kWidth));
  OleCheck(window->put_PBHeight(kBarHeight));
  OleCheck(window->put_VSpace(kVerticalSpace));
  OleCheck(window->put_ButtonAlign(MPC_AL_NONE));
  OleCheck(item->put_Range(static_cast<LONG>(total >> FShift)));
  OleCheck(window->ShowCenter());
  OleCheck(item->Start());
}

TTallyCopyProgress::~TTallyCopyProgress() {
  // The line goes before its window.
  FItem->Stop();
  FWindow->Hide();
  FItem = nullptr;
}

void TTallyCopyProgress::Step(std::int64_t done) {
  // A window that cannot show a position does not stop the copy.
  FItem->put_Pos(static_cast<LONG>(done >> FShift));
}

std::unique_ptr<THexProgressView> MakeTallyProgress(const std::u16string& caption, std::int64_t total) {
  try {
    return std::make_unique<TTallyCopyProgress>(caption, total);
  } catch (const std::exception&) {
    return nullptr;  // the copy matters more than its window
  }
}
