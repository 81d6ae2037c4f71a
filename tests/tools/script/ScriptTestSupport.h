// What the script tests share: a settings object kept in a fresh tree document, and grabbing a
// window to a PNG.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/Screenshot.h"
#include "typelibs/ArborLib.h"
#include "typelibs/Prefstore.h"

// Answers the next modal window with `answer` once it is shown.
inline void WhenModal(std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [answer = std::move(answer)] {
    if (QWidget* modal = QApplication::activeModalWidget())
      answer(modal);
    else
      WhenModal(answer);
  });
}

// Answers the next modal window that opens over the modal window `over`; nothing once `over`
// has gone.
inline void WhenModalOver(QWidget* over, std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [over = QPointer<QWidget>(over), answer = std::move(answer)] {
    if (!over) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != over)
      answer(modal);
    else
      WhenModalOver(over, answer);
  });
}

// The bytes of a document, to tell whether anything in it changed.
inline std::vector<BYTE> DocumentBytes(IArborData& document) {
  OleVariant bytes;
  OleCheck(document.SaveToVariant(VARIANT_FALSE, bytes.Out()));
  return bytes.ToBytes();
}

// A settings object bound to a new document under "Scripts".
struct TSettingsInDocument {
  ComPtr<IArborData> Document = CoArborData::Create();
  ComPtr<IPrefstoreObject> Settings = CoPrefstoreObject::Create();
  TSettingsInDocument() { OleCheck(Settings->SetStorage(Document.Get(), 0, BStr(u"Scripts"))); }
  std::string Text(const char* section, const char* name) {
    OleVariant value;
    OleCheck(Settings->ReadValue(BStr::FromUtf8(section), BStr::FromUtf8(name), OleVariant(""),
                                 value.Out()));
    return value.ToString();
  }
  void Write(const char* section, const char* name, const char* text) {
    OleCheck(Settings->WriteValue(BStr::FromUtf8(section), BStr::FromUtf8(name), OleVariant(text)));
  }
};

#include "tools/script/ScriptTypes.h"

// Stores a project of units given as (internal name, text) pairs, the first the root; returns
// its identifier.
inline std::int32_t StoreTestProject(
    TStorageScriptEngine& engine, const std::string& name,
    std::initializer_list<std::pair<std::string, std::string>> units,
    const std::string& progId = "") {
  TMyProject project(engine);
  project.MarkNew();
  project.Name = name;
  project.ProgId = progId;
  for (const auto& [internalName, text] : units) {
    std::unique_ptr<TVBUnit> made = project.NewUnit(true);
    auto& unit = static_cast<TMyUnit&>(*made);
    unit.Name = internalName + " unit";
    unit.SetUnitName(internalName);
    TVBStrings lines;
    lines.SetText(text);
    unit.SetScript(lines);
    project.AddUnit(std::move(made));
  }
  project.SaveAll();
  return project.Id;
}
