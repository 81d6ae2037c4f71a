// The compiled form of a script: a tree of expressions and statements that evaluate
// themselves. Names are resolved on first use and the result is kept in the node.
#pragma once

#include <memory>
#include <vector>

#include "platform/script/Runtime.h"

namespace vbs {

struct Node {
  int line = 0;
  int column = 0;
  virtual ~Node() = default;
};

// A small integer (an Integer or a Long) held plainly, without a Value around it.
struct SmallInt {
  std::int32_t value;
  VarType type;  // vtInteger or vtLong
  Value ToValue() const { return type == vtLong ? Value::Long(value) : Value::Integer(value); }
};

using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

struct Expr : Node {
  int depth = 1;                 // of the tree below and including this node
  bool refers = false;           // may stand for a variable or an array element (see Argument)
  bool isName = false;           // an IdentExpr
  bool isLiteral = false;        // a LiteralExpr
  bool smallArithmetic = false;  // a BinaryExpr of + - * \ or Mod (see BinaryExpr::EvalSmall)
  virtual Value Eval(Frame& f) = 0;
  // The expression as a condition: Null is False.
  virtual bool Test(Frame& f);
  // The variable behind the expression; null when it is none.
  virtual Value* Ref(Frame&) { return nullptr; }
  // An argument that may go by reference: the variable or array element behind the expression
  // (an element's array pinned in `pins`), or null with the expression's value in `value`.
  virtual Value* Argument(Frame& f, ElementPins& pins, Value& value);
  virtual void Assign(Frame& f, Value v, bool isSet);
  // Runs the expression as a statement (a Sub call); the result is dropped.
  virtual void Run(Frame& f) { Eval(f); }
  bool IsLiteral() const { return isLiteral; }
  // The value read in place where reading it has no effects and needs no call (a literal, a
  // local, a global variable or constant); else null.
  inline const Value* InPlace(Frame& f) const;
};

// A name in code, with what it was found to be.
struct NameRef {
  u16 name;
  std::string key;
  // The procedure the name is used in (or that Execute or Eval runs it for); null in global code.
  const Scope* scope = nullptr;
  enum class Kind : std::uint8_t {
    Unresolved,
    Local,
    Field,
    Member,
    Global,
    Item,
    Builtin
  } kind = Kind::Unresolved;
  bool arrayLocal = false;  // a Local declared as an array
  int slot = -1;
  const MemberDef* member = nullptr;
  GlobalEntry* global = nullptr;
  const Value* item = nullptr;
  const Builtin* builtin = nullptr;

  // `call`: the name is followed by arguments, so a function's own name means the function.
  void Resolve(Frame& f, bool call);
};

struct LiteralExpr : Expr {
  Value value;
  explicit LiteralExpr(Value v) : value(std::move(v)) { isLiteral = true; }
  Value Eval(Frame&) override { return value; }
};

struct ParenExpr : Expr {  // (x): a value, never a variable
  ExprPtr inner;
  Value Eval(Frame& f) override { return inner->Eval(f); }
};

struct IdentExpr : Expr {
  IdentExpr() { refers = isName = true; }
  NameRef ref;
  Value Eval(Frame& f) override;
  // The value of a local, global variable or constant, read in place; null for other names.
  const Value* Peek(Frame& f) const {
    if (ref.kind == NameRef::Kind::Local) return &f.locals[ref.slot].Deref();
    if (ref.kind == NameRef::Kind::Global && ref.global->kind <= GlobalEntry::Constant)
      return &ref.global->value;
    return nullptr;
  }
  // A reference to the local or global variable the name was found to be (see ArrayVariable),
  // without a call; else Empty.
  Value VariableRef(Frame& f) const {
    if (ref.kind == NameRef::Kind::Local) {
      Value& slot = f.locals[ref.slot];
      return slot.IsRef() ? slot.SameRef() : Value::Ref(&slot, ref.arrayLocal);
    }
    if (ref.kind == NameRef::Kind::Global && ref.global->kind == GlobalEntry::Variable)
      return Value::Ref(&ref.global->value, ref.global->array);
    return Value();
  }
  // The local or global variable the name was found to be, without a call; else null.
  Value* Variable(Frame& f) const {
    if (ref.kind == NameRef::Kind::Local) return &f.locals[ref.slot].Deref();
    if (ref.kind == NameRef::Kind::Global && ref.global->kind == GlobalEntry::Variable)
      return &ref.global->value;
    return nullptr;
  }
  Value* Ref(Frame& f) override;
  // Whether the variable the name was found to be (by Ref or Variable) is declared as an
  // array; for a ByRef parameter, whether the variable it was given is.
  bool ArrayVariable(Frame& f) const {
    switch (ref.kind) {
      case NameRef::Kind::Local: {
        const Value& slot = f.locals[ref.slot];
        return slot.IsRef() ? slot.RefersToArrayVariable() : ref.arrayLocal;
      }
      case NameRef::Kind::Field: return f.me->Class().fields[ref.slot].isArray;
      default: return ref.global->array;
    }
  }
  void Assign(Frame& f, Value v, bool isSet) override;
  void Run(Frame& f) override;

