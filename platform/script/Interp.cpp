// Evaluation of the compiled tree, procedure calls and script class instances.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/script/Ast.h"
#include "platform/script/Convert.h"
#include "platform/script/Lexer.h"
#include "platform/script/Limits.h"
#include "platform/script/RegExp.h"
#include "platform/win32/ScopeExit.h"

namespace vbs {

namespace {

const ExprList kNoArgs;

// A reference to the variable `e` found (its own or an element's): marked when `e` names a
// variable declared as an array.
Value ReferenceTo(Frame& f, Expr& e, Value* variable) {
  return Value::Ref(variable, e.isName && static_cast<IdentExpr&>(e).ArrayVariable(f));
}

// Evaluates call arguments into values of its own. With `references`, an argument that names
// a variable or an array element is a reference to it, so a ByRef parameter or an outside
// method can change it; otherwise (array indexes, built-in functions) each is a plain value.
class ArgBuffer {
 public:
  ArgBuffer(Frame& f, const ExprList& exprs, bool references)
      : FCount(static_cast<int>(exprs.size())), FValues(FCount) {
    if (FCount > kSmall) FBigPtr.resize(FCount);
    Value** ptrs = Data();
    for (int i = 0; i < FCount; ++i) {
      Expr& e = *exprs[i];
      if (!references || !e.refers) {
        ptrs[i] = &FValues.Fill(i, e.Eval(f));
        continue;
      }
      Value& value = FValues[i];
      if (Value* variable = e.Argument(f, FPins, value)) value = ReferenceTo(f, e, variable);
      ptrs[i] = &value;
    }
  }
  Value** Data() { return FCount > kSmall ? FBigPtr.data() : FSmallPtr; }
  int Count() const { return FCount; }

