// Runs a snippet in a fresh runtime with one host object, Out, whose Write method records
// its arguments: "Out.Write 1, 2" adds "1 2;" to the output.
#pragma once

#include <string>

#include "platform/script/Convert.h"
#include "platform/script/Runtime.h"

namespace vbs::test {

// Invoke answers only a member whose key is "write" and raises NotSupported, with the name as
// written, for any other. Each call appends its arguments, separated by spaces, and then one ";".
// A Null is written as "Null" and an array as "Array". An object is written by its type name, and
// any other value through rt.Prim and then ToString.
class OutObject : public Object {
 public:
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind, Value** args, int count,
               const Value*) override {
    if (name.key != "write") Raise(err::NotSupported, name.text);
    for (int i = 0; i < count; ++i) {
      if (i) text += " ";
      const Value& v = args[i]->Deref();
      if (v.IsNull())
        text += "Null";
      else if (v.IsArray())
        text += "Array";
      else if (v.IsObject())
        text += Narrow(TypeNameOf(v));
      else
        text += Narrow(ToString(rt.Prim(v)));
    }
    text += ";";
    return Value();
  }
  u16 TypeName() const override { return u"Out"; }
  std::string text;
};

struct Outcome {
  std::string output;
  int error = 0;
  int line = -1;
  int column = -1;
};

// The hook returns holder for any named item, so "Out" resolves to the one OutObject. A
// ScriptError ends the run and is recorded, and the text written before it is kept. Without an
// error, line and column stay -1. out is read through its raw pointer after Execute, while holder,
// the Value that adopted it, is still in scope.
inline Outcome RunScript(const std::string& source, std::uint64_t stepLimit = 0) {
  Runtime rt;
  auto* out = new OutObject;
  Value holder = Value::AdoptObject(out);
  rt.SetHooks({[&](const u16&) { return holder; }, nullptr});
  rt.AddNamedItem(u"Out");
  rt.SetStepLimit(stepLimit);
  Outcome r;
  try {
    rt.Execute(Widen(source));
  } catch (const ScriptError& e) {
    r.error = e.number;
    r.line = e.line;
    r.column = e.column;
  }
  r.output = out->text;
  return r;
}

}  // namespace vbs::test
