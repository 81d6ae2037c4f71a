// TTxtView: the report server's read-only view of 8-bit text lines (a report page in the
// preview, the sample table of the settings dialog). Its lines are a ring of 10,000 that drops
// its oldest line when full, so it can also serve as a log window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/TxtViewBase.h"
#include "common/ssLinkedList.h"

class TCustomTxtView;

// The view's line list: the ring's operations that also tell the view. Lines are text of the
// ANSI code page.
class TViewStrings : public TLogStringListExt {
 public:
  static constexpr int kCapacity = 10000;
  explicit TViewStrings(TCustomTxtView& view) : TLogStringListExt(kCapacity), FView(view) {}

  int Add(std::string_view s) { return AddObject(s, nullptr); }
  int AddObject(std::string_view s, void* object);
  void Insert(int index, std::string_view s);
  void Put(int index, std::string_view s);
  void Delete(int index);
  void Clear();
  void SetCapacity(int capacity);
  // Replaces every line, painting once.
  void Assign(const std::vector<std::string>& lines);
  bool Updating() const noexcept { return FUpdating; }

 protected:
  void NotifyBeginUpdate() override;
  void NotifyEndUpdate() override;

 private:
  void Changed();

  TCustomTxtView& FView;
  bool FUpdating = false;
};

class TCustomTxtView : public TCustomTextView {
 public:
  using TOnChngSelEvent = std::function<void(TCustomTxtView& sender, bool hasSelection)>;
  using TNotifyEvent = std::function<void(TCustomTxtView& sender)>;

  explicit TCustomTxtView(QWidget* parent = nullptr);
  ~TCustomTxtView() override;

  TViewStrings& Lines() noexcept { return *FLines; }
  const TViewStrings& Lines() const noexcept { return *FLines; }
  // Copies the lines.
  void SetLines(const std::vector<std::string>& lines) { FLines->Assign(lines); }

  TNotifyEvent OnScroll;
  TOnChngSelEvent OnChngSel;

 protected:
  QString LineText(int index) const override;
  int LineLength(int index) const override;
  int LineCount() const override;
  void SelectionChanged(bool hasSelection) override;
  void Scrolled() override;

 private:
  friend class TViewStrings;

  std::unique_ptr<TViewStrings> FLines;
};

class TTxtView : public TCustomTxtView {
 public:
  using TCustomTxtView::TCustomTxtView;
};
