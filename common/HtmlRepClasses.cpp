/*
 * Builds an HTML report as a tree of atoms and saves it together with its images. Groups own their
 * children. Write appends lines, indenting three more spaces at each group level; Prepare walks
 * the same tree to queue image files in a TAtomicFileSet. THtmlDocument is the root, and each atom
 * takes its document from its parent when constructed. Image lists share one item per index, so
 * each bitmap is written once per save. SaveToFile resets those items, prepares, adds the page and
 * commits everything together, then deletes stale image files named in its own pattern. AddTree
 * turns a QTreeView's visible columns and nested rows into table rows.
 */
#include "common/HtmlRepClasses.h"

#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Resources.h"

namespace fs = std::filesystem;

namespace {

const std::string kChildIndent = "   ";

// None returns nullptr, so the caller writes no align attribute.
const char* AlignWord(THtmlAlign align) {
  switch (align) {
    case THtmlAlign::Left: return "left";
    case THtmlAlign::Right: return "right";
    case THtmlAlign::Center: return "center";
    case THtmlAlign::Justify: return "justify";
    case THtmlAlign::None: break;
  }
  return nullptr;
}

// "\r\n", a lone "\r" and a lone "\n" each count as one break, and empty lines are kept:
// "a\r\n\nb" gives "a", "", "b". A trailing break adds no empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Every line, including the last, ends with CRLF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Writes the FF FE byte-order mark, then each UTF-16 unit low byte first: 'A' becomes 41 00.
std::string Utf16LeWithMark(const std::string& utf8) {
  std::u16string wide = Utf8ToWide(utf8);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + wide.size() * 2);
  for (char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

}  // namespace

// Turns 0x00BBGGRR into "#RRGGBB": 0x0000FF gives "#FF0000". Eight chars hold '#', six digits and
// the terminator.
std::string ColorToHtml(DWORD color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
                static_cast<unsigned>((color >> 8) & 0xFF),
                static_cast<unsigned>((color >> 16) & 0xFF));
  return text;
}

// Single quotes pass unchanged; every attribute written here is double-quoted.
std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// --- Atoms ------------------------------------------------------------------------------------

THtmlAtom::THtmlAtom(THtmlGroup* parent) : FDocument(parent ? parent->Document() : nullptr) {}

// The leading space lets the attribute follow the tag name directly.
std::string THtmlAtomWithClass::ClassAttribute() const {
  return CssClass.empty() ? std::string() : " class=\"" + HtmlEscape(CssClass) + "\"";
}

// A plain group writes no tag of its own, only its children one level deeper.
void THtmlGroup::Write(const std::string& indent, std::vector<std::string>& lines) const {
  WriteChildren(indent + kChildIndent, lines);
}

void THtmlGroup::WriteChildren(const std::string& indent, std::vector<std::string>& lines) const {
  for (const auto& child : FChildren) child->Write(indent, lines);
}

void THtmlGroup::Prepare(TAtomicFileSet& files) {
  for (const auto& child : FChildren) child->Prepare(files);
}

THtmlHeader::THtmlHeader(THtmlGroup* parent, std::string text, int level)
    : THtmlAtomWithClass(parent), Level(level), Text(std::move(text)) {}

void THtmlHeader::Write(const std::string& indent, std::vector<std::string>& lines) const {
  std::string level = std::to_string(Level);
  lines.push_back(indent + "<H" + level + ClassAttribute() + ">" + HtmlEscape(Text) + "</H" +
                  level + ">");
}

THtmlText::THtmlText(THtmlGroup* parent, const std::string& text)
    : THtmlAtom(parent), Lines(SplitLines(text)) {}

// Lines after the first start with "<br>". IsMarkup lines go out unescaped, as the "<hr>" rule in
// AddTree needs.
void THtmlText::Write(const std::string& indent, std::vector<std::string>& lines) const {
  if (HasColor) lines.push_back(indent + "<font color=\"" + ColorToHtml(Color) + "\">");
  // Empty text writes a lone "&nbsp;", without the indent.
  if (Lines.empty()) lines.push_back("&nbsp;");
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const std::string text = IsMarkup ? Lines[i] : HtmlEscape(Lines[i]);
    lines.push_back(indent + (i > 0 ? "<br>" : "") + text);
  }
  if (HasColor) lines.push_back(indent + "</font>");
}

