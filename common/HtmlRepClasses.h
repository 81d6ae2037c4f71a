// A small object model that writes one HTML page of headers, paragraphs, tables and images;
// image files go into the "<page>.files" folder beside the page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Types.h"

class QTreeView;
class TAtomicFileSet;
class THtmlGroup;
class THtmlDocument;
class THtmlTable;

// The images an image list of the page draws from (a window's image list, in the program).
class IHtmlImageSource {
 public:
  virtual ~IHtmlImageSource() = default;
  // Image `index` as the bytes of a bitmap file; nothing when there is no such image.
  virtual std::optional<std::string> Bitmap(int index) const = 0;
};

enum class THtmlAlign { None = 0, Left = 1, Right = 2, Center = 3, Justify = 4 };

// Any element of the page. Elements are made by their group's Add, which owns them; the
// group given to the constructor tells the element its document.
class THtmlAtom {
 public:
  explicit THtmlAtom(THtmlGroup* parent);
  virtual ~THtmlAtom() = default;
  THtmlAtom(const THtmlAtom&) = delete;
  THtmlAtom& operator=(const THtmlAtom&) = delete;

  virtual void Write(const std::string& indent, std::vector<std::string>& lines) const = 0;
  // Adds the files the page refers to, to be put in place with the page.
  virtual void Prepare(TAtomicFileSet& /*files*/) {}

  THtmlDocument* Document() const { return FDocument; }

  THtmlAlign Align = THtmlAlign::None;

 protected:
  THtmlDocument* FDocument;  // the document sets itself
};

// An element that may carry a style class.
class THtmlAtomWithClass : public THtmlAtom {
 public:
  using THtmlAtom::THtmlAtom;
  // ` class="..."`, or nothing when no class is set.
  std::string ClassAttribute() const;

  std::string CssClass;
};

// An element with children, which it owns.
class THtmlGroup : public THtmlAtomWithClass {
 public:
  using THtmlAtomWithClass::THtmlAtomWithClass;
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;
  void Prepare(TAtomicFileSet& files) override;

  // Makes a child element T(this, args...) at the end of the children.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto child = std::make_unique<T>(this, std::forward<Args>(args)...);
    T& element = *child;
    FChildren.push_back(std::move(child));
    return element;
  }
  const std::vector<std::unique_ptr<THtmlAtom>>& Children() const { return FChildren; }

 protected:
  void WriteChildren(const std::string& indent, std::vector<std::string>& lines) const;

 private:
  std::vector<std::unique_ptr<THtmlAtom>> FChildren;
};

// A heading <Hn> of one line of escaped text.
class THtmlHeader : public THtmlAtomWithClass {
 public:
  THtmlHeader(THtmlGroup* parent, std::string text, int level = 3);
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  int Level;
  std::string Text;
};

// Lines of text, optionally coloured; the lines are escaped unless marked as markup.
class THtmlText : public THtmlAtom {
 public:
  THtmlText(THtmlGroup* parent, const std::string& text);
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  std::vector<std::string> Lines;
  DWORD Color = 0;  // 0x00BBGGRR
  bool HasColor = false;
  // Set by code that writes its own markup (a rule line), never for outside text.
  bool IsMarkup = false;
};

// A paragraph <p>; its children are the text and anything added to it.
class THtmlParagraph : public THtmlGroup {
 public:
  THtmlParagraph(THtmlGroup* parent, const std::string& text = {});
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  THtmlText* Text = nullptr;  // only when built with a text
};

// A table cell <td>; its children are its content.
class THtmlTableCell : public THtmlGroup {
 public:
  THtmlTableCell(THtmlGroup* parent, const std::string& text = {});
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  THtmlParagraph* Paragraph = nullptr;  // only when built with a text
  int ColSpan = 0;
  DWORD BgColor = 0;
  bool HasBgColor = false;
};

// A table row <tr>; its children are its cells.
class THtmlTableRow : public THtmlGroup {
 public:
  using THtmlGroup::THtmlGroup;
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;
};

// A table; its children are its rows, which take the odd and even row classes as written.
class THtmlTable : public THtmlGroup {
 public:
  using THtmlGroup::THtmlGroup;
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  int CellSpacing = 0;
  int Border = 0;
  int CellPadding = 0;
  int Width = 100;
  std::string BorderColor = "#000000";
  std::string OddRowClass;
  std::string EvenRowClass;