 private:
  static constexpr int kSmall = 6;
  int FCount;
  ElementPins FPins;
  SlotArray<kSmall> FValues;
  Value* FSmallPtr[kSmall];
  std::vector<Value*> FBigPtr;
};

// The call of a built-in with its arguments, each evaluated into a value of its own; once all
// are there, objects among them become their default values (unless it takes them as they are).
[[gnu::noinline]] Value CallWithValues(Frame& f, const NameRef& ref, const ExprList& exprs) {
  const Builtin& b = *ref.builtin;
  constexpr int kSmall = 8;
  const int count = static_cast<int>(exprs.size());
  Value* small[kSmall];
  std::unique_ptr<Value*[]> big;  // only for the rare call of more arguments
  if (count > kSmall) [[unlikely]]
    big = std::make_unique<Value*[]>(count);
  Value** args = count > kSmall ? big.get() : small;
  SlotArray<kSmall> values(count);
  for (int i = 0; i < count; ++i) args[i] = &values.Fill(i, exprs[i]->Eval(f));
  if (b.onOwnText && count == 1 && values[0].UnsharedText()) return b.onOwnText(values[0]);
  if (!b.raw)
    for (int i = 0; i < count; ++i)
      if (args[i]->IsObject()) *args[i] = f.rt.Prim(*args[i]);
  if (b.callerScope) f.rt.SetCaller({&f, ref.scope});
  return b.fn(f.rt, args, count);
}

// A built-in function called from script code. Its arguments are plain values: when they are
// all literals and variables (and no objects), the common case, they are read in place, as
// no code can run between reading them and the built-in, which only reads them (one that runs
// script code, as Execute, takes its copies first); else each is evaluated (CallWithValues).
// `ref`: the built-in's name where it is called (the procedure it is called in: the scope of
// Eval and Execute).
Value CallBuiltin(Frame& f, const NameRef& ref, const ExprList& exprs, bool asStatement = false) {
  constexpr int kInPlace = 6;  // at most so many read in place
  const Builtin& b = *ref.builtin;
  const int count = static_cast<int>(exprs.size());
  if (count < b.minArgs || count > b.maxArgs) Raise(err::WrongArgCount, ref.name);
  if (b.statement && !asStatement) Raise(err::TypeMismatch, ref.name);
  if (count > kInPlace) return CallWithValues(f, ref, exprs);
  Value* args[kInPlace];
  for (int i = 0; i < count; ++i) {
    const Value* v = exprs[i]->InPlace(f);
    if (!v || v->IsObject()) return CallWithValues(f, ref, exprs);
    args[i] = const_cast<Value*>(v);
  }
  if (b.callerScope) [[unlikely]]
    f.rt.SetCaller({&f, ref.scope});
  return b.fn(f.rt, args, count);
}

// holder(args) for a value that is not a procedure: an array element or a default member.
Value Indexed(Frame& f, const Value& holder, ArgBuffer& a, const u16& name) {
  const Value& v = holder.Deref();
  if (v.IsArray()) return *ArrayElement(*v.Arr(), a.Data(), a.Count(), f.rt);
  if (v.IsObject())
    return f.rt.InvokeMember(v, kDefaultMember, InvokeKind::Get, a.Data(), a.Count());
  if (a.Count() == 0) return v;
  Raise(err::TypeMismatch, name);
}

// The same with the arguments still to evaluate: before the holder is looked at, as they may
// change it.
Value IndexValue(Frame& f, const Value& holder, const ExprList& args, const u16& name) {
  ArgBuffer a(f, args, !holder.Deref().IsArray());
  return Indexed(f, holder, a, name);
}

void AssignIndexed(Frame& f, Value& holder, const ExprList& args, const Value& v, bool isSet,
                   const u16& name) {
  ArgBuffer a(f, args, !holder.Deref().IsArray());
  Value& target = holder.Deref();
  if (target.IsArray()) {
    ArrayRep& arr = UnshareArray(target);
    *ArrayElement(arr, a.Data(), a.Count(), f.rt) = v;
    return;
  }
  if (target.IsObject()) {
    Value keep = target;
    f.rt.InvokeMember(keep, kDefaultMember, isSet ? InvokeKind::Set : InvokeKind::Let, a.Data(),
                      a.Count(), &v);
    return;
  }
  Raise(err::TypeMismatch, name);
}

// The element of the array in `holder` at the indexes `args`, its array unshared and pinned.
Value* PinnedElement(Frame& f, Value& holder, const ExprList& args, ElementPins& pins,
                     const u16& name) {
  ArgBuffer indexes(f, args, false);
  Value& array = holder.Deref();
  if (!array.IsArray()) Raise(err::TypeMismatch, name);  // its own indexes changed it
  ArrayRep& rep = UnshareArray(array);
  Value* element = ArrayElement(rep, indexes.Data(), indexes.Count(), f.rt);
  pins.Pin(rep);
  return element;
}

ScriptError AsScriptError(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    return ScriptError(err::OutOfMemory, ErrorText(err::OutOfMemory));
  return ScriptError(err::InternalError, Widen(e.what()));
}

// What a statement's failure becomes, called from its handler: rethrown with the place `at`
// (the statement, or the part of its head that failed), or under On Error Resume Next recorded
// in Err. Out of line, so the blocks that run inline in every call keep their frames small.
[[gnu::noinline]] void StatementFailed(Frame& f, const Node& at) {
  try {
    throw;
  } catch (ScriptError& e) {
    if (e.line < 0) {
      e.line = at.line;
      e.column = at.column;
    }
    if (!f.resumeNext || e.number == err::Interrupted) throw;
    f.rt.SetErrFrom(e);
  } catch (const std::exception& ex) {
    // Resource exhaustion (a huge string or array) becomes the script's own error.
    ScriptError e = AsScriptError(ex);
    e.line = at.line;
    e.column = at.column;
    if (!f.resumeNext) throw e;
    f.rt.SetErrFrom(e);
  }
}

// Runs part of a statement's head (a condition, a loop's bounds, a With object). Under On
// Error Resume Next a failure is recorded and gives false, and the statement goes on as the
// language resumes: with the next statement, the first of the body.
template <class Head>
bool Attempt(Frame& f, const Node& at, Head&& head) {
  try {
    head();
    return true;
  } catch (const std::exception&) {
    StatementFailed(f, at);
  }
  return false;
}

}  // namespace

// ---- procedure calls ----
// In recursive script code every C++ frame a script call adds counts, so the steps of a call
// are inlined into one another.

[[gnu::always_inline]] inline Flow RunBlock(Frame& f, Block& block);

namespace {

// The locals of one call: its parameters first.
using LocalSlots = SlotArray<8>;

// Runs a procedure's body over its locals and gives its result.
[[gnu::always_inline]] inline Value RunBody(Runtime& rt, Procedure& p, Instance* me,
                                            Value* locals) {
  rt.EnterCall();
  const TScopeExit leave([&rt] { rt.LeaveCall(); });
  Value keep;  // the instance stays while its code runs
  if (me) keep = Value::FromObject(me);
  Frame f{rt, locals, me};
  RunBlock(f, p.body);
  if (p.resultSlot < 0) return Value();
  return std::move(locals[p.resultSlot]);
}

// A global procedure called with a count of arguments it has no parameters for: a function
// without parameters is called and its result indexed with them ("F(1)" for F's array).
[[gnu::noinline]] Value CallWithOtherCount(Frame& caller, Procedure& p, const ExprList& args) {
  if (!p.params.empty() || p.kind != ProcKind::Function) Raise(err::WrongArgCount, p.name);
  ArgBuffer indexes(caller, args, true);  // evaluated before the call, as arguments are
  LocalSlots locals(p.scope.slotCount);
  const Value result = RunBody(caller.rt, p, nullptr, locals.Data());
  return Indexed(caller, result, indexes, p.name);
}

// A global procedure called from script code. The arguments go straight into the callee's
// slots: a variable or an array element by reference, anything else as a value of its own.
[[gnu::always_inline]] inline Value CallFromScript(Frame& caller, Procedure& p,
                                                   const ExprList& args) {
  const int count = static_cast<int>(args.size());
  if (count != static_cast<int>(p.params.size())) [[unlikely]]
    return CallWithOtherCount(caller, p, args);
  std::optional<ElementPins> pins;  // made only for an array element passed by reference
  LocalSlots locals(p.scope.slotCount);
  const Procedure::Param* params = p.params.data();
  for (int i = 0; i < count; ++i) {
    Expr& arg = *args[i];
    if (!(params[i].byRef & arg.refers)) [[likely]] {  // one test: both are common
      locals.Fill(i, arg.Eval(caller));
      continue;
    }
    // A local or global variable, the common case, without a call.
    Value& slot =
        locals.Fill(i, arg.isName ? static_cast<IdentExpr&>(arg).VariableRef(caller) : Value());
    if (!slot.IsRef()) {
      if (Value* variable = arg.Argument(caller, pins ? *pins : pins.emplace(), slot))
        slot = ReferenceTo(caller, arg, variable);
    }
  }
  Value result = RunBody(caller.rt, p, nullptr, locals.Data());
  if (pins) [[unlikely]]  // released here, so that the common call without any goes straight on
    pins.reset();
  return result;
}

}  // namespace

Value Runtime::CallProcedure(Procedure& p, Instance* me, Value** args, int count) {
  if (count != static_cast<int>(p.params.size())) Raise(err::WrongArgCount, p.name);
  LocalSlots locals(p.scope.slotCount);
  for (int i = 0; i < count; ++i) {
    if (p.params[i].byRef)
      locals.Fill(i, args[i]->IsRef() ? args[i]->SameRef() : Value::Ref(args[i]));
    else
      locals.Fill(i, Value(args[i]->Deref()));
  }
  return RunBody(*this, p, me, locals.Data());
}

// ---- names ----

void NameRef::Resolve(Frame& f, bool call) {
  Runtime& rt = f.rt;
  if (scope) {
    auto it = scope->locals.find(key);
    if (it != scope->locals.end() && !it->second.implicit && !(call && it->second.result)) {
      kind = Kind::Local;
      slot = it->second.slot;
      arrayLocal = it->second.array;
      return;
    }
    if (scope->owner) {
      auto m = scope->owner->members.find(key);
      if (m != scope->owner->members.end()) {
        if (m->second.field >= 0) {
          kind = Kind::Field;
          slot = m->second.field;
        } else {
          kind = Kind::Member;
          member = &m->second;
        }
        return;
      }
    }
  }
  if (GlobalEntry* g = rt.FindGlobal(key)) {
    kind = Kind::Global;
    global = g;
    return;
  }
  if (const Value* object = rt.ResolveNamedItem(key)) {
    kind = Kind::Item;
    item = object;
    return;
  }
  if (const Builtin* b = FindBuiltin(key)) {
    kind = Kind::Builtin;
    builtin = b;
    return;
  }
  if (scope) {
    // A name used but never declared is a variable once something was put into it; until then
    // a call of it calls nothing.
    auto it = scope->locals.find(key);
    if (it != scope->locals.end() &&
        (it->second.reDim ||
         (!rt.OptionExplicit() && !(call && f.locals[it->second.slot].Deref().IsEmpty())))) {
      kind = Kind::Local;
      slot = it->second.slot;
      arrayLocal = it->second.array;
      return;
    }
  }
  if (call) Raise(err::TypeMismatch, name);  // defined nowhere: as the language says it
  if (rt.OptionExplicit()) Raise(err::Undefined, name);
  kind = Kind::Global;
  global = &rt.DeclareGlobal(name, GlobalEntry::Variable);
}

void Expr::Assign(Frame&, Value, bool) { Raise(err::IllegalAssignment); }

Value* Expr::Argument(Frame& f, ElementPins&, Value& value) {
  if (Value* variable = Ref(f)) return variable;
  value = Eval(f);
  return nullptr;
}

Value IdentExpr::Eval(Frame& f) {
  if (const Value* v = Peek(f)) return *v;
  return EvalOther(f);
}

Value IdentExpr::EvalOther(Frame& f) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, false);
  switch (ref.kind) {
    case NameRef::Kind::Local: return f.locals[ref.slot].Deref();
    case NameRef::Kind::Field: return f.me->Fields()[ref.slot];
    case NameRef::Kind::Member:
      return f.me->InvokeMember(*ref.member, ref.name, InvokeKind::Get, nullptr, 0, nullptr);
    case NameRef::Kind::Global:
      switch (ref.global->kind) {
        case GlobalEntry::Proc: return f.rt.CallProcedure(*ref.global->proc, nullptr, nullptr, 0);
        case GlobalEntry::Class: Raise(err::TypeMismatch, ref.name);
        default: return ref.global->value;
      }
    case NameRef::Kind::Item: return *ref.item;
    case NameRef::Kind::Builtin: return CallBuiltin(f, ref, kNoArgs);
    default: Raise(err::Undefined, ref.name);
  }
}

