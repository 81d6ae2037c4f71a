// The report server's settings: defaults, the INI and registry stores, the control strings'
// text form.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/TempFolder.h"
#include "servers/folio/uRepoSettings.h"
#include "tests/support/FailureOf.h"

namespace {

// Loading from a registry key that holds nothing sets every checked field to its default,
// including the two set just before, so a load replaces earlier values rather than merging with
// them.
TEST(RepoSettings, MissingValuesReadAsTheirDefaults) {
  TRepoSettings settings;
  settings.PrintSystem = PS_CHAR_GEN;
  settings.DeviceName = "left over";
  LoadRepoSettings(settings, RS_REGISTRY, "Software\\Marlow Lab\\Nothing stored");
  const TRepoSettings defaults;
  EXPECT_EQ(settings.PrintSystem, PS_USE_GDI);
  EXPECT_EQ(settings.PrintMethod, PM_TO_FILE);
  EXPECT_EQ(settings.DeviceName, "");
  EXPECT_EQ(settings.OutFileName, "");
  EXPECT_EQ(settings.PageHeight, 66);
  EXPECT_EQ(settings.Set10cpi, "\x1bP\x12");
  EXPECT_EQ(settings.Set15cpi, "");
  EXPECT_EQ(settings.Set17cpi, "\x1bP\x0f");
  EXPECT_EQ(settings.BoldEnd,
            "\x1b"
            "F");
  EXPECT_EQ(settings.FontName, "Courier New");
  EXPECT_EQ(settings.FontCharset, 204);
  EXPECT_EQ(settings.ViewColor, 16777215);
  // The four margins are compared as one vector, so a failure shows all four values together.
  EXPECT_EQ((std::vector<int>{settings.LeftField, settings.RightField, settings.TopField,
                              settings.BottomField}),
            (std::vector<int>{20, 20, 30, 30}));
}

// Each store kind is written and then read back at the same location. SCOPED_TRACE labels any
// failure with that location, so a failure shows whether the registry or the INI file lost the
// value.
TEST(RepoSettings, BothStoresReadBackWhatTheyWrote) {
  TempFolder folder;
  const struct {
    int kind;
    std::string location;
  } stores[] = {{RS_REGISTRY, "Settings\\Report"}, {RS_INI_FILE, folder / "Report.Ini"}};
  for (const auto& store : stores) {
    SCOPED_TRACE(store.location);
    TRepoSettings written;
    written.PrintSystem = PS_CHAR_GEN;
    written.PrintMethod = PM_TO_DEVICE;
    written.DeviceName = "Epson LX-300";
    written.OutFileName = "/dev/usb/lp0";
    written.WidePaper = true;
    written.PageHeight = 72;
    written.LeftField = 0;
    // Bytes of 0x80 and above check that a control string passes through each store byte for byte,
    // without being recoded.
    written.Set12cpi = "\x1bM\x12\x80\xC0\xFF";  // raw bytes of the ANSI code page
    written.Set15cpi = "\x1bg";
    written.FontStyle = 5;
    written.ViewColor = 0x00FFEEDD;
    SaveRepoSettings(written, store.kind, store.location);
    TRepoSettings read;
    LoadRepoSettings(read, store.kind, store.location);
    EXPECT_EQ(read.PrintSystem, PS_CHAR_GEN);
    EXPECT_EQ(read.PrintMethod, PM_TO_DEVICE);
    EXPECT_EQ(read.DeviceName, written.DeviceName);
    EXPECT_EQ(read.OutFileName, written.OutFileName);
    EXPECT_TRUE(read.WidePaper);
    EXPECT_EQ(read.PageHeight, 72);
    EXPECT_EQ(read.LeftField, 0);
    EXPECT_EQ(read.Set12cpi, written.Set12cpi);
    EXPECT_EQ(read.Set15cpi, written.Set15cpi);
    EXPECT_EQ(read.FontStyle, 5);
    EXPECT_EQ(read.ViewColor, 0x00FFEEDD);
  }
  // getline strips only the LF. A trailing CR on the section line therefore shows that the INI
  // file is written with CR LF line ends.
  std::ifstream ini(folder / "Report.Ini");
  std::string first;
  std::getline(ini, first);
  EXPECT_EQ(first, "[Folio]\r");
}

// Kind 2 is neither store kind. Loading with it leaves the field as it was, and saving with it
// must not throw.
TEST(RepoSettings, AnOtherKindReadsAndWritesNothing) {
  TRepoSettings settings;
  settings.OutFileName = "LPT1:";
  LoadRepoSettings(settings, 2, "Settings\\Report");
  EXPECT_EQ(settings.OutFileName, "LPT1:");
  SaveRepoSettings(settings, 2, "Settings\\Report");
}

// Each byte becomes "#" followed by its decimal code, and the reverse parses that text back into
// bytes.
TEST(RepoSettings, ControlStringsAsDecimalTextAndBack) {
  EXPECT_EQ(ControlStringToText("\x1bP\x12"), "#27#80#18");
  EXPECT_EQ(ControlStringToText(""), "");
  // The zero byte is built with an explicit length of 2, because a plain literal would end at it.
  // The padded case shows that blanks around the text are ignored.
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {{"#27#77#15", "\x1bM\x0f"},
               {"#0#255", std::string("\0\xff", 2)},
               {"", ""},
               {"  #7  ", "\x07"}};
  for (const auto& c : cases) EXPECT_EQ(TextToControlString(c.text), c.bytes) << c.text;
  // An empty number between two "#" signs, or a number followed by a letter, fails with the
  // offending piece quoted.
  EXPECT_EQ(FailureOf([] { TextToControlString("#27##5"); }), "'' is not a valid integer value");
  EXPECT_EQ(FailureOf([] { TextToControlString("#2x"); }), "'2x' is not a valid integer value");
  // A code is one byte: a larger number is refused, not cut to its low 8 bits.
  EXPECT_EQ(FailureOf([] { TextToControlString("#27#300"); }), "'300' is not a code from 0 to 255");
}

}  // namespace
