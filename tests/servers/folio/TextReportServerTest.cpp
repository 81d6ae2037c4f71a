// TextReport created by class identifier from the registered Folio library and driven late
// bound through IDispatch, as scripts and the tools server use it.
#include <gtest/gtest.h>

#include <fstream>

#include "common/ssStreams.h"
#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/com/Streams.h"
#include "tests/support/FailureOf.h"
#include "typelibs/FolioLib.h"

namespace {

// A report initialised with its settings in the registry, as the test bench makes it.
ComPtr<IDispatch> NewReport() {
  ComPtr<ITextReport> report = CoTextReport::Create();
  OleCheck(report->Init(0, RS_REGISTRY, BStr(u"Settings\\Report").Get()));
  ComPtr<IDispatch> object(report.Get());
  DispCall(object.Get(), u"ClearReport");
  return object;
}

std::string Bytes(const OleVariant& array) {
  const auto bytes = VarByteSpan(array);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(no byte array)");
}

void AddLine(IDispatch* report, int area, const char16_t* text) {
  DispCall(report, u"AddLine", {OleVariant(std::int32_t{area}), OleVariant(text)});
}

TEST(TextReportServer, BuildsPagesAndGivesTheirText) {
  ComPtr<IDispatch> report = NewReport();
  DispSetProperty(report.Get(), u"PageHeight", OleVariant(3));
  AddLine(report.Get(), RPA_PAGE_HEADER, u"Drive: BENCH DISK 1000");
  AddLine(report.Get(), RPA_LINE, u"Серийный номер S1");
  DispCall(report.Get(), u"AddText", {OleVariant(u"LBA 4660\r\nLBA 4661")});
  EXPECT_EQ(DispGetProperty(report.Get(), u"LastPage").ToInt(), 2);
  EXPECT_EQ(DispGetProperty(report.Get(), u"LineOfPage").ToInt(), 1);
  EXPECT_EQ(DispGetProperty(report.Get(), u"LinesLeft").ToInt(), 1);
  EXPECT_EQ(DispGetProperty(report.Get(), u"MaxPageWidth").ToInt(), 22);
  EXPECT_EQ(DispGetProperty(report.Get(), u"LinesPerInch").ToInt(), 6);
  EXPECT_TRUE(DispGetProperty(report.Get(), u"UsePageFeed").ToBool());
  EXPECT_EQ(DispCall(report.Get(), u"GetReportText").ToWide(),
            u"Drive: BENCH DISK 1000\r\nСерийный номер S1\r\nLBA 4660\r\n"
            u"Drive: BENCH DISK 1000\r\nLBA 4661\r\n");
  EXPECT_EQ(DispGetProperty(report.Get(), u"LastPage").ToInt(), 2);
}

TEST(TextReportServer, EveryMemberButInitWaitsForInit) {
  ComPtr<ITextReport> fresh = CoTextReport::Create();
  ComPtr<IDispatch> report(fresh.Get());
  EXPECT_EQ(FailureOf([&] { AddLine(report.Get(), RPA_LINE, u"x"); }), "Missing call \"Init\"");
  EXPECT_EQ(FailureOf([&] { DispCall(report.Get(), u"SaveToStream", {OleVariant()}); }),
            "Missing call \"Init\"");
  EXPECT_EQ(FailureOf([&] { DispCall(report.Get(), u"LoadFromStream", {OleVariant()}); }),
            "Missing call \"Init\"");
  EXPECT_EQ(FailureOf([&] { DispGetProperty(report.Get(), u"Printer"); }), "Missing call \"Init\"");
  DispCall(report.Get(), u"PrintFeed");
  DispSetProperty(report.Get(), u"LinesPerInch", OleVariant(8));
  DispSetProperty(report.Get(), u"UsePageFeed", OleVariant(false));
}

TEST(TextReportServer, StoresTheReportInByteArraysAndStreams) {
  ComPtr<IDispatch> report = NewReport();
  const OleVariant empty = DispCall(report.Get(), u"SaveToBuff");
  ASSERT_EQ(empty.Type(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(empty.ArrayHighBound() - empty.ArrayLowBound() + 1, 8);
  DispCall(report.Get(), u"LoadFromBuff", {empty});
  EXPECT_EQ(DispGetProperty(report.Get(), u"LastPage").ToInt(), 1);  // open, empty

  DispSetProperty(report.Get(), u"PageHeight", OleVariant(2));
  for (const char16_t* line : {u"one", u"two", u"three"}) AddLine(report.Get(), RPA_LINE, line);
  const OleVariant bytes = DispCall(report.Get(), u"SaveToBuff");
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
  DispCall(report.Get(), u"SaveToStream", {OleVariant(static_cast<IUnknown*>(stream.Get()))});

  ComPtr<IDispatch> copy = NewReport();
  LARGE_INTEGER start{};
  OleCheck(stream->Seek(start, STREAM_SEEK_SET, nullptr));
  DispCall(copy.Get(), u"LoadFromStream", {OleVariant(static_cast<IUnknown*>(stream.Get()))});
  EXPECT_EQ(DispCall(copy.Get(), u"GetReportText").ToWide(), u"one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(Bytes(DispCall(copy.Get(), u"SaveToBuff")), Bytes(bytes));

  // A damaged array is refused and the report stays as it was.
  const OleVariant cut =
      OleVariant::FromBytes("\x02\x00\x00\x00\x02\x00\x00\x00\x40\x00\x00\x00", 12);
  EXPECT_NE(FailureOf([&] { DispCall(copy.Get(), u"LoadFromBuff", {cut}); }).find("damaged"),
            std::string::npos);
  EXPECT_EQ(FailureOf([&] { DispCall(copy.Get(), u"LoadFromBuff", {OleVariant(5)}); }).empty(),
            false);
  EXPECT_EQ(DispCall(copy.Get(), u"GetReportText").ToWide(), u"one\r\ntwo\r\nthree\r\n");
}

TEST(TextReportServer, SavesAndLoadsTextFiles) {
  TempFolder folder;
  ComPtr<IDispatch> report = NewReport();
  for (const char16_t* line : {u"first", u"second"}) AddLine(report.Get(), RPA_LINE, line);
  const std::u16string name = Utf8ToWide(folder / "report.txt");
  ComPtr<IDispatch> loaded = NewReport();
  EXPECT_EQ(DispCall(report.Get(), u"SaveToFile", {OleVariant(name)}).ToInt(), 1);
  EXPECT_EQ(DispCall(loaded.Get(), u"LoadFromFile", {OleVariant(name)}).ToInt(), 1);
  EXPECT_EQ(DispCall(loaded.Get(), u"GetReportText").ToWide(), u"first\r\nsecond\r\n");
  EXPECT_NE(
      FailureOf([&] { DispCall(loaded.Get(), u"LoadFromFile", {OleVariant(u"/no/such/file")}); }),
      "(no failure)");
}

TEST(TextReportServer, PrinterParamsReachTheReportsSettings) {
  ComPtr<IDispatch> params;
  {
    ComPtr<IDispatch> report = NewReport();
    const OleVariant printer = DispGetProperty(report.Get(), u"Printer");
    ASSERT_EQ(printer.Type(), VT_DISPATCH);
    params = printer.pdispVal;
  }
  // The settings object keeps its report alive.
  EXPECT_EQ(DispGetProperty(params.Get(), u"Set10cpi").ToWide(), u"\x1bP\x12");
  DispSetProperty(params.Get(), u"Set10cpi",
                  OleVariant(u"\x1b"
                             u"P"));
  EXPECT_EQ(DispGetProperty(params.Get(), u"Set10cpi").ToWide(),
            u"\x1b"
            u"P");
  EXPECT_EQ(DispGetProperty(params.Get(), u"Set10lpi").ToWide(),
            u"\x1b"
            u"1");
  DispSetProperty(params.Get(), u"WidePaper", OleVariant(std::int16_t{2}));
  EXPECT_EQ(DispGetProperty(params.Get(), u"WidePaper").boolVal, VARIANT_TRUE);
  DispSetProperty(params.Get(), u"PaperFeed", OleVariant(3));
  DispSetProperty(params.Get(), u"Method", OleVariant(std::int32_t{PM_TO_DEVICE}));
  DispSetProperty(params.Get(), u"DeviceName", OleVariant(u"Принтер"));
  DispCall(params.Get(), u"Save");

  ComPtr<IDispatch> other = NewReport();
  ComPtr<IDispatch> stored(DispGetProperty(other.Get(), u"Printer").pdispVal);
  EXPECT_EQ(DispGetProperty(stored.Get(), u"PaperFeed").ToInt(), 3);
  EXPECT_EQ(DispGetProperty(stored.Get(), u"Method").ToInt(), PM_TO_DEVICE);
  EXPECT_EQ(DispGetProperty(stored.Get(), u"DeviceName").ToWide(), u"Принтер");
  EXPECT_EQ(DispGetProperty(stored.Get(), u"Set10cpi").ToWide(),
            u"\x1b"
            u"P");
}

}  // namespace