Value* IdentExpr::Ref(Frame& f) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, false);
  switch (ref.kind) {
    case NameRef::Kind::Local: return &f.locals[ref.slot].Deref();
    case NameRef::Kind::Field: return &f.me->Fields()[ref.slot];
    case NameRef::Kind::Global:
      return ref.global->kind == GlobalEntry::Variable ? &ref.global->value : nullptr;
    default: return nullptr;
  }
}

void IdentExpr::Assign(Frame& f, Value v, bool isSet) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, false);
  switch (ref.kind) {
    case NameRef::Kind::Local: f.locals[ref.slot].Deref() = std::move(v); return;
    case NameRef::Kind::Field: f.me->Fields()[ref.slot] = std::move(v); return;
    case NameRef::Kind::Member:
      f.me->InvokeMember(*ref.member, ref.name, isSet ? InvokeKind::Set : InvokeKind::Let, nullptr,
                         0, &v);
      return;
    case NameRef::Kind::Global:
      if (ref.global->kind == GlobalEntry::Variable) {
        ref.global->value = std::move(v);
        return;
      }
      Raise(err::IllegalAssignment, ref.name);
    case NameRef::Kind::Item:  // assigns the item's default property
      f.rt.InvokeMember(*ref.item, kDefaultMember, isSet ? InvokeKind::Set : InvokeKind::Let,
                        nullptr, 0, &v);
      return;
    default: Raise(err::IllegalAssignment, ref.name);
  }
}

void IdentExpr::Run(Frame& f) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, true);
  switch (ref.kind) {
    case NameRef::Kind::Member:
      f.me->InvokeMember(*ref.member, ref.name, InvokeKind::Call, nullptr, 0, nullptr);
      return;
    case NameRef::Kind::Item:
      f.rt.InvokeMember(*ref.item, kDefaultMember, InvokeKind::Call, nullptr, 0);
      return;
    case NameRef::Kind::Builtin: CallBuiltin(f, ref, kNoArgs, true); return;
    default: Eval(f);
  }
}

Value* CallExpr::Variable(Frame& f) {
  switch (ref.kind) {
    case NameRef::Kind::Local: return &f.locals[ref.slot].Deref();
    case NameRef::Kind::Field: return &f.me->Fields()[ref.slot];
    case NameRef::Kind::Global:
      return ref.global->kind == GlobalEntry::Variable ? &ref.global->value : nullptr;
    default: return nullptr;
  }
}

Value CallExpr::Eval(Frame& f) {
  // A script procedure's call first, laid out straight.
  constexpr auto kGlobal = NameRef::Kind::Global;
  if (__builtin_expect(ref.kind == kGlobal && ref.global->kind == GlobalEntry::Proc, 1))
    return CallFromScript(f, *ref.global->proc, args);
  if (ref.kind == NameRef::Kind::Builtin) return CallBuiltin(f, ref, args);
  return EvalOther(f);
}

