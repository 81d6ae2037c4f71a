#include "tools/hexedit/uHexProgress.h"

#include <climits>

#include "common/ssAppWindow.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

namespace {

constexpr LONG kWidth = 250;
constexpr LONG kBarHeight = 15;
constexpr LONG kVerticalSpace = 5;

}  // namespace

TTallyProgress::TTallyProgress(const std::u16string& caption,
                               const std::vector<std::u16string>& messages, std::int64_t total,
                               bool canBreak) {
  while ((total >> FShift) > INT32_MAX) ++FShift;
  FWindow = CoMultiProgress::Create();
  IMultiProgress* window = FWindow.Get();
  OleCheck(window->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow())));
  for (const std::u16string& message : messages) {
    ComPtr<IProgressItem> item;
    OleCheck(window->AddSub(&item));
    OleCheck(item->put_AutoMessage(VARIANT_TRUE));
    OleCheck(item->put_AutoMessageMode(MPC_AMM_PERCENT_LEFT));
    OleCheck(item->put_MessageToAuto(BStr(message)));
    OleCheck(item->put_Range(static_cast<LONG>(total >> FShift)));
    FItems.push_back(std::move(item));
  }
  OleCheck(window->put_Caption(BStr(caption)));
  OleCheck(window->put_Width(kWidth));
  OleCheck(window->put_PBHeight(kBarHeight));
  OleCheck(window->put_VSpace(kVerticalSpace));
  OleCheck(window->put_ButtonAlign(canBreak ? MPC_AL_CENTER : MPC_AL_NONE));
  OleCheck(window->put_ConfirmToBreak(VARIANT_FALSE));
  OleCheck(window->ShowCenter());
  for (const ComPtr<IProgressItem>& item : FItems) OleCheck(item->Start());
}

TTallyProgress::~TTallyProgress() {
  // The lines go before their window.
  for (const ComPtr<IProgressItem>& item : FItems) item->Stop();
  FWindow->Hide();
  FItems.clear();
}

void TTallyProgress::Step(int line, std::int64_t done) {
  // A window that cannot show a position does not stop the work.
  FItems[static_cast<std::size_t>(line)]->put_Pos(static_cast<LONG>(done >> FShift));
}

bool TTallyProgress::StopRequested() {
  VARIANT_BOOL broken = VARIANT_FALSE;
  return SUCCEEDED(FWindow->get_Break(&broken)) && broken != VARIANT_FALSE;
}

TTallyCopyProgress::TTallyCopyProgress(const std::u16string& caption, std::int64_t total)
    : FLines(caption, {u"Percent loaded %d %%"}, total, false) {}

std::unique_ptr<THexProgressView> MakeTallyProgress(const std::u16string& caption,
                                                    std::int64_t total) {
  try {
    return std::make_unique<TTallyCopyProgress>(caption, total);
  } catch (const std::exception&) {
    return nullptr;  // the copy matters more than its window
  }
}

std::unique_ptr<THexOperationView> MakeTallyOperation(const std::u16string& caption,
                                                      const std::vector<std::u16string>& messages,
                                                      std::int64_t total, bool canBreak) {
  try {
    return std::make_unique<TTallyProgress>(caption, messages, total, canBreak);
  } catch (const std::exception&) {
    return nullptr;
  }
}
