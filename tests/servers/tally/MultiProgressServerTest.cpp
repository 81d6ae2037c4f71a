// MultiProgress created by class identifier from the registered Tally library and driven late
// bound through IDispatch, as scripts and the tools server's operations use it.
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "tests/support/FailureOf.h"
#include "typelibs/TallyLib.h"

namespace {

ComPtr<IDispatch> NewWindow() {
  ComPtr<IMultiProgress> progress = CoMultiProgress::Create();
  OleCheck(progress->Init(0));
  return ComPtr<IDispatch>(progress.Get());
}

ComPtr<IDispatch> AsObject(const OleVariant& value) {
  EXPECT_EQ(value.Type(), VT_DISPATCH);
  return ComPtr<IDispatch>(value.pdispVal);
}

DISPID IdOf(IDispatch* object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << Utf16ToUtf8(name);
  return id;
}

TEST(MultiProgressServer, ImportRunsAsTheToolsServerDrivesIt) {
  ComPtr<IDispatch> progress = NewWindow();
  ComPtr<IDispatch> line = AsObject(DispCall(progress.Get(), u"AddSub"));
  DispSetProperty(line.Get(), u"AutoMessage", OleVariant(true));
  DispSetProperty(line.Get(), u"MessageToAuto", OleVariant(u"Imported %d/%d"));
  DispSetProperty(progress.Get(), u"Caption", OleVariant(u"Importing"));
  DispSetProperty(progress.Get(), u"Width", OleVariant(250));
  DispSetProperty(progress.Get(), u"PBHeight", OleVariant(15));
  DispSetProperty(progress.Get(), u"VSpace", OleVariant(5));
  DispSetProperty(progress.Get(), u"ButtonAlign", OleVariant(std::int32_t{MPC_AL_NONE}));
  DispCall(progress.Get(), u"ShowForm", {OleVariant(100), OleVariant(80)});
  DispSetProperty(line.Get(), u"Range", OleVariant(200));
  DispCall(line.Get(), u"Start");
  for (int i = 0; i < 50; ++i) DispCall(line.Get(), u"IncProgress");
  EXPECT_FALSE(DispGetProperty(line.Get(), u"Break").ToBool());
  DispCall(line.Get(), u"Stop");
  EXPECT_EQ(DispGetProperty(line.Get(), u"Message").ToWide(), u"Imported 50/200");
  EXPECT_EQ(DispGetProperty(line.Get(), u"PercentLeft").ToInt(), 25);
  EXPECT_EQ(DispGetProperty(progress.Get(), u"Caption").ToWide(), u"Importing");
  EXPECT_EQ(DispGetProperty(progress.Get(), u"Width").ToInt(), 250);
  DispCall(progress.Get(), u"Hide");
}

TEST(MultiProgressServer, MembersAnswerUnderTheirDispatchIds) {
  ComPtr<IDispatch> progress = NewWindow();
  ComPtr<IDispatch> line = AsObject(DispCall(progress.Get(), u"AddSub"));
  EXPECT_EQ(IdOf(progress.Get(), u"Init"), 14);
  EXPECT_EQ(IdOf(progress.Get(), u"FontIsBold"), 5);
  EXPECT_EQ(IdOf(progress.Get(), u"Hide"), 20);
  EXPECT_EQ(IdOf(line.Get(), u"_InternalObj"), 18);
  EXPECT_EQ(IdOf(line.Get(), u"Break"), 27);
  EXPECT_EQ(IdOf(line.Get(), u"Alignment"), 25);
  // The window's Break, set by the client, reads back on every line; showing clears it.
  DispSetProperty(progress.Get(), u"Break", OleVariant(true));
  EXPECT_EQ(DispGetProperty(line.Get(), u"Break").boolVal, VARIANT_TRUE);
  DispCall(progress.Get(), u"ShowCenter");
  EXPECT_EQ(DispGetProperty(progress.Get(), u"Break").boolVal, VARIANT_FALSE);
}

TEST(MultiProgressServer, LinesByModeAndIndex) {
  ComPtr<IDispatch> progress = NewWindow();
  ComPtr<IDispatch> bare = AsObject(DispCall(progress.Get(), u"AddSubBy", {OleVariant(0)}));
  EXPECT_EQ(FailureOf([&] { DispGetProperty(bare.Get(), u"Pos"); }), "Property is not assesible");
  ComPtr<IDispatch> both = AsObject(DispCall(progress.Get(), u"AddSubBy", {OleVariant(3 | 8)}));
  EXPECT_EQ(DispGetProperty(both.Get(), u"Modes").ToInt(), 3);
  EXPECT_EQ(
      DispGetProperty(AsObject(DispCall(progress.Get(), u"AddLabel")).Get(), u"Modes").ToInt(), 2);
  EXPECT_EQ(
      DispGetProperty(AsObject(DispCall(progress.Get(), u"AddGauge")).Get(), u"Modes").ToInt(), 1);
  const int count = DispGetProperty(progress.Get(), u"ItemCount").ToInt();
  EXPECT_EQ(count, 4);
  ComPtr<IDispatch> second = AsObject(DispCall(progress.Get(), u"Items", {OleVariant(1)}));
  EXPECT_EQ(DispGetProperty(second.Get(), u"_InternalObj").ToInt64(),
            DispGetProperty(both.Get(), u"_InternalObj").ToInt64());
  EXPECT_EQ(FailureOf([&] { DispCall(progress.Get(), u"Items", {OleVariant(count)}); }),
            "List index out of bounds (4)");
}

TEST(MultiProgressServer, EveryMemberButInitWaitsForInit) {
  ComPtr<IMultiProgress> progress = CoMultiProgress::Create();
  EXPECT_EQ(FailureOf([&] { DispCall(progress.Get(), u"AddSub"); }), "Missing call \"Init\"");
  EXPECT_EQ(FailureOf([&] { DispSetProperty(progress.Get(), u"Width", OleVariant(10)); }),
            "Missing call \"Init\"");
}

TEST(MultiProgressServer, LineKeepsItsWindowWhileHeld) {
  ComPtr<IDispatch> line;
  {
    ComPtr<IDispatch> progress = NewWindow();
    line = AsObject(DispCall(progress.Get(), u"AddGauge"));
  }
  DispSetProperty(line.Get(), u"Range", OleVariant(10));
  DispCall(line.Get(), u"IncProgressBy", {OleVariant(4)});
  EXPECT_EQ(DispGetProperty(line.Get(), u"Pos").ToInt(), 4);
}

TEST(MultiProgressServer, LinesLinkOnlyWithinTheirWindowAndNeverInARing) {
  ComPtr<IDispatch> progress = NewWindow();
  ComPtr<IDispatch> master = AsObject(DispCall(progress.Get(), u"AddSub"));
  ComPtr<IDispatch> child = AsObject(DispCall(progress.Get(), u"AddLabel"));
  DispCall(master.Get(), u"AddChild", {OleVariant(child.Get())});
  EXPECT_EQ(FailureOf([&] { DispSetProperty(child.Get(), u"Pos", OleVariant(1)); }),
            "Property \"Pos\" can not be set for the child elements");
  EXPECT_EQ(FailureOf([&] { DispCall(child.Get(), u"AddChild", {OleVariant(master.Get())}); }),
            "A progress line cannot follow itself");

  ComPtr<IDispatch> other = NewWindow();
  ComPtr<IDispatch> stranger = AsObject(DispCall(other.Get(), u"AddLabel"));
  for (const char16_t* member : {u"AddChild", u"AddToGroup", u"GroupBy"})
    EXPECT_EQ(FailureOf([&] { DispCall(master.Get(), member, {OleVariant(stranger.Get())}); }),
              "The progress item belongs to another progress window")
        << Utf16ToUtf8(member);

  DispCall(master.Get(), u"AddToGroup", {OleVariant(child.Get())});
  EXPECT_TRUE(DispGetProperty(master.Get(), u"IsGroup").ToBool());
  EXPECT_TRUE(DispGetProperty(child.Get(), u"Grouped").ToBool());
  EXPECT_EQ(FailureOf([&] { DispCall(master.Get(), u"GroupBy", {OleVariant(child.Get())}); }),
            "A progress line cannot share its own row");
}

}  // namespace