THtmlParagraph::THtmlParagraph(THtmlGroup* parent, const std::string& text) : THtmlGroup(parent) {
  // Empty text leaves Text null; AddTree dereferences rule.Paragraph->Text and depends on "<hr>"
  // being non-empty.
  if (!text.empty()) Text = &Add<THtmlText>(text);
}

void THtmlParagraph::Write(const std::string& indent, std::vector<std::string>& lines) const {
  std::string align;
  if (const char* word = AlignWord(Align)) align = std::string(" align=") + word;
  lines.push_back(indent + "<p" + ClassAttribute() + align + ">");
  WriteChildren(indent + kChildIndent, lines);
  lines.push_back(indent + "</p>");
}

THtmlTableCell::THtmlTableCell(THtmlGroup* parent, const std::string& text) : THtmlGroup(parent) {
  // Empty text leaves Paragraph null, which is why AddTree checks cell.Paragraph.
  if (!text.empty()) Paragraph = &Add<THtmlParagraph>(text);
}

void THtmlTableCell::Write(const std::string& indent, std::vector<std::string>& lines) const {
  std::string start = indent + "<td" + ClassAttribute();
  // A ColSpan of 0 writes no colspan attribute.
  if (ColSpan != 0) start += " colspan=\"" + std::to_string(ColSpan) + "\"";
  if (HasBgColor) start += " bgcolor=\"" + ColorToHtml(BgColor) + "\"";
  lines.push_back(start + ">");
  WriteChildren(indent + kChildIndent, lines);
  lines.push_back(indent + "</td>");
}

void THtmlTableRow::Write(const std::string& indent, std::vector<std::string>& lines) const {
  lines.push_back(indent + "<tr" + ClassAttribute() + ">");
  WriteChildren(indent + kChildIndent, lines);
  lines.push_back(indent + "</tr>");
}

// Children are classed by position from 0: 0 even, 1 odd and so on. Every child with a class
// counts, including AddTree's heading and rule rows. When both classes are empty, classes set
// earlier stay.
void THtmlTable::ApplyRowClasses() const {
  if (OddRowClass.empty() && EvenRowClass.empty()) return;
  for (std::size_t i = 0; i < Children().size(); ++i) {
    if (auto* row = dynamic_cast<THtmlAtomWithClass*>(Children()[i].get())) {
      row->CssClass = (i % 2 == 1) ? OddRowClass : EvenRowClass;
    }
  }
}

void THtmlTable::Write(const std::string& indent, std::vector<std::string>& lines) const {
  // Row classes are applied at each write, overriding classes set on rows beforehand.
  ApplyRowClasses();
  // Built as a string: a long class or colour text must not be cut.
  lines.push_back(indent + "<table border=\"" + std::to_string(Border) + "\" width=\"" +
                  std::to_string(Width) + "%\" " + ClassAttribute() + " bordercolor=\"" +
                  HtmlEscape(BorderColor) + "\" cellspacing=\"" + std::to_string(CellSpacing) +
                  "\" cellpadding=\"" + std::to_string(CellPadding) + "\">");
  WriteChildren(indent + kChildIndent, lines);
  lines.push_back(indent + "</table>");
}

void THtmlImage::Write(const std::string& indent, std::vector<std::string>& lines) const {
  lines.push_back(indent + "<img src=\"" + HtmlEscape(Source()) + "\" alt=\"" + HtmlEscape(Alt) +
                  "\"" + ClassAttribute() + ">");
}

// --- Image lists -----------------------------------------------------------------------------

THtmlImgList::THtmlImgList(THtmlDocument* document, std::string prefix,
                           const IHtmlImageSource* imageList)
    : Document(document), ImageList(imageList), Prefix(std::move(prefix)) {}

// The search is linear, so images sharing an index share one item and one Written flag.
THtmlImgListItem* THtmlImgList::ItemFor(int index) {
  for (const auto& item : FItems) {
    if (item->Index == index) return item.get();
  }
  FItems.push_back(std::make_unique<THtmlImgListItem>(this, index));
  return FItems.back().get();
}

// Prefix "Img" and index 3 give "Img3.bmp".
std::string THtmlImgList::FileNameOf(int index) const {
  return Prefix + std::to_string(index) + ".bmp";
}

