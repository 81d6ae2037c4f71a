// The script engine's own variant: a 16-byte tagged value with reference-counted strings,
// arrays and objects. Type codes are the automation ones, so VarType needs no mapping.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vbs {

enum VarType : std::uint16_t {
  vtEmpty = 0,
  vtNull = 1,
  vtInteger = 2,
  vtLong = 3,
  vtSingle = 4,
  vtDouble = 5,
  vtCurrency = 6,
  vtDate = 7,
  vtString = 8,
  vtObject = 9,
  vtError = 10,
  vtBoolean = 11,
  vtDataObject = 13,  // an object without IDispatch (VarType only: the value is a vtObject)
  vtByte = 17,
  vtArray = 0x200C,  // array of variants
  vtRef = 0x400C,    // reference to another value (a by-reference argument)
};

using u16 = std::u16string;

// The value of an argument left out of a call: an error value, as automation passes it.
constexpr std::int32_t kMissingArgument = static_cast<std::int32_t>(0x80020004u);

// Shared string body; single-threaded reference count (an engine runs on one thread).
// Scripts make and drop strings all the time: a body that goes is kept on its thread with its
// text buffer (KeptBodies), for the next string made (Make, NewString) or text (NewText);
// bodies come from a per-thread free list.
struct StrRep {
  int refs = 1;
  u16 text;
  static void* operator new(std::size_t size);
  static void operator delete(void* body) noexcept;
  // A body of one reference and an empty text with room for `capacity` characters.
  static inline StrRep* Make(std::size_t capacity);
  // Ends a body nobody refers to any more: kept for the next string, or freed.
  static void Drop(StrRep* body) noexcept;

 private:
  static StrRep* MakeNew(std::size_t capacity);
  static void Reserve(StrRep* body, std::size_t capacity);
};

// The bodies of strings gone on this thread, kept with their text buffers for the strings
// made next. Plain data, reached without a call on every string made; the thread's owner of
// them (made when the first is kept: StrRep::Drop) frees them when the thread ends.
struct KeptBodies {
  static constexpr int kMost = 64;
  static constexpr std::size_t kLargest = 1 << 14;  // characters: larger buffers are freed
  enum State : std::uint8_t { NoOwner, Open, Closed };
  StrRep* bodies[kMost];
  int count;
  State state;
};
extern thread_local constinit KeptBodies tKeptBodies;

inline StrRep* StrRep::Make(std::size_t capacity) {
  KeptBodies& kept = tKeptBodies;
  if (!kept.count) return MakeNew(capacity);
  StrRep* body = kept.bodies[--kept.count];
  body->refs = 1;
  if (capacity > body->text.capacity()) Reserve(body, capacity);
  return body;
}

// An empty text with room for `capacity` characters, in a buffer of a string gone if one is
// kept: the way to build a text that becomes a string (a string of one's own: NewString).
u16 NewText(std::size_t capacity);

class Object;
struct ArrayRep;