 private:
  [[gnu::noinline]] Value EvalOther(Frame& f);  // Eval for all but variables and constants
};

const Value* Expr::InPlace(Frame& f) const {
  if (isLiteral) return &static_cast<const LiteralExpr*>(this)->value;
  if (isName) return static_cast<const IdentExpr*>(this)->Peek(f);
  return nullptr;
}

// name(args): a call, an array element or an object's default member.
struct CallExpr : Expr {
  CallExpr() { refers = true; }
  NameRef ref;
  ExprList args;
  Value Eval(Frame& f) override;
  Value* Argument(Frame& f, ElementPins& pins, Value& value) override;
  void Assign(Frame& f, Value v, bool isSet) override;
  void Run(Frame& f) override;

 private:
  // The variable the name stands for (its slot), or null for a procedure, builtin or item.
  Value* Variable(Frame& f);
  // Eval for everything but a script procedure's call, the common case.
  Value EvalOther(Frame& f);
};

// object.name[(args)]; a null object means the innermost With.
struct MemberExpr : Expr {
  ExprPtr object;
  MemberName name;
  ExprList args;
  bool hasArgs = false;  // written with a parenthesised argument list
  Value Target(Frame& f);
  Value Eval(Frame& f) override;
  void Assign(Frame& f, Value v, bool isSet) override;
  void Run(Frame& f) override;
};

// expr(args) on anything else: an element of a returned array, a default member.
struct IndexExpr : Expr {
  IndexExpr() { refers = true; }
  ExprPtr base;
  ExprList args;
  Value Eval(Frame& f) override;
  Value* Argument(Frame& f, ElementPins& pins, Value& value) override;
  void Assign(Frame& f, Value v, bool isSet) override;
};

struct UnaryExpr : Expr {
  char16_t op;  // '-', 'n' (Not)
  ExprPtr operand;
  Value Eval(Frame& f) override;
};

// The operators computed on two small integers (Integer or Long) as they stand: + - * \ Mod
// and the comparisons.
bool TakesSmallIntegers(char16_t op);

struct BinaryExpr : Expr {
  char16_t op;  // + - * / \ ^ & %(Mod) = OpNe < > OpLe OpGe a(And) o(Or) x(Xor) e(Eqv) i(Imp) s(Is)
  int literalSide = 0;
  bool intOperator = false;  // one that TakesSmallIntegers
  ExprPtr left, right;
  Value Eval(Frame& f) override;
  // For smallArithmetic: true with the value in `small` when it is a small integer (`value`
  // may have changed), else false with the value in `value`. Nested arithmetic on small
  // integers, as in loops, makes no Value between.
  bool EvalSmall(Frame& f, SmallInt& small, Value& value);
  bool Test(Frame& f) override;

 protected:
  // Eval and Test with the operator `o`: `op` itself, or a constant equal to it (see
  // OperatorExpr), so that the compiler drops the tests of the operator.
  template <class Op>
  Value EvalAs(Frame& f, Op o);
  template <class Op>
  bool TestAs(Frame& f, Op o);