Value CallExpr::EvalOther(Frame& f) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, true);
  switch (ref.kind) {
    case NameRef::Kind::Local: return IndexValue(f, f.locals[ref.slot], args, ref.name);
    case NameRef::Kind::Field: return IndexValue(f, f.me->Fields()[ref.slot], args, ref.name);
    case NameRef::Kind::Member: {
      ArgBuffer a(f, args, true);
      return f.me->InvokeMember(*ref.member, ref.name, InvokeKind::Get, a.Data(), a.Count(),
                                nullptr);
    }
    case NameRef::Kind::Global:
      if (ref.global->kind == GlobalEntry::Proc) return CallFromScript(f, *ref.global->proc, args);
      if (ref.global->kind == GlobalEntry::Class) Raise(err::TypeMismatch, ref.name);
      return IndexValue(f, ref.global->value, args, ref.name);
    case NameRef::Kind::Item: return IndexValue(f, *ref.item, args, ref.name);
    case NameRef::Kind::Builtin: return CallBuiltin(f, ref, args);
    default: Raise(err::SubNotDefined, ref.name);
  }
}

void CallExpr::Run(Frame& f) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, true);
  if (ref.kind != NameRef::Kind::Builtin) {
    Eval(f);
    return;
  }
  CallBuiltin(f, ref, args, true);
  if (ref.builtin->conversion) Raise(err::UnsupportedType, ref.name);
}

Value* CallExpr::Argument(Frame& f, ElementPins& pins, Value& value) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, true);
  Value* holder = Variable(f);
  if (!holder || !holder->Deref().IsArray()) {
    value = Eval(f);
    return nullptr;
  }
  return PinnedElement(f, *holder, args, pins, ref.name);
}

void CallExpr::Assign(Frame& f, Value v, bool isSet) {
  if (ref.kind == NameRef::Kind::Unresolved) ref.Resolve(f, true);
  switch (ref.kind) {
    case NameRef::Kind::Member: {
      ArgBuffer a(f, args, true);
      f.me->InvokeMember(*ref.member, ref.name, isSet ? InvokeKind::Set : InvokeKind::Let, a.Data(),
                         a.Count(), &v);
      return;
    }
    case NameRef::Kind::Item: {
      Value item = *ref.item;
      AssignIndexed(f, item, args, v, isSet, ref.name);
      return;
    }
    default:
      if (Value* holder = Variable(f)) {
        AssignIndexed(f, *holder, args, v, isSet, ref.name);
        return;
      }
      Raise(err::IllegalAssignment, ref.name);
  }
}

Value MemberExpr::Target(Frame& f) {
  if (object) return object->Eval(f);
  if (f.rt.WithDepth() <= f.withBase) Raise(err::UnqualifiedReference);
  return f.rt.InnermostWith();
}

Value MemberExpr::Eval(Frame& f) {
  Value t = Target(f);
  ArgBuffer a(f, args, true);
  return f.rt.InvokeMember(t, name, InvokeKind::Get, a.Data(), a.Count());
}

void MemberExpr::Run(Frame& f) {
  Value t = Target(f);
  ArgBuffer a(f, args, true);
  f.rt.InvokeMember(t, name, InvokeKind::Call, a.Data(), a.Count());
}

void MemberExpr::Assign(Frame& f, Value v, bool isSet) {
  Value t = Target(f);
  ArgBuffer a(f, args, true);
  f.rt.InvokeMember(t, name, isSet ? InvokeKind::Set : InvokeKind::Let, a.Data(), a.Count(), &v);
}

Value IndexExpr::Eval(Frame& f) {
  Value b = base->Eval(f);
  return IndexValue(f, b, args, u16());
}

Value* IndexExpr::Argument(Frame& f, ElementPins& pins, Value& value) {
  Value* holder = base->Argument(f, pins, value);
  if (!holder || !holder->Deref().IsArray()) {
    Value b = holder ? *holder : std::move(value);
    value = IndexValue(f, b, args, u16());
    return nullptr;
  }
  return PinnedElement(f, *holder, args, pins, u16());
}

void IndexExpr::Assign(Frame& f, Value v, bool isSet) {
  Value* holder = base->Ref(f);
  Value temp;
  if (!holder) {
    temp = base->Eval(f);
    holder = &temp;
  }
  AssignIndexed(f, *holder, args, v, isSet, u16());
}

Value UnaryExpr::Eval(Frame& f) {
  Value v = operand->Eval(f);
  if (v.IsObject()) v = f.rt.Prim(v);
  if (op == '-') return Negate(v);
  // Not
  switch (v.Type()) {
    case vtNull: return v;
    case vtBoolean: return Value::Boolean(v.LongBits() == 0);
    case vtEmpty: return Value::Integer(-1);
    case vtByte: return Value::Byte(~v.LongBits() & 0xFF);
    case vtInteger: return Value::Integer(~v.LongBits());
    case vtString: {
      double d;
      if (!ParseNumber(v.Str(), d)) return Value::Boolean(!ToBool(v));
      return Value::Long(~ToLong(v));
    }
    default: return Value::Long(~ToLong(v));
  }
}

bool Expr::Test(Frame& f) {
  Value v = Eval(f);
  if (v.IsObject()) v = f.rt.Prim(v);
  if (v.IsNull()) return false;
  return ToBool(v);
}