class Value {
 public:
  Value() noexcept : FHead(vtEmpty), FBits(0) {}
  // A copy is never fixed (see Fixed); a move takes the value's place, so it stays as it was.
  Value(const Value& other) noexcept : FHead(other.Type()), FBits(other.FBits) { AddRef(); }
  Value(Value&& other) noexcept : FHead(other.FHead), FBits(other.FBits) { other.FHead = vtEmpty; }
  [[gnu::always_inline]] ~Value() {
    if (Counted()) [[unlikely]]  // numbers are the common case
      ReleaseCounted();
  }
  Value& operator=(const Value& other) noexcept {
    if (this != &other) {
      Value copy(other);
      std::swap(FHead, copy.FHead);  // not fixed, as copies are
      std::swap(FBits, copy.FBits);
    }
    return *this;
  }
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Release();
      FHead = other.FHead;
      FBits = other.FBits;
      other.FHead = vtEmpty;
    }
    return *this;
  }

  static Value Null() {
    Value v;
    v.FHead = vtNull;
    return v;
  }
  static Value Integer(int i) { return Small(vtInteger, i); }
  static Value Long(std::int32_t i) { return Small(vtLong, i); }
  static Value Byte(int i) { return Small(vtByte, i); }
  static Value Boolean(bool b) { return Small(vtBoolean, b ? -1 : 0); }
  static Value Double(double d) {
    Value v;
    v.FHead = vtDouble;
    v.FDouble = d;
    return v;
  }
  static Value Single(double d) {
    Value v;
    v.FHead = vtSingle;
    v.FDouble = static_cast<float>(d);
    return v;
  }
  static Value Date(double d) {
    Value v;
    v.FHead = vtDate;
    v.FDouble = d;
    return v;
  }
  static Value Currency(std::int64_t scaled) {
    Value v;
    v.FHead = vtCurrency;
    v.FCurrency = scaled;
    return v;
  }
  static Value Error(std::int32_t code) { return Small(vtError, code); }
  static Value String(u16 text);
  static Value String(const char16_t* text) { return String(u16(text)); }
  // Takes the reference of a body of StrRep::Make (see NewString).
  static Value AdoptString(StrRep* body) {
    Value v;
    v.FHead = vtString;
    v.FString = body;
    return v;
  }
  static Value Nothing() {
    Value v;
    v.FHead = vtObject;
    v.FObject = nullptr;
    return v;
  }
  // Takes one reference of the object (the caller's).
  static Value AdoptObject(Object* o) {
    Value v;
    v.FHead = vtObject;
    v.FObject = o;
    return v;
  }
  static Value FromObject(Object* o);
  static Value AdoptArray(ArrayRep* a) {
    Value v;
    v.FHead = vtArray;
    v.FArray = a;
    return v;
  }
  // A reference to the variable `target`; `arrayVariable` when that variable is declared as an
  // array ("Dim a(3)", "Dim a()"), whose array a host then gets by reference as well.
  static Value Ref(Value* target, bool arrayVariable = false) {
    Value v;
    v.FHead = vtRef | (arrayVariable ? kArrayVariableBit : 0);
    v.FRef = target;
    return v;
  }
  // An integer literal or result typed as the smallest of Integer, Long, Double.
  static Value Whole(std::int64_t i) {
    if (i >= -32768 && i <= 32767) return Integer(static_cast<int>(i));
    if (i >= INT32_MIN && i <= INT32_MAX) return Long(static_cast<std::int32_t>(i));
    return Double(static_cast<double>(i));
  }

  VarType Type() const { return static_cast<VarType>(FHead & kTypeBits); }
  bool IsEmpty() const { return Is(vtEmpty); }
  bool IsNull() const { return Is(vtNull); }
  bool IsString() const { return Is(vtString); }
  bool IsObject() const { return Is(vtObject); }
  bool IsArray() const { return Type() == vtArray; }
  bool IsRef() const { return Type() == vtRef; }
  bool IsNothing() const { return IsObject() && FObject == nullptr; }
  bool IsSmallInt() const { return Is(vtInteger) || Is(vtLong); }
  bool IsNumeric() const {
    switch (Type()) {
      case vtInteger:
      case vtLong:
      case vtSingle:
      case vtDouble:
      case vtCurrency:
      case vtDate:
      case vtBoolean:
      case vtByte: return true;
      default: return false;
    }
  }

  std::int32_t LongBits() const { return FLong; }
  double DoubleBits() const { return FDouble; }
  std::int64_t CurrencyBits() const { return FCurrency; }
  const u16& Str() const { return FString->text; }
  Object* Obj() const { return FObject; }
  ArrayRep* Arr() const { return FArray; }
  Value* Target() const { return FRef; }
  // A reference to a variable declared as an array (see Ref).
  bool RefersToArrayVariable() const { return FHead == (vtRef | kArrayVariableBit); }
  // The same reference again: to the same variable, marked alike (a copy is never marked).
  Value SameRef() const { return Ref(FRef, RefersToArrayVariable()); }
  // An array variable declared with bounds (Dim a(2), a class's field alike): ReDim refuses
  // it, Erase empties its elements. Only the variable is fixed: a copy of its array is not.
  bool Fixed() const { return FHead == (vtArray | kFixedBit); }
  void MarkFixed(bool fixed) {
    if (IsArray()) FHead = vtArray | (fixed ? kFixedBit : 0);
  }
  // Follows a by-reference value to the value it names.
  const Value& Deref() const { return IsRef() ? *FRef : *this; }
  Value& Deref() { return IsRef() ? *FRef : *this; }

  void SetLongInPlace(VarType t, std::int32_t i) {
    Release();
    FHead = t;
    FBits = static_cast<std::uint32_t>(i);
  }
  // The text of a string that nobody else shares, to change in place; null for any other value.
  u16* UnsharedText() { return IsString() && FString->refs == 1 ? &FString->text : nullptr; }

 private:
  // A 32-bit value fills all eight bytes of the union: copying the value then loads what one
  // store wrote, instead of stalling on a half-written word.
  static Value Small(VarType t, std::int32_t i) {
    Value v;
    v.FHead = t;
    v.FBits = static_cast<std::uint32_t>(i);
    return v;
  }
  // String, object and array codes all have bit 3 set; numbers (the common case) do not.
  // These three run at every copy and end of a value: always inlined.
  [[gnu::always_inline]] bool Counted() const noexcept {
    return (FHead & 8) && (Type() <= vtObject || Type() == vtArray);
  }
  [[gnu::always_inline]] void AddRef() const noexcept {
    if (Counted()) AddRefCounted();
  }
  [[gnu::always_inline]] void Release() noexcept {
    if (Counted()) ReleaseCounted();
    FHead = vtEmpty;
  }
  void AddRefCounted() const noexcept;
  void ReleaseCounted() noexcept;

  // The type code and, above it, the marks, in one word that is always written whole:
  // copying a value then loads what single stores wrote, instead of stalling on parts.
  static constexpr std::uint64_t kTypeBits = 0xFFFF;
  static constexpr std::uint64_t kFixedBit = 0x10000;          // only ever set on an array
  static constexpr std::uint64_t kArrayVariableBit = 0x20000;  // only ever set on a reference
  // Compares the whole word, as only arrays and references are marked: for any other type.
  bool Is(VarType t) const { return FHead == t; }
  std::uint64_t FHead;
  union {
    std::int32_t FLong;
    double FDouble;
    std::int64_t FCurrency;
    StrRep* FString;
    Object* FObject;
    ArrayRep* FArray;
    Value* FRef;
    std::uint64_t FBits;
  };
};
static_assert(sizeof(Value) == 16);

