// TframeProfile: a table of named, typed values (a drive profile's parameters, a drive's
// information) in a grid with Add, Edit and Delete. TProfileParamGrid is the record list behind the
// grid: one record per parameter, owning the parameter's value.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/Variant.h"
#include "tools/database/uDBGridListW.h"
#include "typelibs/CollectionLib.h"

class QAction;
class QTableWidget;
class QToolBar;

// The frame's texts in the tools server's own string table, one accessor each. A failed lookup
// gives the failure's message as the text.
#define PROFILE_LANG_ACCESSORS(X)        \
  X(lngPrfParameter, 49000)              \
  X(lngPrfType, 49001)                   \
  X(lngPrfValue, 49002)                  \
  X(lngPrfParameterAddition, 49003)      \
  X(lngPrfParameterEditing, 49004)       \
  X(lngPrfAdd, 49005)                    \
  X(lngPrfEdit, 49006)                   \
  X(lngPrfDelete, 49007)                 \
  X(lngPrfParametersName, 49008)         \
  X(lngPrfParametersType, 49009)         \
  X(lngPrfParametersValue, 49010)        \
  X(lngPrfCancel, 49011)                 \
  X(lngPrfParameterAlreadyExists, 49012) \
  X(lngPrfString, 49013)                 \
  X(lngPrfInteger, 49014)                \
  X(lngPrfReal, 49015)                   \
  X(lngPrfLogical, 49016)                \
  X(lngPrfDate, 49017)

std::u16string LoadProfileStringW(int id);
#define PROFILE_LANG_DECLARE_ACCESSOR(name, id) std::u16string name();
PROFILE_LANG_ACCESSORS(PROFILE_LANG_DECLARE_ACCESSOR)
#undef PROFILE_LANG_DECLARE_ACCESSOR

// The type of a parameter as the edit dialog offers it.
enum TProfileParamType : int { ptString = 0, ptInteger = 1, ptReal = 2, ptLogical = 3, ptDate = 4 };
// 32-bit integer: integer; single and double: real; date: date; boolean: logical; else string.
TProfileParamType ParamTypeOf(const VARIANT& value);
// The value a text stands for under a type; raises the conversion's message for a text that is
// none ("\"%s\" is not logical value" for a logical).
OleVariant ParamValueFromText(TProfileParamType type, const std::u16string& text);
// The text the edit dialog starts with: integers as plain decimal numbers (so that they convert
// back), everything else as the value's display text.
std::u16string ParamEditText(const VARIANT& value);
// The grid's value text: 32-bit integers as the number, two blanks and "(0x<hex>)".
std::u16string ParamDisplayText(const VARIANT& value);

// The frame's list: the profile grid with the value's type in a column of its own and the
// frame's own texts.
class TProfileParamGrid : public TDBProfileGrid {
 public:
  explicit TProfileParamGrid(QTableWidget* grid);

 protected:
  void FillHeader(QStringList& cells) override;
  void FillRow(int index, QStringList& cells) override;
};

class TframeProfile : public QFrame {
 public:
  explicit TframeProfile(QWidget* parent = nullptr);
  ~TframeProfile() override;

  // Fills the grid from a table of the collection server.
  void LoadProfile(IVBTable* table);
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return FReadOnly; }

  QTableWidget* Grid() const { return sgProfile; }
  TProfileParamGrid& List() const { return *FList; }

  // Fired after a parameter was added, edited or deleted.
  std::function<void()> OnChanged;

  void AddParameter();
  void EditParameter();
  void DeleteParameter();
  void UpdateActions();

 private:
  void Changed();

  QTableWidget* sgProfile;
  std::unique_ptr<TProfileParamGrid> FList;
  QToolBar* tbProfile;
  QAction* actAdd;
  QAction* actEdit;
  QAction* actDel;
  bool FReadOnly = false;
};
