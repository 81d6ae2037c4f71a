/*
 * Implements the interpreter's runtime: per-thread reuse of string bodies, deferred deletion of
 * arrays and objects, the language's operators on plain values, the Runtime's entry points,
 * arrays, and script class instances. Host calls come in through Execute, Evaluate, InvokeGlobal
 * or InvokeFromOutside. Each holds an OutsideCall that resets the stack limit, step count and
 * interrupt flag, but only on the outermost entry. Arithmetic operators rank both operands (Rank)
 * and type the result by the higher rank. Instances record the runtime's generation, so after
 * Clear they refuse every call.
 */
#include "platform/script/Runtime.h"

#include <pthread.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/script/Ast.h"
#include "platform/script/Convert.h"
#include "platform/script/Limits.h"
#include "platform/script/Parser.h"

namespace vbs {

Object* MakeErrObject(Runtime& rt);
void AddBuiltinConstants(Runtime& rt);

// Objects that are not collections keep this default, so For Each over them raises Not a
// collection.
std::vector<Value> Object::Elements(Runtime&) { Raise(err::NotCollection); }

namespace {
// What is waiting to be deleted on this thread while a deletion is under way.
struct Reaper {
  // True while Drain's loop runs. A nested Drain then returns at once and leaves its new entries
  // to the outer loop.
  bool draining = false;
  std::vector<ArrayRep*> arrays;
  std::vector<Object*> objects;

  // Deleting one array or object may release others. Those come back through DestroyArray or
  // DestroyLater onto these lists instead of recursing. A long chain of values holding values is
  // therefore freed in one loop, at flat stack depth.
  void Drain() noexcept {
    if (draining) return;
    draining = true;
    while (!arrays.empty() || !objects.empty()) {
      if (!arrays.empty()) {
        ArrayRep* a = arrays.back();
        arrays.pop_back();
        delete a;
      } else {
        Object* o = objects.back();
        objects.pop_back();
        delete o;
      }
    }
    draining = false;
  }
};
thread_local Reaper tReaper;
}  // namespace

namespace {
// Set when this thread's pools below have gone (the thread ends): strings dropped later, by
// objects that outlive them, go straight to the allocator.
thread_local bool tPoolsGone = false;

// String bodies given back on this thread, for the next ones made.
class StrRepPool {
 public:
  // Marks the pools gone first, so bodies released while or after this thread's pools are
  // destroyed bypass them. Then it frees each block it kept.
  ~StrRepPool() {
    tPoolsGone = true;
    while (FFree) ::operator delete(std::exchange(FFree, FFree->next));
  }
  // Reuses a block from the free list or allocates a new one. Only StrRep-sized requests reach
  // here (see operator new).
  void* Take() {
    if (!FFree) return ::operator new(sizeof(StrRep));
    --FCount;
    return std::exchange(FFree, FFree->next);
  }
  // Keeps at most kKept (1024) blocks and frees any past that. A kept block's own storage becomes
  // its free-list link.
  void Give(void* body) noexcept {
    if (FCount == kKept) {
      ::operator delete(body);
      return;
    }
    ++FCount;
    FFree = new (body) Link{FFree};
  }

