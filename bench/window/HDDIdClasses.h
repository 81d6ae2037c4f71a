// The model behind the drive identification view: named parameters in named groups, built
// from an IDENTIFY DEVICE block, with marks of what changed since the previous reading, and
// the text and HTML exports of the grouped and the full view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench/engine/aaATAClasses.h"

class THtmlDocument;
class IHtmlImageSource;

// Images of the view, by index.
enum THDDIdImage : int {
  hiPlain = 0,  // a plain value, or a feature supported and enabled
  hiGroup = 1,
  hiIdentity = 2,  // model, serial number, firmware, WWN
  hiSecuritySet = 3,
  hiTrue = 4,  // full list only
  hiFalse = 5,
  hiNotSupported = 6,
  hiNotEnabled = 7,
  hiChanged = 8,
  HDDIdImageCount = 9,
};

using THDDIdValue = std::variant<std::monostate, std::int64_t, std::string, bool>;

// One parameter: its value, note and image, and whether they changed at the last reading.
struct THDDIdParam {
  std::string Name;
  THDDIdValue Value;
  std::string Note;
  int ImageIndex = hiPlain;
  bool Assigned = false;
  bool ValueChanged = false;
  bool NoteChanged = false;

  // Decimal for an integer, the text for a string, "[YES]"/"[NO]", "???" for nothing.
  std::string ValueText() const;
  bool IsBoolean() const { return std::holds_alternative<bool>(Value); }
};

// A named group; it owns its parameters and finds them by exact name.
class THDDIdGroup {
 public:
  explicit THDDIdGroup(std::string name = {}) : Name(std::move(name)) {}

  // Adds the parameter, or updates the one of that name and marks what changed.
  THDDIdParam& AddParam(const std::string& name, THDDIdValue value, const std::string& note,
                        int image);
  THDDIdParam* FindParam(const std::string& name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  THDDIdParam& Item(int index) const { return *FItems.at(index); }
  void Clear() { FItems.clear(); }

  std::string Name;

 private:
  std::vector<std::unique_ptr<THDDIdParam>> FItems;
};

// The groups of the grouped view; it owns them and finds them by exact name.
class THDDIdList {
 public:
  THDDIdGroup& AddGroup(const std::string& name);
  THDDIdGroup* FindGroup(const std::string& name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  THDDIdGroup& Item(int index) const { return *FItems.at(index); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<THDDIdGroup>> FItems;
};

// What the host tells the view: where binary data and reports go.
class THDDIdClient {
 public:
  virtual ~THDDIdClient() = default;
  virtual std::string DataFolder() = 0;
  virtual std::string ReportsFolder() = 0;
};

// True when every word of the block is zero.
bool IdentifyIsEmpty(const TATAIdData& data);
// Adds (or updates) the groups and parameters of a block; an empty block gives the single
// group "Drive ID has not been read".
void BuildGroupedModel(const TATAIdData& data, THDDIdList& list);
void BuildFullModel(const TATAIdData& data, THDDIdGroup& group);

// The exports, as lines without line ends.
std::vector<std::string> GroupedText(const THDDIdList& list);
std::vector<std::string> FullText(const THDDIdGroup& group);
// The page; the caller gives it its style sheet and saves it.
void BuildHtmlPage(const THDDIdList& list, const IHtmlImageSource* images, THtmlDocument& page);