namespace {

constexpr bool IsComparison(char16_t op) {
  switch (op) {
    case '<':
    case '>':
    case '=':
    case OpNe:
    case OpLe:
    case OpGe: return true;
    default: return false;
  }
}

constexpr bool IsArithmetic(char16_t op) { return op == '+' || op == '-' || op == '*'; }

[[gnu::always_inline]] inline bool CompareInts(char16_t op, std::int32_t x, std::int32_t y) {
  switch (op) {
    case '<': return x < y;
    case '>': return x > y;
    case '=': return x == y;
    case OpNe: return x != y;
    case OpLe: return x <= y;
    default: return x >= y;
  }
}

// + - * \ and Mod of two small integers, before the result is typed. \ and Mod by zero fail.
[[gnu::always_inline]] inline std::int64_t IntArithmetic(char16_t op, std::int64_t x,
                                                         std::int64_t y) {
  switch (op) {
    case '+': return x + y;
    case '-': return x - y;
    case '*': return x * y;
    default: {
      if (y == 0) Raise(err::DivisionByZero);
      const std::int64_t r = op == '%' ? x % y : x / y;
      if (r > INT32_MAX) Raise(err::Overflow);  // the lowest Long over -1
      return r;
    }
  }
}

// An integer result typed as the language types it: an Integer when both operands were and it
// fits, else a Long; false when it fits neither (it is a Double).
[[gnu::always_inline]] inline bool TypedSmall(std::int64_t r, bool longs, SmallInt& out) {
  if (!longs && r >= -32768 && r <= 32767) [[likely]] {
    out = {static_cast<std::int32_t>(r), vtInteger};
    return true;
  }
  if (r < INT32_MIN || r > INT32_MAX) return false;
  out = {static_cast<std::int32_t>(r), vtLong};
  return true;
}

// The common case: an operator that TakesSmallIntegers on two small integers (Integer or Long).
[[gnu::always_inline]] inline Value IntResult(char16_t op, const Value& a, const Value& b) {
  std::int64_t r;
  switch (op) {
    case '+': r = std::int64_t{a.LongBits()} + b.LongBits(); break;
    case '-': r = std::int64_t{a.LongBits()} - b.LongBits(); break;
    case '*': r = std::int64_t{a.LongBits()} * b.LongBits(); break;
    case '\\':
    case '%': r = IntArithmetic(op, a.LongBits(), b.LongBits()); break;
    default: return Value::Boolean(CompareInts(op, a.LongBits(), b.LongBits()));
  }
  SmallInt typed;
  if (TypedSmall(r, a.Type() == vtLong || b.Type() == vtLong, typed)) return typed.ToValue();
  return Value::Double(static_cast<double>(r));
}

bool IsPlainNumber(const Value& v) { return v.Type() == vtDouble || v.IsSmallInt(); }
double NumberOf(const Value& v) { return v.Type() == vtDouble ? v.DoubleBits() : v.LongBits(); }

// The next common case: + - * on Doubles and small integers.
[[gnu::always_inline]] inline Value DoubleResult(char16_t op, const Value& a, const Value& b) {
  const double x = NumberOf(a), y = NumberOf(b);
  const double r = op == '+' ? x + y : op == '-' ? x - y : x * y;
  if (!std::isfinite(r)) Raise(err::Overflow);
  return Value::Double(r);
}

}  // namespace

bool TakesSmallIntegers(char16_t op) {
  return IsArithmetic(op) || IsComparison(op) || op == '\\' || op == '%';
}

// Everything but two plain numbers read in place.
template <class Op>
Value BinaryExpr::General(Frame& f, const Value* pa, Op o) {
  // Left to right: a variable is read before the right side runs; once it ran, a literal or
  // variable on the right is read in place all the same.
  Value a = pa ? *pa : left->Eval(f);
  if (const Value* in = right->InPlace(f); in && !in->IsObject() && !a.IsObject()) {
    if (a.IsSmallInt() && in->IsSmallInt() && intOperator) return IntResult(o, a, *in);
    return ApplyPlain(f, a, *in);
  }
  Value b = right->Eval(f);
  if (a.IsSmallInt() && b.IsSmallInt() && intOperator) return IntResult(o, a, b);
  return Apply(f, a, b);
}

template <class Op>
[[gnu::always_inline]] inline Value BinaryExpr::EvalAs(Frame& f, Op o) {
  // Operands that are literals and variables are read in place: no code runs between.
  const Value* pa = left->InPlace(f);
  const Value* pb = pa ? right->InPlace(f) : nullptr;
  if (pb && !pa->IsObject() && !pb->IsObject()) {
    if (pa->IsSmallInt() && pb->IsSmallInt() && intOperator) return IntResult(o, *pa, *pb);
    if (IsPlainNumber(*pa) && IsPlainNumber(*pb) && IsArithmetic(o))
      return DoubleResult(o, *pa, *pb);
    return ApplyPlain(f, *pa, *pb);
  }
  return General(f, pa, o);
}

Value BinaryExpr::Eval(Frame& f) { return EvalAs(f, op); }

Value ArithmeticExpr::Eval(Frame& f) {
  SmallInt small;
  Value value;
  if (EvalSmall(f, small, value)) return small.ToValue();
  return value;
}

namespace {

// A computed operand of small-integer arithmetic: true with its value in `small` when it is a
// small integer, else false with it in `value`. Nested arithmetic makes no Value between.
[[gnu::always_inline]] inline bool ComputedSmall(Frame& f, Expr& e, SmallInt& small, Value& value) {
  if (e.smallArithmetic) return static_cast<BinaryExpr&>(e).EvalSmall(f, small, value);
  value = e.Eval(f);
  if (!value.IsSmallInt()) return false;
  small = {value.LongBits(), value.Type()};
  return true;
}

}  // namespace

bool BinaryExpr::EvalSmall(Frame& f, SmallInt& small, Value& value) {
  // Each operand read in place where it stands, else computed; the left one is taken before
  // the right one runs. Anything but small integers goes the general way from where it is.
  SmallInt a, b;
  const Value* pa = left->InPlace(f);
  if (pa && pa->IsSmallInt()) {
    a = {pa->LongBits(), pa->Type()};
  } else if (pa || !ComputedSmall(f, *left, a, value)) {
    value = pa ? General(f, pa, op) : WithLeft(f, std::move(value));
    return false;
  }
  const Value* pb = right->InPlace(f);
  if (pb && pb->IsSmallInt()) {
    b = {pb->LongBits(), pb->Type()};
  } else if (pb || !ComputedSmall(f, *right, b, value)) {
    Value x = a.ToValue();
    Value y = pb ? *pb : std::move(value);
    value = Combine(f, x, y);
    return false;
  }
  const std::int64_t r = IntArithmetic(op, a.value, b.value);
  if (TypedSmall(r, a.type == vtLong || b.type == vtLong, small)) return true;
  value = Value::Double(static_cast<double>(r));
  return false;
}