 private:
  struct Link {
    Link* next;
  };
  static constexpr int kKept = 1024;
  Link* FFree = nullptr;
  int FCount = 0;
};
thread_local StrRepPool tStrRepPool;

// Frees this thread's kept string bodies when the thread ends.
struct KeptBodiesOwner {
  // Built on the first Drop of a thread; setting the state to Open lets Drop keep bodies from then
  // on.
  KeptBodiesOwner() { tKeptBodies.state = KeptBodies::Open; }
  // Closed stops Drop from keeping more bodies while the thread ends, then each kept body is
  // deleted.
  ~KeptBodiesOwner() {
    KeptBodies& kept = tKeptBodies;
    kept.state = KeptBodies::Closed;
    while (kept.count) delete kept.bodies[--kept.count];
  }
};
}  // namespace

// Starts as NoOwner with no bodies and needs no dynamic initialization, so it can be read on a
// thread before any constructor has run.
thread_local constinit KeptBodies tKeptBodies{};

// Keeps the body for NewText when the list is Open, has room below kMost, and the text's capacity
// is at most kLargest. The text is cleared but keeps its buffer. Any other body is deleted, and
// its block goes to the pool.
void StrRep::Drop(StrRep* body) noexcept {
  KeptBodies& kept = tKeptBodies;
  if (kept.state == KeptBodies::NoOwner) [[unlikely]] {
    // A function-local thread_local is constructed on first reach only, so threads that never drop
    // a string build no owner.
    static thread_local KeptBodiesOwner owner;  // from the first body kept on the thread on
  }
  if (kept.state == KeptBodies::Open && kept.count < KeptBodies::kMost &&
      body->text.capacity() <= KeptBodies::kLargest) {
    body->text.clear();
    kept.bodies[kept.count++] = body;
    return;
  }
  delete body;
}

StrRep* StrRep::MakeNew(std::size_t capacity) {
  auto* body = new StrRep;
  Reserve(body, capacity);
  return body;
}

void StrRep::Reserve(StrRep* body, std::size_t capacity) {
  try {
    body->text.reserve(capacity);
  } catch (...) {
    // Without this the fresh body would leak when reserve fails; it is dropped before the
    // exception goes on.
    Drop(body);
    throw;
  }
}

// Takes a kept body's buffer, when there is one, so a new string reuses its capacity. The emptied
// body is deleted and its block returns to the pool. reserve then grows the buffer only if it is
// still too small.
u16 NewText(std::size_t capacity) {
  u16 text;
  KeptBodies& kept = tKeptBodies;
  if (kept.count) {
    StrRep* body = kept.bodies[--kept.count];
    text = std::move(body->text);
    delete body;
  }
  text.reserve(capacity);
  return text;
}

void* StrRep::operator new(std::size_t size) {
  // Only requests of exactly StrRep's size use the pool. A request of any other size, or any
  // request after this thread's pools are gone, goes to the global allocator.
  return size == sizeof(StrRep) && !tPoolsGone ? tStrRepPool.Take() : ::operator new(size);
}

void StrRep::operator delete(void* body) noexcept {
  if (tPoolsGone)
    ::operator delete(body);
  else
    tStrRepPool.Give(body);
}

// Queued rather than deleted at once, so a deletion already under way on this thread finishes
// first.
void DestroyArray(ArrayRep* array) noexcept {
  tReaper.arrays.push_back(array);
  tReaper.Drain();
}

void Object::DestroyLater(Object* object) noexcept {
  tReaper.objects.push_back(object);
  tReaper.Drain();
}

// Gives the lowest address script calls may reach on this thread: the stack's low end plus
// kStackReserve, or half the stack if that is smaller. The reserve is room for native frames below
// the deepest script call. Returns null when the stack's extent cannot be read; EnterCall then
// checks call depth only.
const char* ThreadStackLimit() {
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  if (!base) return nullptr;
  size_t reserve = std::min(kStackReserve, size / 2);
  return static_cast<const char*>(base) + reserve;
}

namespace {

// Orders the numeric types by how wide a result they need. For example, Byte and Integer have
// ranks 1 and 2, so their result is typed as an Integer.
int Rank(const Value& v) {
  switch (v.Type()) {
    case vtByte: return 1;
    case vtEmpty:
    case vtBoolean:
    case vtInteger: return 2;
    case vtLong: return 3;
    case vtSingle: return 4;
    case vtCurrency: return 6;
    case vtDate: return 7;
    default: return 5;  // Double, and strings converted to numbers
  }
}

std::int64_t IntOf(const Value& v) { return v.IsEmpty() ? 0 : v.LongBits(); }

// Picks the narrowest type at or above `rank` that holds r. Byte 200 + Byte 100 = 300 leaves
// Byte's range and becomes an Integer. Integer 32767 + 1 becomes the Long 32768. Past Long's range
// the result is a Double.
Value TypedWhole(std::int64_t r, int rank) {
  if (rank == 1 && r >= 0 && r <= 255) return Value::Byte(static_cast<int>(r));
  if (rank <= 2 && r >= -32768 && r <= 32767) return Value::Integer(static_cast<int>(r));
  if (r >= INT32_MIN && r <= INT32_MAX) return Value::Long(static_cast<std::int32_t>(r));
  return Value::Double(static_cast<double>(r));
}

// The text & takes of a value: a string's own, an integer's written into `digits`, nothing for
// Null, any other converted into `own`.
std::u16string_view ConcatText(const Value& v, char16_t (&digits)[kIntegerDigits], u16& own) {
  switch (v.Type()) {
    case vtString: return v.Str();
    case vtNull: return {};
    case vtInteger:
    case vtLong: return FormatInteger(v.LongBits(), digits);
    default: return own = ToString(v);
  }
}

Value Concat(const Value& a, const Value& b) {
  // Only two Nulls give Null; one Null side adds no text, so "a" & Null is "a".
  if (a.IsNull() && b.IsNull()) return Value::Null();
  char16_t leftDigits[kIntegerDigits], rightDigits[kIntegerDigits];
  u16 leftOwn, rightOwn;
  const std::u16string_view left = ConcatText(a, leftDigits, leftOwn);
  const std::u16string_view right = ConcatText(b, rightDigits, rightOwn);
  // The length is checked against the thread's string limit before anything is allocated, and the
  // result is reserved once at full size.
  if (left.size() + right.size() > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
  NewString result(left.size() + right.size());
  result.Text().append(left).append(right);
  return result.Take();
}

Value Arith(char16_t op, const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return Value::Null();
  // + on two strings concatenates, and a string plus Empty is that string unchanged. Every other
  // pairing is numeric.
  if (op == '+') {
    if (a.IsString() && b.IsString()) return Concat(a, b);
    if (a.IsString() && b.IsEmpty()) return a;
    if (a.IsEmpty() && b.IsString()) return b;
  }
  int ra = Rank(a), rb = Rank(b), r = std::max(ra, rb);
  // Up to rank 3 both sides are 32-bit whole numbers, so their sum, difference or product is exact
  // in 64 bits before TypedWhole types it.
  if (r <= 3) {
    std::int64_t x = IntOf(a), y = IntOf(b);
    std::int64_t res = op == '+' ? x + y : op == '-' ? x - y : x * y;
    return TypedWhole(res, r);
  }
  double x = ToDouble(a), y = ToDouble(b);
  double res = op == '+' ? x + y : op == '-' ? x - y : x * y;
  if (!std::isfinite(res)) Raise(err::Overflow);
  // With a Date operand, Date - Date and any product give a Double. Every other result stays a
  // Date.
  if (r == 7) {
    if (op == '-' && ra == 7 && rb == 7) return Value::Double(res);
    if (op == '*') return Value::Double(res);
    return Value::Date(res);
  }
  // Currency with a Single or Double gives a Double. Otherwise the result is scaled by 10000 and
  // rounded by BankersRound, e.g. 3.5 becomes 35000.
  if (r == 6) {
    if (ra == 4 || ra == 5 || rb == 4 || rb == 5) return Value::Double(res);
    double scaled = BankersRound(res * 10000.0);
    // These bounds are std::int64_t's range, so the cast below cannot overflow.
    if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) Raise(err::Overflow);
    return Value::Currency(static_cast<std::int64_t>(scaled));
  }
  // The result is a Single only when neither side is a Long: Single + Integer is a Single, Single
  // + Long a Double.
  if (r == 4 && ra != 3 && rb != 3) {
    if (std::fabs(res) > 3.402823466e38) Raise(err::Overflow);
    return Value::Single(res);
  }
  return Value::Double(res);
}

// Empty gives 0. A string that does not parse as a number goes through ToBool to -1 or 0. Every
// other value goes through ToLong.
std::int64_t LogicInt(const Value& v) {
  if (v.IsEmpty()) return 0;
  if (v.Type() == vtString) {
    double d;
    if (!ParseNumber(v.Str(), d)) return ToBool(v) ? -1 : 0;
  }
  return ToLong(v);
}

// Null and strings are never false here, so Null And "0" stays Null.
bool IsFalse(const Value& v) { return !v.IsNull() && !v.IsString() && LogicInt(v) == 0; }
// Only a Boolean True counts; an Integer -1 does not.
bool IsTrue(const Value& v) { return v.Type() == vtBoolean && v.LongBits() != 0; }

// a, o and x give bitwise AND, OR and XOR, e gives the complement of XOR, and any other op gives
// ~x | y. All work on 64-bit integers.
Value Logic(char16_t op, const Value& a, const Value& b) {
  // With a Null side, the other side decides. For a, a false other is returned (Null a False is
  // False). For o, a Boolean True other is returned. For i, Null then True gives True, and false
  // then Null gives True. Everything else is Null.
  if (a.IsNull() || b.IsNull()) {
    const Value& other = a.IsNull() ? b : a;
    switch (op) {
      case 'a': return IsFalse(other) ? other : Value::Null();
      case 'o': return IsTrue(other) ? other : Value::Null();
      case 'i':
        if (a.IsNull() && IsTrue(b)) return b;
        if (b.IsNull() && !a.IsNull() && IsFalse(a)) return Value::Boolean(true);
        return Value::Null();
      default: return Value::Null();
    }
  }
  std::int64_t x = LogicInt(a), y = LogicInt(b), r = 0;
  switch (op) {
    case 'a': r = x & y; break;
    case 'o': r = x | y; break;
    case 'x': r = x ^ y; break;
    case 'e': r = ~(x ^ y); break;
    default: r = ~x | y; break;
  }
  // Two Booleans give a Boolean. Otherwise the higher rank types the truncated result, and rank 3
  // and above (Double too) gives a Long. Integer 12 a Integer 10 gives Integer 8.
  if (a.Type() == vtBoolean && b.Type() == vtBoolean) return Value::Boolean(r != 0);
  int rank = std::max(Rank(a), Rank(b));
  if (rank == 1) return Value::Byte(static_cast<int>(r & 0xFF));
  if (rank == 2) return Value::Integer(static_cast<std::int16_t>(r));
  return Value::Long(static_cast<std::int32_t>(r));
}

// Binary mode compares UTF-16 code units. Text mode folds only ASCII a–z to upper case, so "abc"
// against "ABD" gives -1, while other letters still compare by code. A string that is a prefix of
// the other is the lesser.
int CompareText(const u16& a, const u16& b, bool text) {
  if (!text) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

// ---- the runtime ----

Runtime::Runtime() : FErrObject(MakeErrObject(*this)) { AddBuiltinConstants(*this); }

Runtime::~Runtime() {
  // Clear runs while FErrObject is still held; the runtime's own reference to the Err object is
  // dropped last.
  Clear();
  FErrObject->Release();
}

// The second pass clears values that Class_Terminate code, run as the first pass released objects,
// stored into globals again.
void Runtime::Clear() {
  // Values first, so Class_Terminate still finds the code it runs; then everything else.
  for (int pass = 0; pass < 2; ++pass)
    for (GlobalEntry& g : FGlobals) g.value = Value();
  // Bumping the generation makes every existing Instance report not Alive, so it refuses calls and
  // skips Class_Terminate once the classes below are freed.
  ++FGeneration;
  FItems.clear();
  FGlobals.clear();
  FGlobalIndex.clear();
  FProcs.clear();
  FClasses.clear();
  FOptionExplicit = false;
  FErr.Clear();
}

void Runtime::Reset() {
  Clear();
  AddBuiltinConstants(*this);
}

// Limits count per call from outside (not for the host's callbacks that call back in): the
// stack of the calling thread, the steps taken, an interruption asked for.
Runtime::OutsideCall::OutsideCall(Runtime& rt) : FRuntime(rt) {
  // Only the outermost entry resets the stack limit, step count and interrupt flag. A host
  // callback that calls back in shares the outer call's counts.
  if (rt.FEntries++ == 0) {
    rt.FStackLimit = ThreadStackLimit();
    rt.FSteps = 0;
    rt.FInterrupt.store(false);
  }
}

Runtime::OutsideCall::~OutsideCall() { --FRuntime.FEntries; }

namespace {
// The frame code compiled for `caller` runs in: over the locals of its procedure, or global.
Frame FrameFor(Runtime& rt, const Caller& caller) {
  // A null scope means global code: the frame has no locals and no instance.
  if (!caller.scope) return Frame{rt, nullptr, nullptr};
  return Frame{rt, caller.frame->locals, caller.frame->me};
}
}  // namespace

void Runtime::Execute(const u16& text, int firstLine, const Caller& caller) {
  OutsideCall call(*this);
  // The global code runs once; procedures and classes stay with the runtime.
  std::unique_ptr<Block> unit = Compile(*this, text, firstLine, caller.scope);
  Frame f = FrameFor(*this, caller);
  ExecBlock(f, *unit);
}

Value Runtime::Evaluate(const u16& text, const Caller& caller) {
  OutsideCall call(*this);
  ExprPtr e = CompileExpression(*this, text, caller.scope);
  Frame f = FrameFor(*this, caller);
  try {
    return e->Eval(f);
  } catch (ScriptError& ex) {
    if (ex.line < 0) {
      ex.line = 0;
      ex.column = 0;
    }
    throw;
  }
}

void Runtime::AddNamedItem(const u16& name) {
  // Adding a name again replaces its entry as unresolved, so the host is asked again on its next
  // use.
  FItems[LowerName(name)] = NamedItem{name, Value(), false};
}

void Runtime::AddConstant(const u16& name, Value value) {
  GlobalEntry& g = DeclareGlobal(name, GlobalEntry::Constant);
  g.value = std::move(value);
}

GlobalEntry* Runtime::FindGlobal(const std::string& key) {
  auto it = FGlobalIndex.find(key);
  // The pointer stays valid as globals are added, because push_back at the end of a deque moves no
  // element.
  return it == FGlobalIndex.end() ? nullptr : &FGlobals[it->second];
}

int Runtime::GlobalIndex(const std::string& key) const {
  auto it = FGlobalIndex.find(key);
  return it == FGlobalIndex.end() ? -1 : it->second;
}

GlobalEntry& Runtime::DeclareGlobal(const u16& name, GlobalEntry::Kind kind) {
  std::string key = LowerName(name);
  auto it = FGlobalIndex.find(key);
  if (it != FGlobalIndex.end()) {
    GlobalEntry& g = FGlobals[it->second];
    // Only a non-Variable kind overwrites the kind, so a Dim after a Const or Sub of the same name
    // keeps the earlier kind.
    if (kind != GlobalEntry::Variable) g.kind = kind;
    return g;
  }
  FGlobalIndex[key] = static_cast<int>(FGlobals.size());
  FGlobals.push_back(GlobalEntry{kind, name, Value(), nullptr, nullptr});
  return FGlobals.back();
}

const Value* Runtime::ResolveNamedItem(const std::string& key) {
  auto it = FItems.find(key);
  if (it == FItems.end()) return nullptr;
  NamedItem& item = it->second;
  // The host is asked once per item. An Empty answer raises Object required and leaves the item
  // unresolved, so the next use asks again.
  if (!item.resolved) {
    if (!FHooks.resolveItem) Raise(err::ObjectRequired, item.name);
    item.object = FHooks.resolveItem(item.name);
    if (item.object.IsEmpty()) Raise(err::ObjectRequired, item.name);
    item.resolved = true;
  }
  return &item.object;
}

Value Runtime::CreateObject(const u16& progId) {
  if (!FHooks.createObject) Raise(err::CantCreateObject, progId);
  return FHooks.createObject(progId);
}

Value Runtime::InvokeGlobal(GlobalEntry& g, InvokeKind kind, Value** args, int count,
                            const Value* put) {
  OutsideCall call(*this);
  switch (g.kind) {
    case GlobalEntry::Proc: {
      // Assigning to a procedure is illegal, and a class cannot be reached from outside.
      if (kind == InvokeKind::Let || kind == InvokeKind::Set) Raise(err::IllegalAssignment, g.name);
      return CallProcedure(*g.proc, nullptr, args, count);
    }
    case GlobalEntry::Class: Raise(err::NotSupported, g.name);
    default:
      if (kind == InvokeKind::Let || kind == InvokeKind::Set) {
        if (g.kind == GlobalEntry::Constant) Raise(err::IllegalAssignment, g.name);
        if (count == 0) {
          // A Let of an object stores its default value through Prim; a Set stores the object
          // itself.
          g.value = kind == InvokeKind::Let && put->IsObject() ? Prim(*put) : *put;
        } else {
          if (!g.value.IsArray()) Raise(err::TypeMismatch, g.name);
          *ArrayElement(UnshareArray(g.value), args, count, *this) = *put;
        }
        return Value();
      }
      if (count == 0) return g.value;
      // A read with arguments indexes an array; for any other value it calls the value's default
      // member with them.
      if (g.value.IsArray()) return *ArrayElement(*g.value.Arr(), args, count, *this);
      return InvokeMember(g.value, kDefaultMember, kind, args, count);
  }
}

Value Runtime::InvokeFromOutside(const Value& object, const MemberName& name, InvokeKind kind,
                                 Value** args, int count, const Value* put) {
  OutsideCall call(*this);
  return InvokeMember(object, name, kind, args, count, put);
}

void Runtime::SetErrFrom(const ScriptError& e) {
  FErr.number = e.number;
  // An error without text takes the standard text for its number, and one without a source takes
  // the runtime-error source.
  FErr.description = e.description.empty() ? ErrorText(e.number) : e.description;
  FErr.source = e.source.empty() ? u16(u"VBScript runtime error") : e.source;
  FErr.helpFile = e.helpFile;
  FErr.helpContext = e.helpContext;
}

// Tick calls this once every 1024 steps, and the steps are added in that batch. The step limit is
// thus checked at 1024-step grain, and a run may go up to 1023 steps past it. exchange clears the
// interrupt as it reads it, so one Interrupt stops one run.
void Runtime::Poll() {
  FTicks = 1024;
  if (FInterrupt.exchange(false)) Raise(err::Interrupted);
  if (FStepLimit) {
    FSteps += 1024;
    if (FSteps > FStepLimit) Raise(err::Interrupted);
  }
}

Value Runtime::NewInstance(ClassDef& cls) {
  // obj owns the new instance before Class_Initialize runs, so an error there releases it.
  Value obj = Value::AdoptObject(new Instance(*this, cls));
  if (cls.initialize) CallProcedure(*cls.initialize, static_cast<Instance*>(obj.Obj()), nullptr, 0);
  return obj;
}

Value Runtime::Prim(const Value& v) {
  const Value& d = v.Deref();
  if (!d.IsObject()) return d;
  if (d.IsNothing()) Raise(err::ObjectNotSet);
  // The default member is read once; a result that is itself an object is not followed further and
  // raises Not supported.
  Value r = InvokeMember(d, kDefaultMember, InvokeKind::Get, nullptr, 0);
  if (r.IsObject()) Raise(err::NotSupported);
  return r;
}

Value Runtime::InvokeMember(const Value& object, const MemberName& name, InvokeKind kind,
                            Value** args, int count, const Value* put) {
  const Value& o = object.Deref();
  if (!o.IsObject() || o.IsNothing()) Raise(err::ObjectRequired, name.text);
  // keep holds a reference for the call's length, so the object survives a call that overwrites
  // the variable holding it.
  Value keep = o;
  return keep.Obj()->Invoke(*this, name, kind, args, count, put);
}

std::vector<Value> Runtime::ElementsOf(const Value& v) {
  const Value& d = v.Deref();
  // An array gives a copy of its items, so the caller walks a snapshot even if the array changes
  // meanwhile.
  if (d.IsArray()) return d.Arr()->items;
  if (d.IsObject() && !d.IsNothing()) {
    Value keep = d;
    return keep.Obj()->Elements(*this);
  }
  if (d.IsObject()) Raise(err::ObjectRequired);
  Raise(err::NotCollection);
}

// A negative argument reseeds from the bits of its value as a float, so the same negative argument
// always starts the same sequence. 0 repeats the last number. Any other steps the 24-bit
// generator, and the result is the seed over 2^24, in [0, 1).
double Runtime::Rnd(double arg) {
  if (arg < 0) {
    float f = static_cast<float>(arg);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    FRndSeed = (bits + (bits >> 24)) & 0xFFFFFF;
  } else if (arg == 0) {
    return FLastRnd;
  }
  FRndSeed = (FRndSeed * 1140671485u + 12820163u) & 0xFFFFFF;
  FLastRnd = static_cast<double>(FRndSeed) / 16777216.0;
  return FLastRnd;
}

void Runtime::Randomize(double seed, bool useTimer) {
  if (useTimer) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The timer seed is the seconds into the current UTC day, with the nanoseconds as a fraction.
    seed = static_cast<double>(ts.tv_sec % 86400) + ts.tv_nsec / 1e9;
  }
  double d = seed;
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  // The upper 32 bits of the seed's double are folded: each is XORed with its own top half. The
  // low 16 bits of that become bits 8–23 of the seed, which keeps its own low 8 bits, so the
  // result also depends on the sequence so far.
  std::uint32_t hi = static_cast<std::uint32_t>(bits >> 32);
  hi ^= hi >> 16;
  FRndSeed = (FRndSeed & 0xFF) | ((hi & 0xFFFF) << 8);
}

Value Runtime::Binary(char16_t op, const Value& a, const Value& b) {
  switch (op) {
    case '+':
    case '-':
    case '*': return Arith(op, a, b);
    case '&': return Concat(a, b);
    case '/': {
      if (a.IsNull() || b.IsNull()) return Value::Null();
      double x = ToDouble(a), y = ToDouble(b);
      // 0 / 0 raises Overflow, and any other x / 0 raises Division by zero. The quotient is always
      // a Double.
      if (y == 0) Raise(x == 0 ? err::Overflow : err::DivisionByZero);
      double r = x / y;
      if (!std::isfinite(r)) Raise(err::Overflow);
      return Value::Double(r);
    }
    case '\\':
    case '%': {
      if (a.IsNull() || b.IsNull()) return Value::Null();
      // Both sides are truncated to whole numbers by ToLong, then divided in 64 bits, rounding
      // toward zero as C++ does.
      std::int64_t x = ToLong(a), y = ToLong(b);
      if (y == 0) Raise(err::DivisionByZero);
      std::int64_t r = op == '\\' ? x / y : x % y;
      int rank = std::max(Rank(a), Rank(b));
      if (rank > 2) rank = 3;
      if (rank == 3 && r > INT32_MAX) Raise(err::Overflow);
      return TypedWhole(r, rank);
    }
    case '^': {
      if (a.IsNull() || b.IsNull()) return Value::Null();
      double x = ToDouble(a), y = ToDouble(b);
      // 0 to a negative power raises Invalid procedure call. So does a NaN result, such as a
      // negative base to a fractional power.
      if (x == 0 && y < 0) Raise(err::InvalidCall);
      double r = std::pow(x, y);
      if (std::isnan(r)) Raise(err::InvalidCall);
      if (!std::isfinite(r)) Raise(err::Overflow);
      return Value::Double(r);
    }
    case 'a':
    case 'o':
    case 'x':
    case 'e':
    case 'i': return Logic(op, a, b);
    case 's': Raise(err::ObjectRequired);  // Is on anything but two objects
    default: Raise(err::SyntaxError);
  }
}

// Boolean, Byte and Integer negate in 64 bits and go through Value::Whole. The smallest Long has
// no Long negation and becomes the Double 2147483648. Empty becomes Integer 0.
Value Negate(const Value& v) {
  switch (v.Type()) {
    case vtNull: return v;
    case vtEmpty: return Value::Integer(0);
    case vtBoolean:
    case vtByte:
    case vtInteger: return Value::Whole(-static_cast<std::int64_t>(v.LongBits()));
    case vtLong:
      if (v.LongBits() == INT32_MIN) return Value::Double(2147483648.0);
      return Value::Long(-v.LongBits());
    case vtSingle: return Value::Single(-v.DoubleBits());
    case vtDate: return Value::Date(-v.DoubleBits());
    case vtCurrency: return Value::Currency(-v.CurrencyBits());
    default: return Value::Double(-ToDouble(v));
  }
}

int Runtime::Compare(const Value& a, const Value& b, int literalSide, bool textCompare) {
  // 2 for a Null side leaves the outcome to the caller.
  if (a.IsNull() || b.IsNull()) return 2;
  bool sa = a.IsString(), sb = b.IsString();
  if (sa && sb) return CompareText(a.Str(), b.Str(), textCompare);
  if (sa || sb) {
    const Value& str = sa ? a : b;
    const Value& other = sa ? b : a;
    // flip turns a result computed with the string first into one seen from a. Empty against a
    // string compares as the empty string.
    int flip = sa ? 1 : -1;  // result as seen from a
    if (other.IsEmpty()) return flip * CompareText(str.Str(), u16(), textCompare);
    // A literal number against a parsing string compares by number. A literal string against a
    // number compares as text with the number's text. Between two non-literals, the number is
    // less. With variable 5 against literal "10", "10" sorts before "5", so the result is 1.
    bool strIsLiteral = (sa && literalSide == 1) || (sb && literalSide == 2);
    bool otherIsLiteral = (sa && literalSide == 2) || (sb && literalSide == 1);
    double x;
    if (otherIsLiteral && ParseNumber(str.Str(), x)) {
      double y = ToDouble(other);
      return flip * (x < y ? -1 : x > y ? 1 : 0);
    }
    if (strIsLiteral) return flip * CompareText(str.Str(), ToString(other), textCompare);
    return flip;  // a number is less than a string
  }
  if ((a.Type() == vtCurrency || a.IsSmallInt()) && (b.Type() == vtCurrency || b.IsSmallInt()) &&
      a.Type() == b.Type() && a.Type() == vtCurrency) {
    return a.CurrencyBits() < b.CurrencyBits() ? -1 : a.CurrencyBits() > b.CurrencyBits() ? 1 : 0;
  }
  double x = ToDouble(a), y = ToDouble(b);
  // A Single and a Double compare at the Single's precision: CSng(0.1) = 0.1. A Double past a
  // Single's range compares as it is.
  const bool singleAndDouble = (a.Type() == vtSingle && b.Type() == vtDouble) ||
                               (a.Type() == vtDouble && b.Type() == vtSingle);
  if (singleAndDouble && std::fabs(x) <= FLT_MAX && std::fabs(y) <= FLT_MAX) {
    x = static_cast<float>(x);
    y = static_cast<float>(y);
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

// ---- arrays ----

Value MakeArray(const std::vector<std::int32_t>& upper) {
  // The array is adopted before any Raise, so a failure releases it. Each upper bound u gives u +
  // 1 elements, and -1 gives an empty dimension; {2, 3} gives 3 × 4 = 12 items. The running total
  // is checked against the thread's array limit after each dimension.
  auto* rep = new ArrayRep;
  Value v = Value::AdoptArray(rep);
  std::size_t total = 1;
  for (std::int32_t u : upper) {
    if (u < -1) Raise(err::SubscriptOutOfRange);
    std::size_t count = static_cast<std::size_t>(u + 1);
    rep->dims.push_back({0, static_cast<std::int32_t>(count)});
    total *= count;
    if (total > tSizeLimits.arrayItems) Raise(err::OutOfMemory);
  }
  // No bounds at all makes a dynamic array with no dimensions and no items.
  if (!upper.empty()) rep->items.resize(total);
  return v;
}

Value* ArrayElement(ArrayRep& arr, Value** indexes, int count, Runtime& rt) {
  // The index count must match the dimensions. An array with no items rejects every index.
  if (count != static_cast<int>(arr.dims.size()) || arr.items.empty())
    Raise(err::SubscriptOutOfRange);
  std::size_t offset = 0, stride = 1;
  // The first index varies fastest: with counts 3 and 4, (1, 2) is offset 1 + 2 × 3 = 7.
  for (int d = 0; d < count; ++d) {
    const Value& iv = indexes[d]->Deref();
    // Small whole numbers are read directly. Objects are first reduced to their default value,
    // then converted by ToLong.
    std::int64_t i = (iv.IsSmallInt() ? iv.LongBits() : ToLong(iv.IsObject() ? rt.Prim(iv) : iv)) -
                     arr.dims[d].lower;
    if (i < 0 || i >= arr.dims[d].count) Raise(err::SubscriptOutOfRange);
    offset += static_cast<std::size_t>(i) * stride;
    stride *= static_cast<std::size_t>(arr.dims[d].count);
  }
  return &arr.items[offset];
}

ArrayRep& UnshareArray(Value& v) {
  ArrayRep* rep = v.Arr();
  // Pins are not counted as sharers. A write through the variable therefore stays in the storage
  // that by-reference elements point into. The copy starts with one reference and no locks or
  // pins, and keeps the variable's fixed mark.
  if (rep->refs - rep->pins > 1) {
    auto* copy = new ArrayRep(*rep);
    copy->refs = 1;
    copy->locks = 0;
    copy->pins = 0;
    const bool fixed = v.Fixed();
    v = Value::AdoptArray(copy);
    v.MarkFixed(fixed);
    rep = copy;
  }
  return *rep;
}

u16 TypeNameOf(const Value& value) {
  const Value& v = value.Deref();
  switch (v.Type()) {
    case vtEmpty: return u"Empty";
    case vtNull: return u"Null";
    case vtInteger: return u"Integer";
    case vtLong: return u"Long";
    case vtSingle: return u"Single";
    case vtDouble: return u"Double";
    case vtCurrency: return u"Currency";
    case vtDate: return u"Date";
    case vtString: return u"String";
    case vtObject: return v.IsNothing() ? u16(u"Nothing") : v.Obj()->TypeName();
    case vtError: return u"Error";
    case vtBoolean: return u"Boolean";
    case vtByte: return u"Byte";
    case vtArray: return u"Variant()";
    default: return u"Unknown";
  }
}

// ---- script class instances ----

Instance::Instance(Runtime& rt, ClassDef& cls)
    : FRuntime(rt), FClass(cls), FFields(cls.fields.size()), FGeneration(rt.Generation()) {
  for (size_t i = 0; i < cls.fields.size(); ++i) {
    const FieldDef& fd = cls.fields[i];
    // Array fields are built from their declared bounds. A field with bounds is fixed, while one
    // declared without bounds stays a dynamic array.
    if (fd.isArray) {
      FFields[i] = MakeArray(fd.dims);
      FFields[i].MarkFixed(!fd.dims.empty());
    }
  }
}

void Instance::Destroy() {
  // Class_Terminate runs at most once per instance, and only while its class still exists (Alive).
  // The added reference keeps the object from being destroyed again if terminate code drops a
  // reference to it.
  if (Alive() && FClass.terminate && !FTerminated) {
    FTerminated = true;
    AddRef();  // alive while Class_Terminate runs
    try {
      FRuntime.CallProcedure(*FClass.terminate, this, nullptr, 0);
    } catch (const std::exception&) {
      // An error in Class_Terminate has nobody to report to.
    }
    // Terminate code stored the instance elsewhere, so it lives on. Its final release comes back
    // here later, and FTerminated then skips terminate.
    if (RefCount() > 1) {  // the instance was stored somewhere by its own terminate code
      Release();
      return;
    }
  }
  // Deletion goes through the thread's reaper, so fields that release further objects are freed in
  // its loop.
  DestroyLater(this);
}

Value Instance::Invoke(Runtime&, const MemberName& name, InvokeKind kind, Value** args, int count,
                       const Value* put) {
  if (!Alive()) Raise(err::ObjectRequired, name.text);
  // An unnamed call reaches the class's default member, and a class without one raises Not
  // supported. Private members are hidden from this path.
  const std::string& key = name.key.empty() ? FClass.defaultKey : name.key;
  if (key.empty()) Raise(err::NotSupported, name.text);
  auto it = FClass.members.find(key);
  if (it == FClass.members.end() || !it->second.isPublic) Raise(err::NotSupported, name.text);
  return InvokeMember(it->second, name.text, kind, args, count, put);
}

Value Instance::InvokeMember(const MemberDef& m, const u16& name, InvokeKind kind, Value** args,
                             int count, const Value* put) {
  // self holds a reference, so the instance outlives a call that drops every other reference to
  // it.
  Value self = Value::FromObject(this);
  Runtime& rt = FRuntime;
  if (m.field >= 0) {
    Value& field = FFields[m.field];
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) {
      if (count == 0) {
        field = *put;
        return Value();
      }
      if (field.IsArray()) {
        *ArrayElement(UnshareArray(field), args, count, rt) = *put;
        return Value();
      }
      // Arguments on a non-array field go to its value's default member. holder keeps that value
      // alive if the call replaces the field.
      Value holder = field;
      return rt.InvokeMember(holder, kDefaultMember, kind, args, count, put);
    }
    if (count == 0) return field;
    if (field.IsArray()) return *ArrayElement(*field.Arr(), args, count, rt);
    Value holder = field;
    return rt.InvokeMember(holder, kDefaultMember, InvokeKind::Get, args, count);
  }
  if (kind == InvokeKind::Let || kind == InvokeKind::Set) {
    Procedure* p = kind == InvokeKind::Let ? m.let : (m.set ? m.set : nullptr);
    // A Set needs a Property Set; when only a Property Let exists, a Set raises Object required.
    if (!p) Raise(kind == InvokeKind::Set && m.let ? err::ObjectRequired : err::NotSupported, name);
    std::vector<Value*> all(args, args + count);
    // The assigned value becomes the last argument. It is a copy, so a by-reference parameter
    // changes the copy rather than *put.
    Value value = *put;
    all.push_back(&value);
    return rt.CallProcedure(*p, this, all.data(), static_cast<int>(all.size()));
  }
  Procedure* p = m.method ? m.method : m.get;
  if (!p) Raise(err::NotSupported, name);
  // Arguments to a procedure that takes none apply to its result: an array result is indexed, and
  // any other result goes to its default member.
  if (p->params.empty() && count > 0) {
    Value result = rt.CallProcedure(*p, this, nullptr, 0);
    if (result.IsArray()) return *ArrayElement(*result.Arr(), args, count, rt);
    return rt.InvokeMember(result, kDefaultMember, InvokeKind::Get, args, count);
  }
  return rt.CallProcedure(*p, this, args, count);
}

}  // namespace vbs