bool THtmlImgList::IsOwnFileName(const std::string& name) const {
  const std::string extension = ".bmp";
  // At least one character must sit between prefix and extension, and all must be digits:
  // "Img12.bmp" matches, "Img.bmp" and "Imgx.bmp" do not.
  if (name.size() <= Prefix.size() + extension.size() || name.compare(0, Prefix.size(), Prefix) ||
      name.compare(name.size() - extension.size(), extension.size(), extension)) {
    return false;
  }
  const auto digits = name.substr(Prefix.size(), name.size() - Prefix.size() - extension.size());
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

bool THtmlImgList::Wrote(const std::string& name) const {
  // Only images written in the current save count, since SaveToFile clears Written first.
  return std::ranges::any_of(
      FItems, [&](const auto& item) { return item->Written && FileNameOf(item->Index) == name; });
}

void THtmlImgList::ResetWritten() {
  for (const auto& item : FItems) item->Written = false;
}

THtmlImageIdx::THtmlImageIdx(THtmlGroup* parent, THtmlImgList* list, int index)
    : THtmlImage(parent), Item(list->ItemFor(index)) {}

std::string THtmlImageIdx::Source() const {
  // A reference relative to the page, such as "report.files/Img3.bmp".
  return Document()->FilesFolderRef() + Item->List->FileNameOf(Item->Index);
}

void THtmlImageIdx::Prepare(TAtomicFileSet& files) {
  // Skips images already queued in this save and lists without a source.
  if (Item->Written || !Item->List->ImageList) return;
  // The target resolves Source beside the page; FileName is set by SaveToFile before Prepare runs.
  const std::string target = (fs::path(Document()->FileName).parent_path() / Source()).string();
  const std::optional<std::string> bitmap = Item->List->ImageList->Bitmap(Item->Index);
  // A missing bitmap aborts the save before anything is committed.
  if (!bitmap) throw Exception("Cannot write image file \"" + target + "\"");
  files.Add(target, *bitmap);
  Item->Written = true;
}

// --- Document --------------------------------------------------------------------------------

THtmlDocument::THtmlDocument() : THtmlGroup(nullptr) { FDocument = this; }

THtmlImgList& THtmlDocument::AddImageList(std::string prefix, const IHtmlImageSource* imageList) {
  ImageLists.push_back(std::make_unique<THtmlImgList>(this, std::move(prefix), imageList));
  return *ImageLists.back();
}

void THtmlDocument::AddTree(THtmlTable& table, const QTreeView& tree, const std::string& textClass,
                            const std::string& headingClass, const IHtmlImageSource* images) {
  const QAbstractItemModel* model = tree.model();
  if (!model) return;
  // With images, each row gets an extra first cell for its icon.
  THtmlImgList* imageList = images ? &AddImageList("Img", images) : nullptr;
  const QHeaderView& header = *tree.header();
  std::vector<int> columns;  // in the order the user sees them
  // Columns are taken in the header's visual order, with hidden sections skipped.
  for (int visual = 0; visual < header.count(); ++visual) {
    const int column = header.logicalIndex(visual);
    if (!header.isSectionHidden(column)) columns.push_back(column);
  }
  const auto text = [](const QVariant& value) { return value.toString().toStdString(); };

  auto& heading = table.Add<THtmlTableRow>();
  for (int column : columns) {
    // An empty header leaves the cell without a paragraph, so no class is set.
    auto& cell = heading.Add<THtmlTableCell>(text(model->headerData(column, Qt::Horizontal)));
    if (cell.Paragraph) cell.Paragraph->CssClass = headingClass;
  }
  auto& rule = table.Add<THtmlTableRow>().Add<THtmlTableCell>("<hr>");
  // With 3 visible columns plus images, the rule spans 4.
  rule.ColSpan = static_cast<int>(columns.size()) + (imageList ? 1 : 0);
  rule.Paragraph->Text->IsMarkup = true;

  // The generic lambda passes itself in order to recurse, going depth-first so that children
  // follow their parent; all levels are written as flat rows.
  const auto addRows = [&](const QModelIndex& parent, const auto& addChildren) -> void {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      auto& line = table.Add<THtmlTableRow>();
      if (imageList) {
        auto& paragraph = line.Add<THtmlTableCell>().Add<THtmlParagraph>();
        paragraph.CssClass = textClass;
        bool known = false;
        // When the role holds no number or a negative one, no image is added, but the cell stays
        // so the columns line up.
        const int image = model->index(row, 0, parent).data(HtmlImageIndexRole).toInt(&known);
        if (known && image >= 0) paragraph.Add<THtmlImageIdx>(imageList, image);
      }
      for (int column : columns) {
        const QModelIndex index = model->index(row, column, parent);
        auto& cell = line.Add<THtmlTableCell>(text(index.data()));
        if (!cell.Paragraph) continue;
        cell.Paragraph->CssClass = textClass;
        const auto align =
            Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
        // Only right and horizontal centre alignment map to an attribute; anything else leaves
        // Align at None.
        if (align & Qt::AlignRight)
          cell.Paragraph->Align = THtmlAlign::Right;
        else if (align & Qt::AlignHCenter)
          cell.Paragraph->Align = THtmlAlign::Center;
      }
      addChildren(model->index(row, 0, parent), addChildren);
    }
  };
  addRows(QModelIndex(), addRows);
}