Value BinaryExpr::WithLeft(Frame& f, Value a) {
  Value b = right->Eval(f);
  return Combine(f, a, b);
}

Value BinaryExpr::Combine(Frame& f, Value& a, Value& b) {
  if (a.IsSmallInt() && b.IsSmallInt() && intOperator) return IntResult(op, a, b);
  return Apply(f, a, b);
}

template <class Op>
[[gnu::always_inline]] inline bool BinaryExpr::TestAs(Frame& f, Op o) {
  // A comparison of small integers in place, without a Boolean made between.
  const Value* pa = left->InPlace(f);
  const Value* pb = right->InPlace(f);
  if (pa && pb && pa->IsSmallInt() && pb->IsSmallInt() && IsComparison(o))
    return CompareInts(o, pa->LongBits(), pb->LongBits());
  return TestOther(f, pa, pb);
}

bool BinaryExpr::Test(Frame& f) { return TestAs(f, op); }

namespace {

// A BinaryExpr whose operator is a constant: its evaluation has no tests of the operator.
template <char16_t Op>
struct OperatorExpr final : BinaryExpr {
  Value Eval(Frame& f) override { return EvalAs(f, std::integral_constant<char16_t, Op>()); }
  bool Test(Frame& f) override { return TestAs(f, std::integral_constant<char16_t, Op>()); }
};

}  // namespace

std::unique_ptr<BinaryExpr> NewBinaryExpr(char16_t op) {
  switch (op) {
    case '+': return std::make_unique<OperatorExpr<'+'>>();
    case '-': return std::make_unique<OperatorExpr<'-'>>();
    case '*': return std::make_unique<OperatorExpr<'*'>>();
    case '\\': return std::make_unique<OperatorExpr<'\\'>>();
    case '%': return std::make_unique<OperatorExpr<'%'>>();
    case '=': return std::make_unique<OperatorExpr<'='>>();
    case OpNe: return std::make_unique<OperatorExpr<OpNe>>();
    case '<': return std::make_unique<OperatorExpr<'<'>>();
    case '>': return std::make_unique<OperatorExpr<'>'>>();
    case OpLe: return std::make_unique<OperatorExpr<OpLe>>();
    case OpGe: return std::make_unique<OperatorExpr<OpGe>>();
    default: return std::make_unique<BinaryExpr>();
  }
}

bool BinaryExpr::TestOther(Frame& f, const Value* pa, const Value* pb) {
  if (!IsComparison(op)) return Expr::Test(f);
  Value a = pa ? *pa : left->Eval(f);
  Value b = pb ? *pb : right->Eval(f);
  if (a.IsSmallInt() && b.IsSmallInt()) return CompareInts(op, a.LongBits(), b.LongBits());
  Value r = Apply(f, a, b);
  return !r.IsNull() && ToBool(r);
}

// Everything but two small integers (which Eval and Test take themselves).
Value BinaryExpr::Apply(Frame& f, Value& a, Value& b) {
  if (op == 's') {  // Is
    const Value& l = a.Deref();
    const Value& r = b.Deref();
    if (!l.IsObject() || !r.IsObject()) Raise(err::ObjectRequired);
    const void* li = l.Obj() ? l.Obj()->Identity() : nullptr;
    const void* ri = r.Obj() ? r.Obj()->Identity() : nullptr;
    return Value::Boolean(li == ri);
  }
  if (a.IsObject()) a = f.rt.Prim(a);
  if (b.IsObject()) b = f.rt.Prim(b);
  return ApplyPlain(f, a, b);
}

// The same on values without objects.
Value BinaryExpr::ApplyPlain(Frame& f, const Value& a, const Value& b) {
  // Plain numbers first.
  if (IsPlainNumber(a) && IsPlainNumber(b)) {
    if (IsArithmetic(op)) return DoubleResult(op, a, b);
    const double x = NumberOf(a), y = NumberOf(b);
    switch (op) {
      case '<': return Value::Boolean(x < y);
      case '>': return Value::Boolean(x > y);
      case '=': return Value::Boolean(x == y);
      case OpNe: return Value::Boolean(x != y);
      case OpLe: return Value::Boolean(x <= y);
      case OpGe: return Value::Boolean(x >= y);
      default: return f.rt.Binary(op, a, b);
    }
  }
  switch (op) {
    case '=':
    case OpNe:
    case '<':
    case '>':
    case OpLe:
    case OpGe: {
      int c = f.rt.Compare(a, b, literalSide);
      if (c == 2) return Value::Null();
      switch (op) {
        case '=': return Value::Boolean(c == 0);
        case OpNe: return Value::Boolean(c != 0);
        case '<': return Value::Boolean(c < 0);
        case '>': return Value::Boolean(c > 0);
        case OpLe: return Value::Boolean(c <= 0);
        default: return Value::Boolean(c >= 0);
      }
    }
    default: return f.rt.Binary(op, a, b);
  }
}

Value NewExpr::Eval(Frame& f) {
  if (cls.kind == NameRef::Kind::Unresolved) {
    // The one class the language brings, also where the script declares its own of that name.
    if (cls.key == "regexp") return NewRegExp();
    GlobalEntry* g = f.rt.FindGlobal(cls.key);
    if (!g || g->kind != GlobalEntry::Class) Raise(err::ClassNotDefined, cls.name);
    cls.kind = NameRef::Kind::Global;
    cls.global = g;
  }
  if (cls.global->kind != GlobalEntry::Class) Raise(err::ClassNotDefined, cls.name);
  return f.rt.NewInstance(*cls.global->cls);
}

Value MeExpr::Eval(Frame& f) {
  if (!f.me) Raise(err::ObjectRequired, u"Me");
  return Value::FromObject(f.me);
}

// ---- statements ----

