// The interpreter's state: global names, compiled procedures and classes, named items, the
// Err object, limits; and the operations the compiled tree calls (conversions of objects,
// operators, invocation of procedures and members).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/Limits.h"
#include "platform/script/NameIndex.h"
#include "platform/script/ScriptError.h"
#include "platform/script/Value.h"

namespace vbs {

struct Stmt;
struct Expr;
struct Procedure;
struct ClassDef;
class Instance;
struct Frame;
using Block = std::vector<std::unique_ptr<Stmt>>;

// Names visible in one procedure: parameters, the function's result, declared and implicit locals.
struct Scope {
  struct Local {
    int slot;
    bool implicit;       // never declared: used only when no outer name matches
    bool result;         // the function's own name
    bool reDim = false;  // declared by ReDim: allowed under Option Explicit
    bool array = false;  // declared as an array ("Dim a(3)", "Dim a()", ReDim)
  };
  NameMap<Local> locals;
  std::vector<std::string> used;  // names referenced, candidates for implicit locals
  int slotCount = 0;
  ClassDef* owner = nullptr;

  int Declare(const std::string& key, bool result = false) {
    auto it = locals.find(key);
    if (it != locals.end()) return -1;
    locals[key] = Local{slotCount, false, result};
    return slotCount++;
  }
};

enum class ProcKind : std::uint8_t { Sub, Function, PropertyGet, PropertyLet, PropertySet };

struct Procedure {
  u16 name;
  std::string key;
  ProcKind kind = ProcKind::Sub;
  bool isPublic = true;
  bool isDefault = false;
  struct Param {
    bool byRef;
  };
  std::vector<Param> params;
  int resultSlot = -1;
  Scope scope;
  Block body;
};

// A field of a script class: a plain variable or an array with its declared upper bounds
// ("Dim a()" gives a dynamic array).
struct FieldDef {
  std::vector<std::int32_t> dims;
  bool isArray = false;
};

// A member of a script class as the class's own code and outside callers find it.
struct MemberDef {
  bool isPublic = true;
  int field = -1;
  Procedure* method = nullptr;  // Sub or Function
  Procedure* get = nullptr;
  Procedure* let = nullptr;
  Procedure* set = nullptr;
};

struct ClassDef {
  u16 name;
  NameMap<MemberDef> members;
  std::vector<FieldDef> fields;
  std::vector<std::unique_ptr<Procedure>> procs;
  Procedure* initialize = nullptr;
  Procedure* terminate = nullptr;
  std::string defaultKey;
};

// A global name: a variable (also the cell of a constant), a procedure or a class.
struct GlobalEntry {
  enum Kind : std::uint8_t { Variable, Constant, Proc, Class } kind = Variable;  // values first
  u16 name;
  Value value;
  Procedure* proc = nullptr;
  ClassDef* cls = nullptr;
  bool array = false;  // a variable declared as an array ("Dim a(3)", "Dim a()", ReDim)
};

// The state of the Err object.
struct ErrState {
  std::int32_t number = 0;
  u16 description;
  u16 source;
  u16 helpFile;
  std::int32_t helpContext = 0;
  void Clear() { *this = ErrState(); }
};

// A builtin function: arguments already reduced to plain values unless `raw` is set.
struct Builtin {
  const char* name;
  int minArgs;
  int maxArgs;
  Value (*fn)(Runtime& rt, Value** args, int count);
  bool raw = false;          // receives arguments unchanged (objects, arrays, references)
  bool conversion = false;   // called as a statement it has nowhere to put its result (458)
  bool statement = false;    // a Sub: it has no value to use (13)
  bool callerScope = false;  // runs code in its caller's scope (see SetCaller)
  // For a function of one text: done on a string of the call's own (UnsharedText) in place.
  Value (*onOwnText)(Value& text) = nullptr;
};
const Builtin* FindBuiltin(const std::string& key);

// What the host plugs in: named items, object creation by ProgID, outside conversions.
struct HostHooks {
  // The object behind a named item; Empty when the host does not know it.
  std::function<Value(const u16& name)> resolveItem;
  // CreateObject(ProgID); throws ScriptError 429 when it cannot.
  std::function<Value(const u16& progId)> createObject;
};

// Where Execute or Eval is called from: the frame and the names of its procedure (none in
// global code).
struct Caller {
  const Frame* frame = nullptr;
  const Scope* scope = nullptr;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Compiles `text` (lines counted from `firstLine`) and runs its global code. A compile
  // error runs nothing. Throws ScriptError with line and column. With a `caller` in a
  // procedure (Execute there) the code's names are that procedure's locals and parameters
  // first, then the globals; new ones are globals.
  void Execute(const u16& text, int firstLine = 0, const Caller& caller = {});
  // Compiles and evaluates one expression in global scope, or in `caller`'s as Execute.
  Value Evaluate(const u16& text, const Caller& caller = {});