 private:
  void ApplyRowClasses() const;
};

// An image <img> of a given source.
class THtmlImage : public THtmlAtomWithClass {
 public:
  using THtmlAtomWithClass::THtmlAtomWithClass;
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  std::string Src;
  std::string Alt;

 protected:
  virtual std::string Source() const { return Src; }
};

class THtmlImgList;

// One image of an image list; it is written once, however many places show it.
class THtmlImgListItem {
 public:
  THtmlImgListItem(THtmlImgList* list, int index) : List(list), Index(index) {}
  THtmlImgList* List;
  int Index;
  bool Written = false;
};

// The images a page takes from one image source, written as "<Prefix><index>.bmp". Made by
// THtmlDocument::AddImageList.
class THtmlImgList {
 public:
  THtmlImgList(THtmlDocument* document, std::string prefix, const IHtmlImageSource* imageList);
  THtmlImgListItem* ItemFor(int index);
  // The file image `index` is written as: "<Prefix><index>.bmp".
  std::string FileNameOf(int index) const;
  // True for a name of the form this list writes files under ("<Prefix><number>.bmp").
  bool IsOwnFileName(const std::string& name) const;
  // True when the last save wrote the file `name` for this list.
  bool Wrote(const std::string& name) const;
  // A new save writes every image again.
  void ResetWritten();

  THtmlDocument* Document;
  const IHtmlImageSource* ImageList;
  std::string Prefix;

 private:
  std::vector<std::unique_ptr<THtmlImgListItem>> FItems;
};

// An image of an image list, whose file Prepare adds to the files saved beside the page.
class THtmlImageIdx : public THtmlImage {
 public:
  THtmlImageIdx(THtmlGroup* parent, THtmlImgList* list, int index);
  void Prepare(TAtomicFileSet& files) override;

  THtmlImgListItem* Item;

 protected:
  std::string Source() const override;
};

// The page: owns the element tree and its image lists.
class THtmlDocument : public THtmlGroup {
 public:
  // How SaveToFile writes the page: the program writes 8-bit text in the ANSI code page, the
  // tools server UTF-16 little-endian with a byte-order mark.
  enum class TEncoding { Ansi, Utf16 };

  THtmlDocument();
  THtmlImgList& AddImageList(std::string prefix, const IHtmlImageSource* imageList);
  // Fills `table` from a tree view: a row of the column captions (heading class), a rule row,
  // then one row per node, children after their parent, of the cell texts (text class) aligned
  // as the cells are. With `images`, an image list "Img" over them is added and every node row
  // starts with a cell of the node's image (HtmlImageIndexRole of its first column).
  void AddTree(THtmlTable& table, const QTreeView& tree, const std::string& textClass,
               const std::string& headingClass, const IHtmlImageSource* images = nullptr);
  void Write(const std::string& indent, std::vector<std::string>& lines) const override;

  // The style sheet from the module's raw-data resource 4001 (nullptr: the program).
  void LoadStyle(HMODULE module = nullptr);
  // Writes the page, and its images into FilesFolder, whole or not at all: the new files are
  // written beside the old ones and put in place only when all are complete, and only then
  // are the earlier page's images that the new one does not use removed. A failure leaves the
  // old page and its images as they were and raises, naming the file and why.
  void SaveToFile(const std::string& fileName);
  std::vector<std::string> Lines() const;

  // FileName with its extension replaced by ".files".
  std::string FilesFolder() const;
  // The folder's name as the page refers to it, with a trailing separator.
  std::string FilesFolderRef() const;

  std::string Title;
  std::vector<std::string> Style;
  std::string FileName;
  TEncoding Encoding = TEncoding::Ansi;
  std::vector<std::unique_ptr<THtmlImgList>> ImageLists;

 private:
  void RemoveUnusedImages() const;
};

// "#RRGGBB" of a 0x00BBGGRR colour.
std::string ColorToHtml(DWORD color);
// Text with &, <, > and " replaced by their entities.
std::string HtmlEscape(std::string_view text);

constexpr UINT HtmlStyleResourceId = 4001;
// The item data role (Qt::UserRole + 1) by which a tree's model gives a node's image number.
constexpr int HtmlImageIndexRole = 0x0100 + 1;