// ExecBlock, inlined where blocks run most: in procedure bodies, If branches and counted loops.
[[gnu::always_inline]] inline Flow RunBlock(Frame& f, Block& block) {
  auto s = block.begin();
  const auto end = block.end();
  if (s == end) return Flow::Normal;
  Flow flow;
  do {
    try {
      flow = (*s)->Exec(f);
    } catch (const std::exception&) {
      StatementFailed(f, **s);
      flow = Flow::Normal;
    }
    // One test per statement, and the one that ends normally runs on without a jump.
  } while (__builtin_expect(flow == Flow::Normal, 1) && ++s != end);
  return flow;
}

Flow ExecBlock(Frame& f, Block& block) { return RunBlock(f, block); }

[[gnu::always_inline]] inline void AssignStmt::Store(Frame& f, Value v) {
  if (isSet) [[unlikely]] {
    if (!v.Deref().IsObject()) Raise(err::ObjectRequired);
  } else if (v.IsObject()) [[unlikely]] {
    v = f.rt.Prim(v);
  }
  if (Value* variable = targetName ? targetName->Variable(f) : nullptr)
    *variable = std::move(v);
  else if (targetName)
    targetName->IdentExpr::Assign(f, std::move(v), isSet);
  else
    target->Assign(f, std::move(v), isSet);
}

Flow AssignStmt::Exec(Frame& f) {
  Store(f, value->Eval(f));
  return Flow::Normal;
}

Flow ArithmeticAssignStmt::Exec(Frame& f) {
  SmallInt small;
  Value v;
  if (!static_cast<ArithmeticExpr&>(*value).EvalSmall(f, small, v)) {
    Store(f, std::move(v));
  } else if (Value* variable = targetName ? targetName->Variable(f) : nullptr) {
    variable->SetLongInPlace(small.type, small.value);  // no Value made for it
  } else {
    Store(f, small.ToValue());
  }
  return Flow::Normal;
}