// An array: bounds of each dimension (lower bounds are 0 in script arrays, but arrays
// from outside may start elsewhere) and its elements, first dimension fastest.
struct ArrayRep {
  int refs = 1;
  struct Bound {
    std::int32_t lower;
    std::int32_t count;
  };
  std::vector<Bound> dims;
  std::vector<Value> items;
  int locks = 0;  // elements passed by reference: ReDim and Erase refuse it meanwhile
  int pins = 0;   // of `refs`, those held for such elements (not sharers of the array)
  VarType elementType = vtEmpty;  // vtByte for byte arrays handed in from outside
};

class Runtime;

// Frees an array whose last reference went. Nested arrays and objects are freed one after
// another rather than recursively, so a long chain cannot exhaust the stack.
void DestroyArray(ArrayRep* array) noexcept;

// How a member is reached: read (a property or a method's result), called as a statement,
// or assigned with Let or Set.
enum class InvokeKind : std::uint8_t { Get, Call, Let, Set };

// A member name as written and folded to lower case for lookups.
struct MemberName {
  u16 text;
  std::string key;
};

// Anything a script can hold in an object variable: script class instances, outside
// automation objects, the engine's built-in objects.
class Object {
 public:
  virtual ~Object() = default;
  // Reaches member `name` (empty for the default member) with `args`; each argument points
  // at the caller's variable when it may be changed by reference. For Let and Set, `put`
  // is the value assigned. Throws ScriptError.
  virtual Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args,
                       int count, const Value* put) = 0;
  // The elements For Each visits; throws "Object not a collection" by default.
  virtual std::vector<Value> Elements(Runtime& rt);
  virtual u16 TypeName() const = 0;
  // What VarType reports for it.
  virtual VarType ObjectType() const { return vtObject; }
  void AddRef() { ++FRefs; }
  void Release() {
    if (--FRefs == 0) Destroy();
  }
  int RefCount() const { return FRefs; }
  // What `Is` compares: two wrappers of one outside object are the same.
  virtual const void* Identity() const { return this; }

 protected:
  // Runs when the last reference goes; instances of script classes run Class_Terminate here.
  virtual void Destroy() { DestroyLater(this); }
  // Deletes the object, deferred while another deletion is under way (see DestroyArray).
  static void DestroyLater(Object* object) noexcept;

 private:
  int FRefs = 1;
};

inline Value Value::String(u16 text) {
  // The body first: a value is a string only once it has one to release.
  StrRep* body = new StrRep{1, std::move(text)};
  Value v;
  v.FHead = vtString;
  v.FString = body;
  return v;
}

// A string value built where it will stay: its text, with room for `capacity` characters in a
// buffer of a string gone if one is kept, is filled through Text(), then Take makes the value.
class NewString {
 public:
  explicit NewString(std::size_t capacity) : FBody(StrRep::Make(capacity)) {}
  ~NewString() {
    if (FBody) StrRep::Drop(FBody);
  }
  NewString(const NewString&) = delete;
  NewString& operator=(const NewString&) = delete;
  u16& Text() { return FBody->text; }
  Value Take() { return Value::AdoptString(std::exchange(FBody, nullptr)); }

 private:
  StrRep* FBody;
};

inline Value Value::FromObject(Object* o) {
  if (o) o->AddRef();
  return AdoptObject(o);
}

inline void Value::AddRefCounted() const noexcept {
  switch (Type()) {
    case vtString: ++FString->refs; break;
    case vtObject:
      if (FObject) FObject->AddRef();
      break;
    default: ++FArray->refs; break;
  }
}

inline void Value::ReleaseCounted() noexcept {
  switch (Type()) {
    case vtString:
      if (--FString->refs == 0) StrRep::Drop(FString);
      break;
    case vtObject:
      if (FObject) FObject->Release();
      break;
    default:
      if (--FArray->refs == 0) DestroyArray(FArray);
      break;
  }
}

}  // namespace vbs