  void SetHooks(HostHooks hooks) { FHooks = std::move(hooks); }
  void AddNamedItem(const u16& name);
  void AddConstant(const u16& name, Value value);
  // Drops every global, procedure, class and item, and starts again with the built-in constants.
  void Reset();

  // The global namespace as the engine's dispatch object shows it.
  GlobalEntry* FindGlobal(const std::string& key);
  GlobalEntry* GlobalAt(int index) {
    return index >= 0 && index < static_cast<int>(FGlobals.size()) ? &FGlobals[index] : nullptr;
  }
  int GlobalIndex(const std::string& key) const;
  // Calls a global procedure or reads/writes a global variable from outside.
  Value InvokeGlobal(GlobalEntry& g, InvokeKind kind, Value** args, int count, const Value* put);

  // Reaches a member of a script object for an outside caller.
  Value InvokeFromOutside(const Value& object, const MemberName& name, InvokeKind kind,
                          Value** args, int count, const Value* put);

  // Asks a running script to stop at its next loop turn or call (any thread).
  void Interrupt() { FInterrupt.store(true); }
  // Caps loop turns and calls of one outside call; 0 = no cap (the fuzz target uses it).
  void SetStepLimit(std::uint64_t steps) { FStepLimit = steps; }
  bool OptionExplicit() const { return FOptionExplicit; }
  // A call from outside is under way (a host callback may be asking).
  bool Running() const { return FEntries > 0; }

  // Where a built-in running code in its caller's scope (Eval, Execute) is called from: set
  // just before its call, taken (and cleared) by it first.
  void SetCaller(const Caller& caller) { FCaller = caller; }
  Caller TakeCaller() { return std::exchange(FCaller, Caller()); }

  ErrState& Err() { return FErr; }
  // Counts Resets: objects made before the last one have lost their code.
  std::uint64_t Generation() const { return FGeneration; }
  void SetErrFrom(const ScriptError& e);

  // ---- used by the compiled tree ----
  Value CallProcedure(Procedure& p, Instance* me, Value** args, int count);
  Value NewInstance(ClassDef& cls);
  // A plain value: objects are replaced by their default member's value.
  Value Prim(const Value& v);
  Value InvokeMember(const Value& object, const MemberName& name, InvokeKind kind, Value** args,
                     int count, const Value* put = nullptr);
  std::vector<Value> ElementsOf(const Value& v);
  // The object of a named item, asked of the host on first use; null for other names.
  const Value* ResolveNamedItem(const std::string& key);
  Value CreateObject(const u16& progId);
  GlobalEntry& DeclareGlobal(const u16& name, GlobalEntry::Kind kind);
  void Tick() {
    if (--FTicks <= 0) Poll();
  }
  void EnterCall() {
    // A null limit (the stack's extent unknown) lies below every frame.
    if (FDepth >= kMaxCallDepth || std::less<const char*>()(StackPosition(), FStackLimit))
      Raise(err::OutOfStack);
    ++FDepth;
    Tick();
  }
  void LeaveCall() { --FDepth; }
  Object* ErrObject() { return FErrObject; }
  // The objects of the With statements under way, innermost last.
  std::size_t WithDepth() const { return FWith.size(); }
  void PushWith(Value object) { FWith.push_back(std::move(object)); }
  void PopWith() { FWith.pop_back(); }
  const Value& InnermostWith() const { return FWith.back(); }
  double Rnd(double arg);
  void Randomize(double seed, bool useTimer);

  // Operators on plain values.
  Value Binary(char16_t op, const Value& a, const Value& b);
  // -1, 0, 1, or 2 for Null; `literalSide`: 1 when the left side is a literal, 2 the right.
  int Compare(const Value& a, const Value& b, int literalSide = 0, bool textCompare = false);

 private:
  friend class Parser;
  void Poll();
  void Clear();
  class OutsideCall {
   public:
    explicit OutsideCall(Runtime& rt);
    ~OutsideCall();

   private:
    Runtime& FRuntime;
  };

