// What the defects editor's table shows: cell texts, columns, row order and the text lines.
#include <gtest/gtest.h>

#include "platform/win32/CodePage.h"
#include "tools/defects/uDefEditCells.h"

namespace {

// Builds a cell view over the list with the given hex flag for each call and returns the cell's
// text as UTF-8.
std::string Cell(const TDefectList& list, const TDefectListItem& item, int column, bool hex) {
  return WideToUtf8(TDefectCells(list, hex).Text(item, column));
}

TEST(DefectCells, TextsByKindInDecimalAndHex) {
  TDefectList list;
  TDefectListItem& lba = *list.AddNew(DIK_LBA);
  lba.LBA = 255;
  lba.EndLBA = 256;
  lba.Index = 9;
  struct Case {
    int Column;
    bool Hex;
    const char* Text;
  };
  // Column 0 shows Index + 1 (9 gives 10) in decimal. Columns 1 and 2 are LBA and EndLBA. Column 3
  // is the size EndLBA - LBA + 1, here 256 - 255 + 1 = 2.
  for (const Case& c : {Case{0, true, "10"}, Case{1, true, "FF"}, Case{2, true, "100"},
                        Case{3, true, "2"}, Case{1, false, "255"}, Case{0, false, "10"}})
    EXPECT_EQ(Cell(list, lba, c.Column, c.Hex), c.Text) << c.Column << " hex " << c.Hex;
  lba.LBA = 1234567;
  lba.EndLBA = (std::int64_t{1} << 32) + 1234566;
  // Decimal texts group thousands with spaces.
  EXPECT_EQ(Cell(list, lba, 1, false), "1 234 567");
  // The size (2^32 + 1234566) - 1234567 + 1 = 2^32 shows in full as 100000000 in hex.
  EXPECT_EQ(Cell(list, lba, 3, true), "100000000");

  TDefectListItem& cylinder = *list.AddNew(DIK_CYL);
  cylinder.Cylinder = 4096;
  cylinder.Index = 15;
  EXPECT_EQ(Cell(list, cylinder, 0, true), "16");  // decimal even in hex view
  // A cylinder defect shows its cylinder in grouped decimal even in the hex view. Column 2 names
  // its kind and column 3 stays empty.
  EXPECT_EQ(Cell(list, cylinder, 1, true), "4 096");
  EXPECT_EQ(Cell(list, cylinder, 2, true), "Cyl");
  EXPECT_EQ(Cell(list, cylinder, 3, true), "");

  TDefectListItem& track = *list.AddNew(DIK_TRACK);
  track.Cylinder = 26;
  track.Head = 3;
  track.Index = 15;
  EXPECT_EQ(Cell(list, track, 0, true), "10");
  // A track's cylinder 26 does follow the hex flag and shows as 1A.
  EXPECT_EQ(Cell(list, track, 1, true), "1A");
  EXPECT_EQ(Cell(list, track, 3, true), "Track");
}

TEST(DefectCells, AttributeValuesByTheirOptions) {
  TDefectList list;
  list.Attribs().Add(u"Signed", VT_I2);
  list.Attribs().Add(u"Unsigned", VT_I2)->Options = doUnsigned;
  list.Attribs().Add(u"Wide", VT_I4 | AttrTypeArray)->Options = doArrayAsInt64;
  list.Attribs().Add(u"Note", VT_BSTR);
  TDefectListItem& item = *list.AddNew(DIK_LBA);
  item.SetAttr(0, OleVariant(static_cast<std::int16_t>(-2)));
  item.SetAttr(1, OleVariant(static_cast<std::int16_t>(-2)));
  item.SetAttr(2, OleVariant::ArrayOf({OleVariant(std::int32_t{5}), OleVariant(std::int32_t{1})}));
  // Attribute columns follow the four fixed ones in the order the attributes were added, so column
  // 4 is Signed and column 7 is Note.
  EXPECT_EQ(Cell(list, item, 4, false), "-2");
  // doUnsigned reads the 16 bits of -2 as 65536 - 2 = 65534.
  EXPECT_EQ(Cell(list, item, 5, false), "65 534");
  EXPECT_EQ(Cell(list, item, 5, true), "FFFE");
  // The two parts {5, 1} are 1 * 2^32 + 5 = 4294967301, which is 100000005 in hex.
  EXPECT_EQ(Cell(list, item, 6, true), "100000005");
  EXPECT_EQ(Cell(list, item, 7, false), "[Nothing]");  // Empty, in the Variant's display form
  item.SetAttr(3, OleVariant::Null());
  EXPECT_EQ(Cell(list, item, 7, false), "");
  item.SetAttr(3, OleVariant(u"bad spot"));
  EXPECT_EQ(Cell(list, item, 7, false), "bad spot");

  const std::vector<TDefectColumn> columns = DefectColumns(list, vmLBA);
  // The LBA view has eight columns: the four fixed ones and one per attribute. The Wide value
  // aligns right and the Note text aligns left.
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(columns[6].Align, TTextAlign::Right);
  EXPECT_EQ(columns[7].Align, TTextAlign::Left);
}

TEST(DefectCells, ColumnsOfEachView) {
  TDefectList list;
  const auto captions = [&](int mode) {
    std::vector<std::string> result;
    for (const TDefectColumn& column : DefectColumns(list, mode))
      result.push_back(WideToUtf8(column.Caption));
    return result;
  };
  EXPECT_EQ(captions(vmByteFromIndex).back(), "Byte From Index");
  EXPECT_EQ(captions(vmByteFromIndex).front(), "NN");
  EXPECT_EQ(DefectColumns(list, vmPCHS)[2].Width, 60);
  EXPECT_TRUE(DefectColumns(list, vmNone).empty());
}

TEST(DefectCells, RowOrderByColumn) {
  TDefectList list;
  TDefectListItem& a = *list.AddNew(DIK_LBA);
  TDefectListItem& b = *list.AddNew(DIK_LBA);
  a.LBA = 10, a.EndLBA = 30, a.Index = 1;
  b.LBA = 20, b.EndLBA = 21, b.Index = 0;
  const TDefectCells cells(list, false);
  // Compare returns the sign of a against b by the column's value: Index 1 against 0, LBA 10
  // against 20, and EndLBA 30 against 21.
  EXPECT_GT(cells.Compare(a, b, 0), 0);
  EXPECT_LT(cells.Compare(a, b, 1), 0);
  EXPECT_GT(cells.Compare(a, b, 2), 0);
  EXPECT_GT(cells.Compare(a, b, 3), 0);  // 21 blocks against 2
  EXPECT_LT(cells.Compare(a, b, 4), 0);  // no attributes: by LBA

  TDefectListItem& c = *list.AddNew(DIK_PCHS);
  TDefectListItem& d = *list.AddNew(DIK_PCHS);
  c.Cylinder = 5, c.Head = 1, c.Sector = 9;
  d.Cylinder = 4, d.Head = 2, d.Sector = 1;
  EXPECT_GT(cells.Compare(c, d, 1), 0);  // cylinder first
  EXPECT_LT(cells.Compare(c, d, 2), 0);  // head first
  // Column 3 compares sectors, 9 against 1.
  EXPECT_GT(cells.Compare(c, d, 3), 0);
}

TEST(DefectCells, TextLinesFitEveryColumnToItsWidth) {
  const std::vector<TDefectColumn> columns{{u"NN", TTextAlign::Right, 60},
                                           {u"Where", TTextAlign::Left, 36},
                                           {u"Mid", TTextAlign::Center, 42}};
  const std::vector<std::vector<std::u16string>> cells{{u"1", u"  a long note", u"ab"},
                                                       {u"12345678901", u"x", u"abc"}};
  const std::vector<std::u16string> lines =
      DefectTextLines(columns, 2, [&](int row, int column) { return cells[row][column]; });
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(WideToUtf8(lines[1]), "        NN : Where  :   Mid  ");
  EXPECT_EQ(WideToUtf8(lines[0]), std::string(lines[1].size(), '-'));
  EXPECT_EQ(WideToUtf8(lines[2]), WideToUtf8(lines[0]));
  // Widths 60, 36 and 42 come out here as 10, 6 and 7 characters, joined by " : ". A left-aligned
  // cell loses its leading spaces and is cut to its width, and a centred cell puts the odd space
  // on its right.
  EXPECT_EQ(WideToUtf8(lines[3]), "         1 : a long :   ab   ");
  // a right-aligned cell longer than its 10 characters is not cut
  EXPECT_EQ(WideToUtf8(lines[4]), "12345678901 : x      :   abc  ");
  EXPECT_EQ(WideToUtf8(lines[5]), WideToUtf8(lines[0]));
}

}  // namespace