void THtmlDocument::Write(const std::string& indent, std::vector<std::string>& lines) const {
  lines.push_back(indent + "<html>");
  lines.push_back(indent + "<head>");
  if (!Style.empty()) {
    lines.push_back(indent + "<style>");
    for (const auto& line : Style) lines.push_back(indent + line);
    lines.push_back(indent + "</style>");
  }
  lines.push_back(indent + "<title>" + HtmlEscape(Title) + "</title>");
  lines.push_back(indent + "</head>");
  lines.push_back(indent + "<body>");
  // Children are written with an empty indent, not with indent.
  WriteChildren("", lines);
  lines.push_back(indent + "</body>");
  lines.push_back(indent + "</html>");
}

std::vector<std::string> THtmlDocument::Lines() const {
  std::vector<std::string> lines;
  Write("", lines);
  return lines;
}

void THtmlDocument::LoadStyle(HMODULE module) {
  // Style is cleared first, so a failed load leaves it empty.
  Style.clear();
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(HtmlStyleResourceId), RT_RCDATA);
  if (!resource) {
    const DWORD code = GetLastError();
    throw EOSError(code, "The style sheet of the HTML pages (resource " +
                             std::to_string(HtmlStyleResourceId) +
                             ") is missing from the program: " + SysErrorMessage(code));
  }
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  if (!data) RaiseLastOSError();
  // The resource carries no terminator, so its length comes from SizeofResource; the text is
  // converted from ANSI to UTF-8.
  Style = SplitLines(AnsiToUtf8(std::string_view(data, SizeofResource(module, resource))));
}

std::string THtmlDocument::FilesFolder() const {
  // "report.htm" gives "report.files".
  return fs::path(FileName).replace_extension(".files").string();
}

std::string THtmlDocument::FilesFolderRef() const {
  return fs::path(FilesFolder()).filename().string() + "/";
}

void THtmlDocument::RemoveUnusedImages() const {
  // Only images named as this page names them go; anything else a user keeps there stays.
  std::error_code error;
  // The error_code overloads let a missing folder or a bad entry end the loop without throwing.
  for (const auto& entry : fs::directory_iterator(FilesFolder(), error)) {
    const std::string name = entry.path().filename().string();
    const auto owns = [&](const auto& list) { return list->IsOwnFileName(name); };
    const auto wrote = [&](const auto& list) { return list->Wrote(name); };
    // Removes, for example, "Img7.bmp" left by an earlier save when this save wrote only
    // "Img3.bmp".
    if (entry.is_regular_file(error) && std::ranges::any_of(ImageLists, owns) &&
        std::ranges::none_of(ImageLists, wrote))
      fs::remove(entry.path(), error);
  }
}

void THtmlDocument::SaveToFile(const std::string& fileName) {
  // FileName is set first because FilesFolder and Prepare depend on it.
  FileName = fileName;
  std::error_code error;
  // create_directory returns false without an error when the folder exists, so madeFolder is true
  // only for a folder made now.
  const bool madeFolder = fs::create_directory(FilesFolder(), error);
  if (error) throw Exception("Cannot create folder \"" + FilesFolder() + "\": " + error.message());
  try {
    TAtomicFileSet files;
    // Clearing the marks makes each save write every image again.
    for (const auto& list : ImageLists) list->ResetWritten();
    Prepare(files);
    const std::string text = JoinLinesCrLf(Lines());
    files.Add(FileName, Encoding == TEncoding::Utf16 ? Utf16LeWithMark(text) : Utf8ToAnsi(text));
    files.Commit();
  } catch (...) {
    // A folder made for this save goes with it; the files set removed what it wrote.
    if (madeFolder) fs::remove(FilesFolder(), error);
    // RemoveUnusedImages runs only after a successful commit.
    throw;
  }
  RemoveUnusedImages();
}
