/*
 * Drives the tree document through its COM server, both late-bound by name as a script does and
 * through the typed interfaces. The tests cover how node and value objects behave once their item
 * is gone, stream round trips in four formats, client streams loading the same as byte arrays,
 * per-client load bounds, null result slots, and a settings server writing into a document it was
 * handed. Every test makes its own objects through CreateOleObject or CoArborData::Create, so no
 * state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/ComApi.h"
#include "platform/com/Streams.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "typelibs/ArborLib.h"
#include "typelibs/Prefstore.h"

namespace {

// Turns a node or value that came back in a variant into an interface pointer, so the next
// DispCall can be made on it.
ComPtr<IDispatch> AsDispatch(const OleVariant& value) {
  return ComPtr<IDispatch>(value.Dispatch());
}

// The way a script drives the document: by name, late-bound.
TEST(ArborServer, ScriptUsesTheDocumentByName) {
  // Made by ProgID with no typed interface, as a script would make it.
  ComPtr<IDispatch> doc = CreateOleObject(kArborDataProgId);
  // NodeBy makes both missing levels, so the tree now has three nodes: root, Settings and Window.
  ComPtr<IDispatch> node =
      AsDispatch(DispCall(doc.Get(), u"NodeBy", {OleVariant(u"Settings\\Window")}));
  DispCall(node.Get(), u"SetValue", {OleVariant(u"Left"), OleVariant(LONG(10))});
  // The document-level GetValue takes the full path, root included; the empty variant is the
  // default, which is not used here because Left exists.
  EXPECT_EQ(DispCall(doc.Get(), u"GetValue",
                     {OleVariant(u"root\\Settings\\Window"), OleVariant(u"Left"), OleVariant()})
                .ToInt(),
            10);
  EXPECT_EQ(DispGetProperty(node.Get(), u"NodeName").ToWide(), u"Window");
  EXPECT_EQ(DispCall(node.Get(), u"GetPath").ToWide(), u"root\\Settings\\Window");
  EXPECT_EQ(DispGetProperty(doc.Get(), u"TotalCount").ToInt(), 3);
  EXPECT_TRUE(DispGetProperty(doc.Get(), u"Changed").ToBool());

  // Root is the root node object, so ChildNodes(0) below is its first child, Settings.
  ComPtr<IDispatch> root = AsDispatch(DispGetProperty(doc.Get(), u"Root"));
  ComPtr<IDispatch> first = AsDispatch(DispGetProperty(root.Get(), u"ChildNodes", {OleVariant(0)}));
  EXPECT_EQ(DispGetProperty(first.Get(), u"NodeName").ToWide(), u"Settings");
  // A missing child comes back as a null dispatch, not as a failure.
  EXPECT_TRUE(DispCall(root.Get(), u"ChildByNane", {OleVariant(u"none")}).Dispatch() == nullptr);
  // Search takes the path as it stands, and this one has no root in front, so nothing is found.
  EXPECT_TRUE(DispCall(doc.Get(), u"Search", {OleVariant(u"Settings")}).Dispatch() == nullptr);

  // The model's messages reach the script.
  EXPECT_EQ(FailureOf([&] { DispCall(node.Get(), u"GetValue", {OleVariant(u"Top")}); }),
            "Node \"root\\Settings\\Window\" does not have value \"Top\"");
  EXPECT_EQ(FailureOf([&] {
              DispCall(node.Get(), u"SetValue", {OleVariant(u"N"), OleVariant::Null()});
            }),
            "Type \"[Null]\" can not be set for the value \"root\\Settings\\Window->N\"");

  // Values(0) is the first value set on Window, Left; writing its Value property changes what the
  // node returns for that name.
  ComPtr<IDispatch> value = AsDispatch(DispGetProperty(node.Get(), u"Values", {OleVariant(0)}));
  EXPECT_EQ(DispGetProperty(value.Get(), u"ValName").ToWide(), u"Left");
  DispSetProperty(value.Get(), u"Value", OleVariant(u"x"));
  EXPECT_EQ(DispCall(node.Get(), u"GetValue", {OleVariant(u"Left")}).ToWide(), u"x");
}

// Objects whose node or value went by any road fail with a clear message.
TEST(ArborServer, StaleNodeAndValueObjectsFailClearly) {
  ComPtr<IArborData> doc = CoArborData::Create();
  ComPtr<IStorageNode> child, grandchild, root;
  // A\B is made first, so the NodeBy for A only fetches the existing node.
  OleCheck(doc->NodeBy(BStr(u"A\\B").Get(), &grandchild));
  OleCheck(doc->NodeBy(BStr(u"A").Get(), &child));
  OleCheck(doc->get_Root(&root));
  OleCheck(grandchild->SetValue(BStr(u"V").Get(), OleVariant(1)));
  ComPtr<IStorageValue> value, sameValue, missing;
  // Two objects now point at the same value, one reached by name and one by index; deleting
  // through one makes both stale.
  OleCheck(grandchild->ValByName(BStr(u"V").Get(), &value));
  OleCheck(grandchild->get_Values(0, &sameValue));
  // A name that does not exist still gives back an object, but any use of it fails as if the value
  // were deleted.
  OleCheck(grandchild->ValByName(BStr(u"W").Get(), &missing));

  BStr name;
  EXPECT_EQ(FailureOf([&] { OleCheck(missing->get_ValName(&name)); }), "Value has been deleted");
  OleCheck(value->Delete());
  OleVariant read;
  EXPECT_EQ(FailureOf([&] { OleCheck(value->get_Value(read.Out())); }), "Value has been deleted");
  EXPECT_EQ(FailureOf([&] { OleCheck(sameValue->get_Value(read.Out())); }),
            "Value has been deleted");

  // Deleting A takes B with it, so the grandchild object's next call fails.
  OleCheck(child->SelfDelete());  // takes the grandchild with it
  LONG count = 0;
  EXPECT_EQ(FailureOf([&] { OleCheck(grandchild->get_Count(&count)); }),
            "Storage node has been deleted");

  ComPtr<IStorageNode> reloaded;
  OleCheck(doc->NodeBy(BStr(u"C").Get(), &reloaded));
  OleVariant empty;
  // Loading an empty variant replaces the tree: the object for C goes stale, while the root object
  // survives with no children.
  OleCheck(doc->LoadFromVariant(empty));
  EXPECT_EQ(FailureOf([&] { OleCheck(reloaded->get_Count(&count)); }),
            "Storage node has been deleted");
  OleCheck(root->get_Count(&count));  // the root survives a load
  EXPECT_EQ(count, 0);

  // Releasing the document leaves even the root object stale.
  doc.Reset();
  EXPECT_EQ(FailureOf([&] { OleCheck(root->get_Count(&count)); }), "Storage node has been deleted");
}

TEST(ArborServer, StreamsCarryBothVersions) {
  ComPtr<IArborData> doc = CoArborData::Create();
  OleCheck(doc->SetValue(BStr(u"P\\Q").Get(), BStr(u"N").Get(), OleVariant(u"text")));
  // Starts true so the check shows the getter writes false for a new document.
  VARIANT_BOOL zipped = VARIANT_TRUE;
  OleCheck(doc->get_Zipped(&zipped));
  EXPECT_EQ(zipped, VARIANT_FALSE);

  // Four runs: each save method, with and without zip.
  for (bool ext : {false, true})
    for (bool zip : {false, true}) {
      ComPtr<IStream> stream = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
      OleCheck(ext ? doc->SaveToStreamExt(stream.Get(), ToVariantBool(zip))
                   : doc->SaveToStream(stream.Get(), ToVariantBool(zip)));
      const char tail[] = "tail";
      // Bytes after the document; the load must stop at the document's end, and the Read below
      // proves the stream is left right after it.
      OleCheck(stream->Write(tail, 4, nullptr));  // other data behind the document
      LARGE_INTEGER start{};
      OleCheck(stream->Seek(start, STREAM_SEEK_SET, nullptr));
      ComPtr<IArborData> copy = CoArborData::Create();
      OleCheck(copy->LoadFromStream(stream.Get()));
      OleVariant value;
      OleCheck(
          copy->GetValue(BStr(u"root\\P\\Q").Get(), BStr(u"N").Get(), OleVariant(), value.Out()));
      EXPECT_EQ(value.ToWide(), u"text") << ext << zip;
      OleCheck(copy->get_Zipped(&zipped));
      // A loaded document reports the zip state it was saved with.
      EXPECT_EQ(zipped, ToVariantBool(zip));
      char after[4] = {};
      OleCheck(stream->Read(after, 4, nullptr));
      EXPECT_EQ(std::string(after, 4), "tail");
    }

  // View and Edit with zero and null arguments return success.
  OleCheck(doc->View(0, nullptr));
  OleCheck(doc->Edit(0, nullptr, nullptr));
  // Setting IgnoreUnsavedData to true still reads back false.
  OleCheck(doc->put_IgnoreUnsavedData(VARIANT_TRUE));
  VARIANT_BOOL ignore = VARIANT_TRUE;
  OleCheck(doc->get_IgnoreUnsavedData(&ignore));
  EXPECT_EQ(ignore, VARIANT_FALSE);
}

// A client's stream shows the reader none of its memory, so the reader takes the document
// piece by piece: every document must load from it exactly as from a byte array.
TEST(ArborServer, ClientStreamsLoadLikeByteArrays) {
  struct Case {
    const char* Name;
    std::vector<BYTE> Bytes;
    const char* Failure;  // nullptr: loads
  };
  const std::vector<Case> cases = {
      {"empty root name", {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {"huge currency",
       {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x72, 0x6f, 0x6f, 0x74, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61,
        0x06, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf4, 0x6f},
       "Corrupt data: currency value"},
  };
  // Each case goes through both paths, and the two failure texts must be equal, "(no failure)"
  // included.
  for (const Case& c : cases) {
    ComPtr<IArborData> fromStream = CoArborData::Create();
    ComPtr<IArborData> fromArray = CoArborData::Create();
    ComPtr<IStream> stream = ComPtr<IStream>::Adopt(
        SHCreateMemStream(c.Bytes.data(), static_cast<UINT>(c.Bytes.size())));
    const std::string streamed =
        FailureOf([&] { OleCheck(fromStream->LoadFromStream(stream.Get())); });
    const std::string arrayed = FailureOf([&] {
      OleCheck(fromArray->LoadFromVariant(OleVariant::FromBytes(c.Bytes.data(), c.Bytes.size())));
    });
    EXPECT_EQ(streamed, arrayed) << c.Name;
    if (!c.Failure) {
      EXPECT_EQ(streamed, "(no failure)") << c.Name;
      OleVariant saved, expected;
      // Saving unzipped must give back exactly the input bytes from either source.
      OleCheck(fromStream->SaveToVariant(VARIANT_FALSE, saved.Out()));
      OleCheck(fromArray->SaveToVariant(VARIANT_FALSE, expected.Out()));
      EXPECT_EQ(saved.ToBytes(), c.Bytes) << c.Name;
      EXPECT_EQ(expected.ToBytes(), c.Bytes) << c.Name;
    } else {
      // Only a part of the message is required, since the load wraps it in its own prefix.
      EXPECT_NE(streamed.find(c.Failure), std::string::npos) << c.Name << ": " << streamed;
    }
  }
}

// A client that knows the kind of its document bounds its loads, from any source; a script
// reaches no way to widen the bounds.
TEST(ArborServer, AClientBoundsTheLoadsOfItsKindOfDocument) {
  // A root with 200 children, built byte by byte.
  TArborBytes wide;
  wide.Node("root", 200, 0);
  for (int i = 0; i < 200; ++i) wide.Node("C" + std::to_string(i), 0, 0);
  const std::vector<BYTE>& bytes = wide.Get();
  // A bound of 400 items: 201 nodes at 4 each count 804, so the load is refused.
  ComPtr<IArborData> bounded = CoArborData::Create(TArborLoadLimits{1 << 20, 400});
  const std::string refused =
      "Storage stream loading error: Unpacked storage data applying error.: Storage data too "
      "large: more than the 400 items this document may hold (a node counts as 4, a value or an "
      "array element as 1)";
  EXPECT_EQ(FailureOf([&] { OleCheck(bounded->LoadFromVariant(wide.Variant())); }), refused);
  ComPtr<IStream> stream =
      ComPtr<IStream>::Adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
  EXPECT_EQ(FailureOf([&] { OleCheck(bounded->LoadFromStream(stream.Get())); }), refused);
  LONG count = 0;
  // A refused load leaves only the root behind.
  OleCheck(bounded->get_TotalCount(&count));
  EXPECT_EQ(count, 1);

  ComPtr<IArborData> unbounded = CoArborData::Create();
  OleCheck(unbounded->LoadFromVariant(wide.Variant()));
  OleCheck(unbounded->get_TotalCount(&count));
  EXPECT_EQ(count, 201);
  // A script-made object has no way to widen the bounds: calling SetLoadLimits by name fails.
  ComPtr<IDispatch> script = CreateOleObject(kArborDataProgId);
  EXPECT_NE(FailureOf([&] { DispCall(script.Get(), u"SetLoadLimits", {OleVariant(1)}); }),
            "(no failure)");
}

// A caller that gives no place for a result gets E_POINTER, and nothing is done for it.
TEST(ArborServer, EveryResultNeedsASlot) {
  ComPtr<IArborData> doc = CoArborData::Create();
  ComPtr<IStorageNode> node;
  // A\B first, then A, so the node used below has a child and ChildNodes(0) has something to
  // return.
  OleCheck(doc->NodeBy(BStr(u"A\\B").Get(), &node));
  OleCheck(doc->NodeBy(BStr(u"A").Get(), &node));
  OleCheck(node->SetValue(BStr(u"V").Get(), OleVariant(1)));
  ComPtr<IStorageValue> value;
  OleCheck(node->get_Values(0, &value));
  // The path does not exist yet; the final count shows that no call made it.
  const BStr path(u"New\\Path"), name(u"V"), file(u"/dev/null");
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"SaveToVariant", [&] { return doc->SaveToVariant(VARIANT_FALSE, nullptr); }},
      {"Search", [&] { return doc->Search(path.Get(), nullptr); }},
      {"NodeBy", [&] { return doc->NodeBy(path.Get(), nullptr); }},
      {"ExistsNode", [&] { return doc->ExistsNode(path.Get(), nullptr); }},
      {"TotalCount", [&] { return doc->get_TotalCount(nullptr); }},
      {"GetValue", [&] { return doc->GetValue(path.Get(), name.Get(), OleVariant(), nullptr); }},
      {"Changed", [&] { return doc->get_Changed(nullptr); }},
      {"TotalItems", [&] { return doc->get_TotalItems(0, nullptr); }},
      {"Root", [&] { return doc->get_Root(nullptr); }},
      {"LoadBinary", [&] { return doc->LoadBinary(file.Get(), nullptr); }},
      {"Zipped", [&] { return doc->get_Zipped(nullptr); }},
      {"NewEditor", [&] { return doc->NewEditor(0, nullptr, 0, nullptr); }},
      {"DisableNodeChecking", [&] { return doc->get_DisableNodeChecking(nullptr); }},
      {"SaveToVariantExt", [&] { return doc->SaveToVariantExt(VARIANT_FALSE, nullptr); }},
      {"IgnoreUnsavedData", [&] { return doc->get_IgnoreUnsavedData(nullptr); }},
      {"IgnoreTable", [&] { return doc->get_IgnoreTable(nullptr); }},
      {"Count", [&] { return node->get_Count(nullptr); }},
      {"ChildNodes", [&] { return node->get_ChildNodes(0, nullptr); }},
      {"ValueCount", [&] { return node->get_ValueCount(nullptr); }},
      {"Values", [&] { return node->get_Values(0, nullptr); }},
      {"ChildByNane", [&] { return node->ChildByNane(name.Get(), nullptr); }},
      {"ValByName", [&] { return node->ValByName(name.Get(), nullptr); }},
      {"GetPath", [&] { return node->GetPath(nullptr); }},
      {"TotalIndex", [&] { return node->get_TotalIndex(nullptr); }},
      {"NewNode", [&] { return node->NewNode(name.Get(), nullptr); }},
      {"NodeName", [&] { return node->get_NodeName(nullptr); }},
      {"Level", [&] { return node->get_Level(nullptr); }},
      {"node GetValue", [&] { return node->GetValue(name.Get(), nullptr); }},
      {"ExistsValue", [&] { return node->ExistsValue(name.Get(), nullptr); }},
      {"GetValueDef", [&] { return node->GetValueDef(name.Get(), OleVariant(), nullptr); }},
      {"ValName", [&] { return value->get_ValName(nullptr); }},
      {"Value", [&] { return value->get_Value(nullptr); }},
  };
  // Each call is given a null slot for its result and must return E_POINTER.
  for (const auto& [member, call] : calls) EXPECT_EQ(call(), E_POINTER) << member;
  LONG count = 0;
  OleCheck(doc->get_TotalCount(&count));
  EXPECT_EQ(count, 3);  // root, A and B: no path or child was made
}

}  // namespace

namespace {

// The settings server keeps its sections in a tree document once it is given one.
TEST(ArborServer, SettingsLiveInADocumentAfterSetStorage) {
  ComPtr<IPrefstoreObject> prefs = CoPrefstoreObject::Create();
  ComPtr<IArborData> doc = CoArborData::Create();
  // Hands the settings server the document, with Options as the top node for its sections.
  OleCheck(prefs->SetStorage(doc.Get(), 0, BStr(u"Options").Get()));
  // The section path lands under Options, which the document GetValue below reads back.
  OleCheck(prefs->WriteInteger(BStr(u"Timing\\Verify").Get(), BStr(u"Slow").Get(), 20));
  OleVariant stored;
  OleCheck(doc->GetValue(BStr(u"Options\\Timing\\Verify").Get(), BStr(u"Slow").Get(), OleVariant(),
                         stored.Out()));
  EXPECT_EQ(stored.ToInt(), 20);
  LONG value = 0;
  OleCheck(prefs->ReadInteger(BStr(u"Timing\\Verify").Get(), BStr(u"Slow").Get(), 5, &value));
  EXPECT_EQ(value, 20);
  // Good was never written, so the default of 5 comes back.
  OleCheck(prefs->ReadInteger(BStr(u"Timing\\Verify").Get(), BStr(u"Good").Get(), 5, &value));
  EXPECT_EQ(value, 5);
}

}  // namespace