 private:
  // Eval once the operands are not two plain numbers in place (`pa`: the left one if in place).
  template <class Op>
  [[gnu::noinline]] Value General(Frame& f, const Value* pa, Op o);
  // The rest of EvalSmall once an operand is no small integer: with the left one's value, or both.
  [[gnu::noinline]] Value WithLeft(Frame& f, Value a);
  [[gnu::noinline]] Value Combine(Frame& f, Value& a, Value& b);
  Value Apply(Frame& f, Value& a, Value& b);
  Value ApplyPlain(Frame& f, const Value& a, const Value& b);
  // Test for all but two small integers read in place (`pa`, `pb`: the operands so read).
  [[gnu::noinline]] bool TestOther(Frame& f, const Value* pa, const Value* pb);
};

// A BinaryExpr of `op`: for one that TakesSmallIntegers, of a class that knows the operator at
// compile time, as the common arithmetic and comparisons run at every turn of a loop.
std::unique_ptr<BinaryExpr> NewBinaryExpr(char16_t op);

// Nested arithmetic (smallArithmetic with such an operand, "s + (i * j) Mod 7"), evaluated
// through EvalSmall.
struct ArithmeticExpr : BinaryExpr {
  Value Eval(Frame& f) override;
};

struct NewExpr : Expr {
  NameRef cls;
  Value Eval(Frame& f) override;
};

struct MeExpr : Expr {
  Value Eval(Frame& f) override;
};

// ---- statements ----

enum class Flow : std::uint8_t { Normal, ExitDo, ExitFor, ExitProc };

struct Stmt : Node {
  virtual Flow Exec(Frame& f) = 0;
};

Flow ExecBlock(Frame& f, Block& block);

struct AssignStmt : Stmt {
  ExprPtr target, value;
  IdentExpr* targetName = nullptr;  // the target when it is a plain name
  bool isSet = false;
  Flow Exec(Frame& f) override;

 protected:
  // Assigns the value to the target.
  void Store(Frame& f, Value v);
};

// An assignment of an ArithmeticExpr: a small integer goes into a variable without a Value made.
struct ArithmeticAssignStmt : AssignStmt {
  Flow Exec(Frame& f) override;
};

// x = x & tail, appending in place when x's string is not shared.
struct AppendStmt : Stmt {
  ExprPtr target, tail;
  Flow Exec(Frame& f) override;
};

struct CallStmt : Stmt {
  ExprPtr call;
  Flow Exec(Frame& f) override {
    call->Run(f);
    return Flow::Normal;
  }
};

// Statements that stand as one (the assignments of a Const list).
struct BlockStmt : Stmt {
  Block body;
  Flow Exec(Frame& f) override { return ExecBlock(f, body); }
};

struct IfStmt : Stmt {
  struct Branch {
    Node head;  // the If or ElseIf of its condition, where the condition's failure is reported
    ExprPtr condition;
    Block body;
  };
  std::vector<Branch> branches;
  Block elseBlock;
  Flow Exec(Frame& f) override;
};

struct ForStmt : Stmt {
  ExprPtr counter, start, end, step;
  Block body;
  Flow Exec(Frame& f) override;
};

struct ForEachStmt : Stmt {
  ExprPtr counter, group;
  Block body;
  Flow Exec(Frame& f) override;
};

struct DoStmt : Stmt {
  ExprPtr condition;  // may be null
  bool until = false;
  bool atTop = true;
  Node bottom;  // the Loop of a condition at the bottom, where its failure is reported
  Block body;
  Flow Exec(Frame& f) override;
};

struct SelectStmt : Stmt {
  struct Case {
    ExprList tests;  // the subject equals one of them
    Block body;
  };
  ExprPtr subject;
  std::vector<Case> cases;
  bool hasElse = false;
  Block elseBlock;
  Flow Exec(Frame& f) override;

 private:
  static bool Matches(Frame& f, const Value& v, Expr& test);
};

struct WithStmt : Stmt {
  ExprPtr object;
  Block body;
  Flow Exec(Frame& f) override;
};

struct ExitStmt : Stmt {
  Flow flow;
  Flow Exec(Frame&) override { return flow; }
};

struct OnErrorStmt : Stmt {
  bool resumeNext;
  Flow Exec(Frame& f) override;
};

// Dim or ReDim of arrays: each target gets an array with the given upper bounds.
struct DimArrayStmt : Stmt {
  struct Item {
    ExprPtr target;
    ExprList bounds;
  };
  std::vector<Item> items;
  bool redim = false;
  bool preserve = false;
  Flow Exec(Frame& f) override;
};

struct EraseStmt : Stmt {
  ExprPtr target;
  Flow Exec(Frame& f) override;
};

}  // namespace vbs