  std::deque<GlobalEntry> FGlobals;
  NameMap<int> FGlobalIndex;
  struct NamedItem {
    u16 name;
    Value object;
    bool resolved = false;
  };
  NameMap<NamedItem> FItems;
  std::vector<std::unique_ptr<Procedure>> FProcs;
  std::vector<std::unique_ptr<ClassDef>> FClasses;
  HostHooks FHooks;
  std::vector<Value> FWith;
  ErrState FErr;
  Object* FErrObject;
  bool FOptionExplicit = false;
  std::uint64_t FGeneration = 0;
  int FDepth = 0;    // script procedure calls under way
  int FEntries = 0;  // calls from outside under way
  const char* FStackLimit = nullptr;
  std::atomic<bool> FInterrupt{false};
  std::uint64_t FStepLimit = 0;
  std::uint64_t FSteps = 0;
  int FTicks = 1024;
  std::uint32_t FRndSeed = 0x50000;
  double FLastRnd = FRndSeed / 16777216.0;  // what Rnd(0) gives; before any Rnd, the first seed
  Caller FCaller;
};

// One activation of a procedure or of global code.
struct Frame {
  Frame(Runtime& runtime, Value* localSlots, Instance* self)
      : rt(runtime), locals(localSlots), me(self), withBase(runtime.WithDepth()) {}
  Runtime& rt;
  Value* locals;
  Instance* me;
  bool resumeNext = false;
  std::size_t withBase;  // the With objects of this frame lie above it on the runtime's stack
};

// An instance of a script class. One that outlives its engine's Close (held by the host)
// refuses every call, as its class is gone.
class Instance : public Object {
 public:
  Instance(Runtime& rt, ClassDef& cls);
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value* put) override;
  u16 TypeName() const override { return Alive() ? FClass.name : u16(u"Object"); }
  // Member access from inside the class: private members too.
  Value InvokeMember(const MemberDef& m, const u16& name, InvokeKind kind, Value** args, int count,
                     const Value* put);
  ClassDef& Class() { return FClass; }
  bool Alive() const { return FGeneration == FRuntime.Generation(); }
  std::vector<Value>& Fields() { return FFields; }
  void ReleaseFields() { FFields.clear(); }

 protected:
  void Destroy() override;

 private:
  Runtime& FRuntime;
  ClassDef& FClass;
  std::vector<Value> FFields;
  std::uint64_t FGeneration;  // of the runtime when made
  bool FTerminated = false;
};

// -v for a plain value, typed as the language types it (an Integer that overflows becomes a Long).
Value Negate(const Value& v);
// Values of one call (its locals, its arguments), Empty when made: on the C++ stack when
// there are at most `Small`, so a call allocates nothing.
template <int Small>
class SlotArray {
 public:
  explicit SlotArray(int count) : FCount(count) {
    if (count > Small) FBig = std::make_unique<Storage[]>(count);
    FSlots = reinterpret_cast<Value*>(count > Small ? FBig.get() : FSmall);
    for (int i = 0; i < count; ++i) new (&FSlots[i]) Value();
  }
  [[gnu::always_inline]] ~SlotArray() {  // ends every call: never a call of its own
    for (int i = 0; i < FCount; ++i) FSlots[i].~Value();
    if (FBig) [[unlikely]]  // released here, so that the common case goes straight on
      FBig.reset();
  }
  SlotArray(const SlotArray&) = delete;
  SlotArray& operator=(const SlotArray&) = delete;
  Value& operator[](int i) { return FSlots[i]; }
  // Puts `v` into slot `i`, still Empty as made (so there is nothing to release).
  Value& Fill(int i, Value&& v) { return *new (&FSlots[i]) Value(std::move(v)); }
  Value* Data() { return FSlots; }

 private:
  struct alignas(Value) Storage {
    unsigned char bytes[sizeof(Value)];
  };
  const int FCount;
  Storage FSmall[Small];
  std::unique_ptr<Storage[]> FBig;
  Value* FSlots;
};

// Builds an array with the given upper bounds (lower bounds 0).
Value MakeArray(const std::vector<std::int32_t>& upper);
// The element of `arr` at `indexes`; raises "Subscript out of range".
Value* ArrayElement(ArrayRep& arr, Value** indexes, int count, Runtime& rt);
// Makes `v`'s array unshared before a change.
ArrayRep& UnshareArray(Value& v);

// The arrays whose elements one call passes by reference. Each stays alive and in place (ReDim
// and Erase refuse it: "This array is fixed or temporarily locked") until the call returns.
class ElementPins {
 public:
  ElementPins() = default;
  ~ElementPins() {
    for (ArrayRep* a : FArrays) {
      --a->locks;
      --a->pins;
      if (--a->refs == 0) DestroyArray(a);
    }
  }
  ElementPins(const ElementPins&) = delete;
  ElementPins& operator=(const ElementPins&) = delete;
  void Pin(ArrayRep& a) {
    FArrays.push_back(&a);
    ++a.refs;
    ++a.pins;
    ++a.locks;
  }

 private:
  std::vector<ArrayRep*> FArrays;
};
u16 TypeNameOf(const Value& v);

// The member a call without a name reaches: an object's default member.
inline const MemberName kDefaultMember{};

}  // namespace vbs