namespace {
// Appends `tail` to a string's text that nobody else shares. A text built by appending grows
// fourfold once large instead of twofold: fewer buffers are made and dropped, which the
// allocator would hand back to the system and fault in afresh for the next, at a cost that
// outweighs the appending itself.
void AppendTo(u16& text, std::u16string_view tail) {
  constexpr std::size_t kLarge = 4096;
  const std::size_t needed = text.size() + tail.size();
  if (needed > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
  if (needed > text.capacity() && text.size() >= kLarge)
    text.reserve(std::max(needed, std::min(4 * text.size(), tSizeLimits.stringLength)));
  if (tail.size() == 1)
    text.push_back(tail[0]);  // the common "s = s & c": no copy call
  else
    text.append(tail);
}
}  // namespace

Flow AppendStmt::Exec(Frame& f) {
  // A literal tail (the common case) is read where it stands, without a copy.
  const Value* t = tail->IsLiteral() ? tail->InPlace(f) : nullptr;
  Value made;
  if (!t || t->IsObject()) {
    made = tail->Eval(f);
    if (made.IsObject()) made = f.rt.Prim(made);
    t = &made;
  }
  auto& name = static_cast<IdentExpr&>(*target);  // the parser makes appends to names only
  Value* slot = name.Variable(f);
  if (!slot) slot = name.IdentExpr::Ref(f);
  if (u16* text = slot ? slot->UnsharedText() : nullptr; text && !t->IsNull()) {
    AppendTo(*text, *TextOf(*t));
    return Flow::Normal;
  }
  Value cur = target->Eval(f);
  if (cur.IsObject()) cur = f.rt.Prim(cur);
  target->Assign(f, f.rt.Binary('&', cur, *t), false);
  return Flow::Normal;
}

Flow IfStmt::Exec(Frame& f) {
  for (auto& branch : branches) {
    bool taken = true;  // a condition that failed (resumed) lets its branch run
    Attempt(f, branch.head, [&] { taken = branch.condition->Test(f); });
    if (taken) return RunBlock(f, branch.body);
  }
  return RunBlock(f, elseBlock);
}

// A loop whose head failed (resumed): the body runs once, then its end finds no loop set up.
Flow RunHeadless(Frame& f, Block& body, int error) {
  Flow flow = ExecBlock(f, body);
  if (flow == Flow::ExitFor) return Flow::Normal;
  if (flow != Flow::Normal) return flow;
  Raise(error);
}

Flow ForStmt::Exec(Frame& f) {
  Runtime& rt = f.rt;
  Value s, e, st;
  Value* c = nullptr;
  bool set = Attempt(f, *this, [&] {
    s = start->Eval(f);
    e = end->Eval(f);
    st = step ? step->Eval(f) : Value::Integer(1);
    if (s.IsObject()) s = rt.Prim(s);
    if (e.IsObject()) e = rt.Prim(e);
    if (st.IsObject()) st = rt.Prim(st);
    c = counter->Ref(f);
    if (!c) Raise(err::IllegalAssignment);
  });
  if (!set) return RunHeadless(f, body, err::ForNotInitialized);
  auto small = [](const Value& v) {
    return v.IsSmallInt() || v.Type() == vtByte || v.Type() == vtEmpty;
  };
  if (small(s) && small(e) && small(st)) {
    std::int64_t i = s.LongBits(), hi = e.LongBits(), inc = st.LongBits();
    if (s.IsEmpty()) i = 0;
    if (e.IsEmpty()) hi = 0;
    if (st.IsEmpty()) inc = 0;
    VarType type =
        (s.Type() == vtLong || e.Type() == vtLong || st.Type() == vtLong) ? vtLong : vtInteger;
    c->SetLongInPlace(type, static_cast<std::int32_t>(i));
    while (inc >= 0 ? i <= hi : i >= hi) {
      Flow flow = RunBlock(f, body);
      if (flow == Flow::ExitFor) break;
      if (flow != Flow::Normal) return flow;
      rt.Tick();  // the counter's storage stays where it is: c is still valid
      i = (c->IsSmallInt() ? c->LongBits() : static_cast<std::int64_t>(ToDouble(*c))) + inc;
      // The counter keeps the first value past the end, as the language defines.
      if (type == vtInteger && (i < -32768 || i > 32767)) type = vtLong;
      if (i < INT32_MIN || i > INT32_MAX) {
        *c = Value::Double(static_cast<double>(i));
        break;
      }
      c->SetLongInPlace(type, static_cast<std::int32_t>(i));
    }
    return Flow::Normal;
  }
  double i = ToDouble(s), hi = ToDouble(e), inc = ToDouble(st);
  *c = Value::Double(i);
  while (inc >= 0 ? i <= hi : i >= hi) {
    Flow flow = ExecBlock(f, body);
    if (flow == Flow::ExitFor) break;
    if (flow != Flow::Normal) return flow;
    rt.Tick();
    i = ToDouble(rt.Prim(*c)) + inc;
    *c = Value::Double(i);
  }
  return Flow::Normal;
}

Flow ForEachStmt::Exec(Frame& f) {
  std::vector<Value> items;
  bool collection = false;
  bool set = Attempt(f, *this, [&] {
    Value g = group->Eval(f);
    collection = g.Deref().IsObject();
    items = f.rt.ElementsOf(g);
  });
  if (!set) return RunHeadless(f, body, err::NotCollection);
  for (Value& item : items) {
    counter->Assign(f, item, item.IsObject());
    Flow flow = ExecBlock(f, body);
    if (flow == Flow::ExitFor) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
    f.rt.Tick();
  }
  // A collection's enumerator, asked once more at the end, leaves the variable Empty.
  if (collection) counter->Assign(f, Value(), false);
  return Flow::Normal;
}

Flow DoStmt::Exec(Frame& f) {
  // A condition that failed (resumed) goes on with the next statement: at the top the body,
  // at the bottom the one after the loop.
  auto goesOn = [&](bool onFailure) {
    bool result = onFailure;
    Attempt(f, atTop ? *this : bottom, [&] { result = condition->Test(f) != until; });
    return result;
  };
  for (;;) {
    if (atTop && condition && !goesOn(true)) break;
    Flow flow = ExecBlock(f, body);
    if (flow == Flow::ExitDo) break;
    if (flow != Flow::Normal) return flow;
    if (!atTop && condition && !goesOn(false)) break;
    f.rt.Tick();
  }
  return Flow::Normal;
}

bool SelectStmt::Matches(Frame& f, const Value& v, Expr& test) {
  Value x = test.Eval(f);
  if (x.IsObject()) x = f.rt.Prim(x);
  return f.rt.Compare(v, x, test.IsLiteral() ? 2 : 0) == 0;
}

Flow SelectStmt::Exec(Frame& f) {
  // A subject that failed (resumed) goes on after the statement; a test that failed runs its case.
  Value v;
  bool known = Attempt(f, *this, [&] {
    v = subject->Eval(f);
    if (v.IsObject()) v = f.rt.Prim(v);
  });
  if (!known) return Flow::Normal;
  for (auto& c : cases) {
    for (auto& t : c.tests) {
      bool hit = true;
      Attempt(f, *this, [&] { hit = Matches(f, v, *t); });
      if (hit) return ExecBlock(f, c.body);
    }
  }
  return hasElse ? ExecBlock(f, elseBlock) : Flow::Normal;
}

Flow WithStmt::Exec(Frame& f) {
  // An object that failed (resumed) leaves the body without one: its members raise errors.
  Value target;
  Attempt(f, *this, [&] {
    target = object->Eval(f);
    if (!target.Deref().IsObject()) Raise(err::ObjectRequired);
  });
  f.rt.PushWith(std::move(target));
  const TScopeExit pop([&f] { f.rt.PopWith(); });
  return ExecBlock(f, body);
}

Flow OnErrorStmt::Exec(Frame& f) {
  f.resumeNext = resumeNext;
  f.rt.Err().Clear();
  return Flow::Normal;
}

Flow DimArrayStmt::Exec(Frame& f) {
  for (auto& item : items) {
    Value* target = item.target->Ref(f);
    if (!target) Raise(err::IllegalAssignment);
    // A fixed or locked array is refused before its new bounds are looked at, by ReDim
    // Preserve after them.
    auto refuse = [&] {
      if (redim && target->IsArray() && (target->Fixed() || target->Arr()->locks))
        Raise(err::ArrayLocked);
    };
    if (!preserve) refuse();
    std::vector<std::int32_t> upper;
    for (auto& b : item.bounds) {
      Value v = b->Eval(f);
      upper.push_back(ToLong(v.IsObject() ? f.rt.Prim(v) : v));
    }
    if (preserve) refuse();
    if (!redim) {
      *target = MakeArray(upper);
      target->MarkFixed(!upper.empty());
      continue;
    }
    Value fresh = MakeArray(upper);
    if (preserve && target->IsArray() && !target->Arr()->dims.empty()) {
      ArrayRep& old = *target->Arr();
      ArrayRep& neu = *fresh.Arr();
      if (old.dims.size() != neu.dims.size()) Raise(err::SubscriptOutOfRange);
      for (size_t d = 0; d + 1 < old.dims.size(); ++d)
        if (old.dims[d].count != neu.dims[d].count) Raise(err::SubscriptOutOfRange);
      // Only the last dimension may change, so the kept elements are a prefix.
      size_t keep = std::min(old.items.size(), neu.items.size());
      for (size_t k = 0; k < keep; ++k) neu.items[k] = old.items[k];
    }
    *target = std::move(fresh);
  }
  return Flow::Normal;
}

Flow EraseStmt::Exec(Frame& f) {
  Value* v = target->Ref(f);
  if (!v || !v->IsArray()) Raise(err::TypeMismatch);
  if (v->Arr()->locks) Raise(err::ArrayLocked);
  if (v->Fixed()) {
    for (Value& item : UnshareArray(*v).items) item = Value();
  } else {
    *v = MakeArray({});
  }
  return Flow::Normal;
}

}  // namespace vbs
