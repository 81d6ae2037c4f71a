/*
 * Parses the token list from Tokenize by recursive descent into a statement tree for a Runtime, or
 * into a single expression for Eval. Statements are chosen by their first keyword, and expressions
 * descend through one method per precedence level, from Imp down to literals and references.
 * Parser state says where the text is: FScope inside a procedure, FClass inside a class, loop
 * depths and the single-line If flag, and these decide how names are declared and which Exit or
 * Else is allowed. Globals, procedures, classes and constants are only collected while parsing;
 * Commit hands them to the Runtime after the whole text has parsed, so a syntax error leaves the
 * Runtime's names unchanged.
 */
#include "platform/script/Parser.h"

#include "platform/script/Lexer.h"
#include "platform/script/Limits.h"
#include "platform/script/NameIndex.h"

namespace vbs {

class Parser {
 public:
  // Tokenizes the whole text at once, so a lexing error throws from the constructor. When
  // ThreadStackLimit gives null, only the nesting count in Guard limits recursion.
  Parser(Runtime& rt, const u16& text, int firstLine, const Scope* callerScope)
      : FRt(rt),
        FToks(Tokenize(text, firstLine)),
        FStackLimit(ThreadStackLimit()),
        FCallerScope(callerScope) {}

  // Each pass parses one statement and requires its end; a block closer at top level, such as a
  // stray Next or Loop, fails in FailStray. Commit runs only after the last token, so nothing is
  // declared when a later line fails.
  std::unique_ptr<Block> ParseProgram() {
    auto unit = std::make_unique<Block>();
    for (;;) {
      SkipNewLines();
      if (Peek().kind == Tok::End) break;
      if (AtBlockEnd()) FailStray();
      if (auto s = ParseStatement()) unit->push_back(std::move(s));
      EndStatement();
    }
    Commit();
    return unit;
  }

  // No Commit follows, so an expression declares nothing in the Runtime; any token left after it
  // is an error.
  ExprPtr ParseLoneExpression() {
    SkipNewLines();
    ExprPtr e = ParseExpr();
    SkipNewLines();
    if (Peek().kind != Tok::End) Fail(err::ExpectedEndOfStatement);
    return e;
  }

 private:
  // ---- tokens ----
  const Token& Peek(int k = 0) const {
    // Lookahead past the end keeps returning the last token, which is always End, and Next never
    // moves past it.
    size_t i = std::min(FPos + k, FToks.size() - 1);
    return FToks[i];
  }
  const Token& Next() {
    const Token& t = FToks[FPos];
    if (FPos + 1 < FToks.size()) ++FPos;
    return t;
  }
  bool IsKw(Kw k, int ahead = 0) const {
    return Peek(ahead).kind == Tok::Ident && Peek(ahead).kw == k;
  }
  bool IsOp(char16_t op, int ahead = 0) const {
    return Peek(ahead).kind == Tok::Op && Peek(ahead).op == op;
  }
  bool AcceptKw(Kw k) {
    if (!IsKw(k)) return false;
    Next();
    return true;
  }
  bool AcceptOp(char16_t op) {
    if (!IsOp(op)) return false;
    Next();
    return true;
  }
  void ExpectKw(Kw k, int number) {
    if (!AcceptKw(k)) Fail(number);
  }
  void ExpectOp(char16_t op, int number) {
    if (!AcceptOp(op)) Fail(number);
  }
  [[noreturn]] void Fail(int number) { FailAt(number, Peek()); }
  [[noreturn]] void FailAt(int number, const Token& t) {
    // The error points at the offending token's own line and column.
    ScriptError e(number, ErrorText(number), u"VBScript compilation error");
    e.compile = true;
    e.line = t.line;
    e.column = t.column;
    throw e;
  }
  [[noreturn]] void FailStray() {
    if (IsKw(Kw::Next)) Fail(err::UnexpectedNext);
    if (IsKw(Kw::Loop)) Fail(err::LoopWithoutDo);
    Fail(err::ExpectedStatement);
  }
  void SkipNewLines() {
    while (Peek().kind == Tok::NewLine) Next();
  }
  // Besides a line end, a statement ends before Else inside a single-line If and before a
  // procedure or class end written on the same line.
  bool AtEndOfStatement(int ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::NewLine || t.kind == Tok::End ||
           (FSingleLineIf && IsKw(Kw::Else, ahead)) || AtProcedureEnd(ahead);
  }
  // "End Sub" (Function, Property) may follow a statement on its line: "Sub S() F 1 End Sub".
  // So may "End Class" a member's declaration: "Class C : Public x End Class".
  bool AtProcedureEnd(int ahead = 0) const {
    if (!IsKw(Kw::End, ahead)) return false;
    // Between a class's members only "End Class" counts; inside a procedure only End Sub, End
    // Function or End Property.
    if (!FScope) return FClass && IsKw(Kw::Class, ahead + 1);
    return IsKw(Kw::Sub, ahead + 1) || IsKw(Kw::Function, ahead + 1) ||
           IsKw(Kw::Property, ahead + 1);
  }
  void EndStatement() {
    if (Peek().kind == Tok::NewLine) {
      Next();
      return;
    }
    if (Peek().kind == Tok::End || AtProcedureEnd()) return;
    Fail(err::ExpectedEndOfStatement);
  }
  // ParseBlock stops at these without consuming them; the caller then expects the closer it needs
  // and fails on any other.
  bool AtBlockEnd() const {
    if (Peek().kind == Tok::End) return true;
    if (Peek().kind != Tok::Ident) return false;
    switch (Peek().kw) {
      case Kw::End:
      case Kw::Else:
      case Kw::ElseIf:
      case Kw::Loop:
      case Kw::Next:
      case Kw::Wend:
      case Kw::Case: return true;
      default: return false;
    }
  }
  void Guard() {
    // Refuses nesting past 2000 levels or within 64 KiB of the thread's stack limit. Nest pairs
    // every Guard with a decrement in its destructor, so the count unwinds also when an error is
    // thrown.
    if (++FNesting > 2000 || (FStackLimit && StackPosition() < FStackLimit + 64 * 1024))
      Fail(err::OutOfStack);
  }
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) { p.Guard(); }
    ~Nest() { --p.FNesting; }
  };

  // Keywords that can not serve as names; the ones returning false here may also name variables
  // and procedures.
  static bool Reserved(Kw k) {
    switch (k) {
      case Kw::None:
      case Kw::Error:
      case Kw::Explicit:
      case Kw::Get:
      case Kw::Step:
      case Kw::Preserve:
      case Kw::Default:
      case Kw::Property:
      case Kw::Resume: return false;
      default: return true;
    }
  }
  // A name for a variable, procedure or class.
  const Token& ExpectName() {
    if (Peek().kind != Tok::Ident || Reserved(Peek().kw)) Fail(err::ExpectedIdentifier);
    return Next();
  }
  // A name after a dot: any word.
  const Token& ExpectMemberName() {
    if (Peek().kind != Tok::Ident) Fail(err::ExpectedIdentifier);
    return Next();
  }

  template <class T>
  std::unique_ptr<T> At(const Token& t) {
    return Placed(std::make_unique<T>(), t);
  }
  template <class T>
  static std::unique_ptr<T> Placed(std::unique_ptr<T> n, const Token& t) {
    n->line = t.line;
    n->column = t.column;
    return n;
  }
  static Node PlaceOf(const Token& t) {
    Node n;
    n.line = t.line;
    n.column = t.column;
    return n;
  }

  // Inside a procedure the key is added to used, which the procedure's end turns into implicit
  // locals; outside one the reference carries the caller scope, null for global code.
  NameRef MakeRef(const u16& name) {
    NameRef r;
    r.name = name;
    r.key = LowerName(name);
    r.scope = FScope ? FScope : FCallerScope;
    if (FScope) FScope->used.push_back(r.key);
    return r;
  }

  // In the code of a class's procedure, or run by Execute or Eval from one.
  bool InMethod() const {
    // Inside a procedure this is a method when a class is being parsed; in code outside procedures
    // only a caller scope with an owner, from Execute or Eval run in a class's procedure, counts.
    if (FScope) return FClass != nullptr;
    return FCallerScope && FCallerScope->owner;
  }

  // ---- statements ----
  Block ParseBlock() {
    // Each nested block costs one Guard level.
    Nest nest(*this);
    Block b;
    for (;;) {
      SkipNewLines();
      if (AtBlockEnd()) return b;
      if (auto s = ParseStatement()) b.push_back(std::move(s));
      EndStatement();
    }
  }

  // A statement, positioned at its first token.
  std::unique_ptr<Stmt> ParseStatement() {
    // The statement gets its place from its first token after its body is parsed; declarations and
    // other statements with nothing to run return null and are left out of the block.
    const Token& t = Peek();
    std::unique_ptr<Stmt> s = ParseStatementBody();
    if (s) {
      s->line = t.line;
      s->column = t.column;
    }
    return s;
  }

  std::unique_ptr<Stmt> ParseStatementBody() {
    const Token& t = Peek();
    // A leading dot is a member of the enclosing With object.
    if (t.kind == Tok::Op && t.op == '.') return ParseSimple();
    if (t.kind == Tok::Op && t.op == '(') return ParseParenthesisedCall();
    if (t.kind != Tok::Ident) Fail(err::ExpectedStatement);
    switch (t.kw) {
      case Kw::Dim: Next(); return ParseDim(true);
      case Kw::ReDim: return ParseReDim();
      case Kw::Const: Next(); return ParseConst();
      case Kw::Public:
      case Kw::Private: return ParseVisibility();
      case Kw::Sub:
      // Procedures and classes are stored by the parser itself and leave nothing in the block.
      case Kw::Function: ParseProcedure(true, false); return nullptr;
      case Kw::Property:
        if (StartsPropertyDeclaration()) Fail(err::MustBeInClass);
        return ParseSimple();  // a variable of that name
      case Kw::Class: ParseClass(); return nullptr;
      case Kw::Set: Next(); return ParseAssignment(true);
      case Kw::Let: Next(); return ParseAssignment(false);
      case Kw::Call: return ParseCall();
      case Kw::If: return ParseIf();
      case Kw::For: return ParseFor();
      case Kw::Do: return ParseDo();
      case Kw::While: return ParseWhile();
      case Kw::Select: return ParseSelect();
      case Kw::With: return ParseWith();
      case Kw::Exit: return ParseExit();
      case Kw::On: return ParseOnError();
      case Kw::Option: {
        Next();
        if (!AcceptKw(Kw::Explicit)) Fail(err::SyntaxError);
        // Option Explicit must precede every statement that sets FSawStatement; the error points
        // at the Option keyword.
        if (FSawStatement) FailAt(err::MustBeFirst, t);
        FExplicit = true;
        return nullptr;
      }
      case Kw::Erase: {
        auto s = At<EraseStmt>(Next());
        s->target = NameExpr(ExpectName());
        return s;
      }
      case Kw::None:
        if (IsStop()) {  // no debugger to stop in: it does nothing
          FSawStatement = true;
          Next();
          return nullptr;
        }
        return ParseSimple();
      case Kw::Me:
      case Kw::Error:
      case Kw::Explicit:
      case Kw::Get:
      case Kw::Step:
      case Kw::Preserve:
      case Kw::Default:
      case Kw::Resume: return ParseSimple();
      default: Fail(err::ExpectedStatement);
    }
  }

  bool StartsPropertyDeclaration() const {
    return IsKw(Kw::Property) && (IsKw(Kw::Get, 1) || IsKw(Kw::Let, 1) || IsKw(Kw::Set, 1));
  }
  // "Stop" alone is a statement; with arguments or an assignment it stays a name.
  bool IsStop() const { return LowerName(Peek().text) == "stop" && AtEndOfStatement(1); }

  ExprPtr NameExpr(const Token& t) {
    auto e = At<IdentExpr>(t);
    e->ref = MakeRef(t.text);
    return e;
  }

  // Dim, Public or Private variable lists: locals, globals or class fields.
  std::unique_ptr<Stmt> ParseDim(bool isPublic) {
    // Inside a class but outside its procedures the names become fields; inside a procedure,
    // locals; otherwise globals handed over in Commit. Only arrays need a statement, to size them
    // when run, so a Dim of plain variables returns null.
    FSawStatement = true;
    auto arrays = At<DimArrayStmt>(Peek());
    do {
      const Token& name = ExpectName();
      bool isArray = false;
      ExprList bounds;
      if (AcceptOp('(')) {
        isArray = true;
        if (!IsOp(')')) {
          do bounds.push_back(ParseExpr());
          while (AcceptOp(','));
        }
        ExpectOp(')', err::ExpectedRParen);
      }
      std::string key = LowerName(name.text);
      if (FClass && !FScope) {
        if (FClass->members.count(key)) FailAt(err::NameRedefined, name);
        FieldDef fd{{}, isArray};
        for (auto& b : bounds) {
          auto* lit = dynamic_cast<LiteralExpr*>(b.get());
          // Field bounds must be small integer literals: "Dim a(3)" works, "Dim a(n)" fails. A
          // negative literal also passes, since ParseUnary folds the sign into it.
          if (!lit || !lit->value.IsSmallInt()) FailAt(err::ExpectedInteger, name);
          fd.dims.push_back(lit->value.LongBits());
        }
        MemberDef m;
        m.isPublic = isPublic;
        // The member finds its field by this index into fields, pushed in the next step.
        m.field = static_cast<int>(FClass->fields.size());
        FClass->members[key] = m;
        FClass->fields.push_back(std::move(fd));
        continue;
      }
      if (FScope) {
        // Declare gives a negative slot for a name already declared in the procedure.
        if (FScope->Declare(key) < 0) FailAt(err::NameRedefined, name);
        FScope->locals[key].array = isArray;
      } else {
        // FGlobalNames holds only names declared in this text, so a name from an earlier compile
        // is no clash here.
        if (!FGlobalNames.insert(key).second) FailAt(err::NameRedefined, name);
        FGlobalVars.emplace_back(name.text, isArray);
      }
      if (isArray) {
        DimArrayStmt::Item item;
        item.target = NameExpr(name);
        item.bounds = std::move(bounds);
        arrays->items.push_back(std::move(item));
      }
    } while (AcceptOp(','));
    if (arrays->items.empty()) return nullptr;
    return arrays;
  }

  std::unique_ptr<Stmt> ParseReDim() {
    FSawStatement = true;
    // ReDim always yields a statement, and each name needs parentheses with at least one bound.
    auto s = At<DimArrayStmt>(Next());
    s->redim = true;
    s->preserve = AcceptKw(Kw::Preserve);
    do {
      const Token& name = ExpectName();
      DeclareByReDim(name);
      DimArrayStmt::Item item;
      item.target = NameExpr(name);
      ExpectOp('(', err::ExpectedLParen);
      do item.bounds.push_back(ParseExpr());
      while (AcceptOp(','));
      ExpectOp(')', err::ExpectedRParen);
      s->items.push_back(std::move(item));
    } while (AcceptOp(','));
    return s;
  }

  // ReDim declares a name nothing else declares (also under Option Explicit): in a procedure
  // a local, unless a wider name of that spelling is found when it runs; else a global.
  void DeclareByReDim(const Token& name) {
    std::string key = LowerName(name.text);
    if (FScope) {
      // A local made here takes the next slot and is marked as an array; an existing local is left
      // as it is.
      if (!FScope->locals.count(key))
        FScope->locals[key] = Scope::Local{FScope->slotCount++, true, false, true, true};
    } else if (!FGlobalNames.count(key) && !(FCallerScope && FCallerScope->locals.count(key))) {
      // Outside procedures a name becomes a ReDim global only if this text declares no global of
      // it and the caller's procedure has no local of it.
      FReDimGlobals.push_back(name.text);
    }
  }

  std::unique_ptr<Stmt> ParseConst() {
    FSawStatement = true;
    std::unique_ptr<Stmt> result;
    Block locals;
    do {
      const Token& name = ExpectName();
      ExpectOp('=', err::ExpectedEquals);
      ExprPtr value = ParseExpr();
      std::string key = LowerName(name.text);
      // Inside a procedure a constant becomes an assignment run in order; outside one it is
      // evaluated in Commit, and a Const among a class's members fails.
      if (FScope) {
        if (FScope->Declare(key) < 0) FailAt(err::NameRedefined, name);
        auto s = At<AssignStmt>(name);
        s->target = NameExpr(name);
        s->value = std::move(value);
        locals.push_back(std::move(s));
      } else if (FClass) {
        FailAt(err::ExpectedStatement, name);
      } else {
        if (!FGlobalNames.insert(key).second) FailAt(err::NameRedefined, name);
        FConsts.emplace_back(name.text, std::move(value));
      }
    } while (AcceptOp(','));
    if (locals.empty()) return nullptr;
    // Several local constants in one statement are wrapped in a BlockStmt so they still form one
    // statement.
    if (locals.size() == 1) return std::move(locals[0]);
    auto block = At<BlockStmt>(Peek());
    block->body = std::move(locals);
    return block;
  }

  std::unique_ptr<Stmt> ParseVisibility() {
    bool isPublic = Next().kw == Kw::Public;
    // Default is only allowed after Public, and only on a procedure.
    bool isDefault = AcceptKw(Kw::Default);
    if (isDefault && !isPublic) Fail(err::DefaultNeedsPublic);
    // Property opens a procedure inside a class, or anywhere when Get, Let or Set follows;
    // otherwise the words are a variable list.
    if (IsKw(Kw::Sub) || IsKw(Kw::Function) ||
        (IsKw(Kw::Property) && (FClass || StartsPropertyDeclaration()))) {
      ParseProcedure(isPublic, isDefault);
      return nullptr;
    }
    if (isDefault) Fail(err::DefaultOnlyOnProperty);
    if (AcceptKw(Kw::Const)) return ParseConst();
    // Inside a procedure, Public or Private may only introduce a Const.
    if (FScope) Fail(err::ExpectedStatement);
    return ParseDim(isPublic);
  }

  void ParseProcedure(bool isPublic, bool isDefault) {
    // Procedures do not nest.
    if (FScope) Fail(err::ExpectedStatement);
    FSawStatement = true;
    const Token& head = Next();
    auto p = std::make_unique<Procedure>();
    p->isPublic = isPublic;
    p->isDefault = isDefault;
    Kw endKw = head.kw;
    // The closing End must repeat the opening keyword; this is the error raised when it does not.
    int endError = head.kw == Kw::Sub        ? err::ExpectedSub
                   : head.kw == Kw::Function ? err::ExpectedFunction
                                             : err::ExpectedProperty;
    if (head.kw == Kw::Sub) {
      p->kind = ProcKind::Sub;
    } else if (head.kw == Kw::Function) {
      p->kind = ProcKind::Function;
    } else {
      if (!FClass) FailAt(err::MustBeInClass, head);
      if (AcceptKw(Kw::Get))
        p->kind = ProcKind::PropertyGet;
      else if (AcceptKw(Kw::Let))
        p->kind = ProcKind::PropertyLet;
      else if (AcceptKw(Kw::Set))
        p->kind = ProcKind::PropertySet;
      else
        Fail(err::ExpectedLetSetGet);
    }
    // Default suits a Sub, Function or Property Get, never a Property Let or Set.
    if (isDefault && p->kind != ProcKind::PropertyGet && p->kind != ProcKind::Function &&
        p->kind != ProcKind::Sub)
      Fail(err::DefaultOnlyOnGet);
    const Token& name = ExpectName();
    p->name = name.text;
    p->key = LowerName(name.text);
    p->scope.owner = FClass;
    if (AcceptOp('(')) {
      if (!IsOp(')')) {
        do {
          bool byRef = true;
          if (AcceptKw(Kw::ByVal))
            byRef = false;
          else
            AcceptKw(Kw::ByRef);
          const Token& param = ExpectName();
          // An array parameter "a()" is accepted; the parentheses leave no trace.
          if (AcceptOp('(')) ExpectOp(')', err::ExpectedRParen);
          // Parameters take their slots in declaration order, before the result slot and the
          // body's locals.
          if (p->scope.Declare(LowerName(param.text)) < 0) FailAt(err::NameRedefined, param);
          p->params.push_back({byRef});
        } while (AcceptOp(','));
      }
      ExpectOp(')', err::ExpectedRParen);
    }
    // Property Let and Set need at least one parameter to receive the assigned value.
    if ((p->kind == ProcKind::PropertyLet || p->kind == ProcKind::PropertySet) && p->params.empty())
      FailAt(err::PropertyNeedsArg, name);
    // The result lives in a local named like the procedure, so assigning to that name sets the
    // return value.
    if (p->kind == ProcKind::Function || p->kind == ProcKind::PropertyGet)
      p->resultSlot = p->scope.Declare(p->key, true);
    // The body may begin on the header's line: "Sub S() Out.Write 1 End Sub".
    if (Peek().kind == Tok::NewLine) Next();
    // FScope is set only for the body, making its names locals; it is cleared before the End line
    // is checked.
    FScope = &p->scope;
    FProcKind = p->kind;
    p->body = ParseBlock();
    FScope = nullptr;
    if (!AcceptKw(Kw::End)) Fail(err::ExpectedEnd);
    if (!AcceptKw(endKw)) Fail(endError);
    // Names used but never declared become locals of last resort.
    for (const std::string& key : p->scope.used)
      if (!p->scope.locals.count(key))
        p->scope.locals[key] = Scope::Local{p->scope.slotCount++, true, false};
    // The list is no longer needed once the locals exist, so its storage is released.
    p->scope.used.clear();
    p->scope.used.shrink_to_fit();
    Register(std::move(p), name);
  }

  void Register(std::unique_ptr<Procedure> p, const Token& name) {
    if (!FClass) {
      // A procedure defined again replaces the earlier definition.
      auto earlier = FProcIndex.find(p->key);
      // Defining a global procedure again replaces the earlier one at its index; the name check
      // below applies only to a first definition.
      if (earlier != FProcIndex.end()) {
        FProcs[earlier->second] = std::move(p);
        return;
      }
      if (!FGlobalNames.insert(p->key).second) FailAt(err::NameRedefined, name);
      FProcIndex[p->key] = FProcs.size();
      FProcs.push_back(std::move(p));
      return;
    }
    ClassDef& cls = *FClass;
    // Class_Initialize and Class_Terminate become the class's hooks and must take no parameters.
    if (p->key == "class_initialize" || p->key == "class_terminate") {
      if (!p->params.empty()) FailAt(err::InitTerminateArgs, name);
      (p->key == "class_initialize" ? cls.initialize : cls.terminate) = p.get();
    }
    // Creates the member entry on first use; a field of the same name is a clash.
    MemberDef& m = cls.members[p->key];
    if (m.field >= 0) FailAt(err::NameRedefined, name);
    Procedure** slot = nullptr;
    switch (p->kind) {
      case ProcKind::Sub:
      case ProcKind::Function: slot = &m.method; break;
      case ProcKind::PropertyGet: slot = &m.get; break;
      case ProcKind::PropertyLet: slot = &m.let; break;
      case ProcKind::PropertySet: slot = &m.set; break;
    }
    // Each slot takes one procedure, and a Sub or Function may not share its name with any
    // property procedure: Property Get X and Property Let X may coexist, a second Property Get X
    // fails.
    if (*slot || (m.method && slot != &m.method) ||
        ((m.get || m.let || m.set) && slot == &m.method))
      FailAt(err::NameRedefined, name);
    *slot = p.get();
    // The member's visibility follows the procedure registered last under its name.
    m.isPublic = p->isPublic;
    if (p->isDefault) {
      // Only one member of a class may be its default.
      if (!cls.defaultKey.empty()) FailAt(err::MultipleDefault, name);
      cls.defaultKey = p->key;
    }
    cls.procs.push_back(std::move(p));
  }

  void ParseClass() {
    // Classes may not nest or appear inside a procedure.
    if (FScope || FClass) Fail(err::ExpectedStatement);
    FSawStatement = true;
    Next();
    const Token& name = ExpectName();
    auto cls = std::make_unique<ClassDef>();
    cls->name = name.text;
    if (!FGlobalNames.insert(LowerName(name.text)).second) FailAt(err::NameRedefined, name);
    EndStatement();
    // While FClass is set, Dim makes fields and procedures register as members.
    FClass = cls.get();
    for (;;) {
      SkipNewLines();
      if (AcceptKw(Kw::End)) {
        ExpectKw(Kw::Class, err::ExpectedClass);
        break;
      }
      if (IsKw(Kw::Public) || IsKw(Kw::Private))
        ParseVisibility();
      else if (AcceptKw(Kw::Dim))
        ParseDim(true);
      else if (IsKw(Kw::Sub) || IsKw(Kw::Function) || IsKw(Kw::Property))
        ParseProcedure(true, false);
      else
        Fail(err::ExpectedStatement);
      EndStatement();
    }
    FClass = nullptr;
    FClasses.push_back(std::move(cls));
  }

  // An assignment target or a call: a name, a With member or (outside a statement's head) a
  // parenthesised expression, followed by arguments and members.
  ExprPtr ParseReference(bool statementHead) {
    Nest nest(*this);
    const Token& first = Peek();
    ExprPtr e;
    // A leading dot is a member of the innermost With object, so it has no object expression.
    if (AcceptOp('.')) {
      const Token& name = ExpectMemberName();
      auto m = At<MemberExpr>(first);
      m->name = {name.text, LowerName(name.text)};
      e = std::move(m);
    } else if (AcceptKw(Kw::Me)) {
      // Me is only valid in a class's code, including Execute or Eval run from it.
      if (!InMethod()) FailAt(err::InvalidMe, first);
      e = At<MeExpr>(first);
    } else if (!statementHead && AcceptOp('(')) {
      ExprPtr inner = ParseExpr();
      ExpectOp(')', err::ExpectedRParen);
      if (inner->refers || inner->IsLiteral()) {  // the parentheses make a value of it
        auto p = At<ParenExpr>(first);
        p->depth = inner->depth;
        p->inner = std::move(inner);
        e = std::move(p);
      } else {
        e = std::move(inner);  // a value already: "(i * j)" is evaluated as "i * j"
      }
    } else {
      e = NameExpr(ExpectName());
    }
    for (;;) {
      if (IsOp('(')) {
        bool named = dynamic_cast<IdentExpr*>(e.get()) || dynamic_cast<MemberExpr*>(e.get());
        // "Foo (a), b": in a statement the blank makes the parenthesis part of the first
        // argument; "a (0) = 5" still assigns an element.
        if (statementHead && Peek().spaceBefore && named && !AssignsAfterParenthesis()) break;
        const Token& open = Next();
        ExprList args = ParseArgs();
        ExpectOp(')', err::ExpectedRParen);
        e = WithArgs(std::move(e), std::move(args), open, true);
        continue;
      }
      // A dot after a blank is not a member access: in "F .x" the ".x" is left for the statement's
      // arguments as a With member.
      if (IsOp('.') && !Peek().spaceBefore) {
        const Token& dot = Next();
        const Token& name = ExpectMemberName();
        auto m = At<MemberExpr>(dot);
        // Each link of a member chain is one level deeper than the object it follows.
        Deepen(*m, e->depth);
        m->object = std::move(e);
        m->name = {name.text, LowerName(name.text)};
        e = std::move(m);
        continue;
      }
      break;
    }
    return e;
  }

  // At "(": the parenthesis closes right before an "=".
  bool AssignsAfterParenthesis() const {
    // Counts parentheses from the current '(', which raises depth to 1 at k = 0. For "a (0) = 5"
    // the ')' at k = 2 brings depth back to 0 and '=' follows at k = 3, so it assigns. A colon
    // also ends the search, being a NewLine token.
    int depth = 0;
    for (int k = 0;; ++k) {
      const Token& t = Peek(k);
      if (t.kind == Tok::NewLine || t.kind == Tok::End) return false;
      if (t.kind != Tok::Op) continue;
      if (t.op == '(') ++depth;
      if (t.op == ')' && --depth == 0) return IsOp('=', k + 1);
    }
  }

  // Arguments; one left out ("F(1, , 3)") is passed as missing.
  ExprList ParseArgs() {
    ExprList args;
    if (IsOp(')')) return args;
    do args.push_back(IsOp(',') || IsOp(')') ? Missing() : ParseExpr());
    while (AcceptOp(','));
    return args;
  }

  ExprPtr Missing() { return Literal(Peek(), Value::Error(kMissingArgument)); }

  // Gives arguments to a name or member; anything else gets indexed. A name in parentheses
  // followed by arguments is called with them ("y = (F)(x)"), as a value.
  ExprPtr WithArgs(ExprPtr e, ExprList args, const Token& at, bool parens) {
    // Strips every ParenExpr around the callee; a parenthesised name called with arguments becomes
    // a CallExpr marked as not referring, so its result is used as a value.
    Expr* inner = e.get();
    while (auto* p = dynamic_cast<ParenExpr*>(inner)) inner = p->inner.get();
    if (inner != e.get() && inner->isName) {
      auto* id = static_cast<IdentExpr*>(inner);
      auto c = At<CallExpr>(at);
      c->line = id->line;
      c->column = id->column;
      c->refers = false;
      c->ref = std::move(id->ref);
      c->args = std::move(args);
      return c;
    }
    if (auto* id = dynamic_cast<IdentExpr*>(e.get())) {
      auto c = At<CallExpr>(at);
      c->line = id->line;
      c->column = id->column;
      c->ref = std::move(id->ref);
      c->args = std::move(args);
      // Records whether the arguments were in parentheses, which ParseSimple uses to treat
      // "Foo(x)" as a statement.
      FParenCall = parens;
      return c;
    }
    // A member takes arguments once; further parentheses, as in "o.Items(1)(2)", index its result.
    if (auto* m = dynamic_cast<MemberExpr*>(e.get()); m && !m->hasArgs) {
      m->args = std::move(args);
      m->hasArgs = true;
      FParenCall = parens;
      return e;
    }
    auto ix = At<IndexExpr>(at);
    Deepen(*ix, e->depth);
    ix->base = std::move(e);
    ix->args = std::move(args);
    return ix;
  }

  std::unique_ptr<Stmt> ParseSimple() {
    FSawStatement = true;
    const Token& first = Peek();
    // Reset so that only this statement's reference decides how ParseSimple treats its
    // parentheses.
    FParenCall = false;
    ExprPtr target = ParseReference(true);
    // At a statement's head '=' always means assignment, never comparison.
    if (AcceptOp('=')) return MakeAssign(first, std::move(target), ParseExpr(), false);
    auto call = At<CallStmt>(first);
    if (AtEndOfStatement()) {
      ExprList* args = ArgsOf(*target);
      // "Foo(x)" as a statement wraps x in a ParenExpr so it is passed by value; "Foo(x, y)" fails
      // with ParensCallingSub; "Foo()" stays as it is.
      if (args && FParenCall && !args->empty()) {
        if (args->size() > 1) FailAt(err::ParensCallingSub, first);
        // "Foo(x)" passes x by value, as if it were "Foo (x)".
        auto paren = At<ParenExpr>(first);
        paren->inner = std::move((*args)[0]);
        (*args)[0] = std::move(paren);
      }
      call->call = std::move(target);
      return call;
    }
    ExprList args;
    // Arguments without parentheses; an empty place becomes a missing argument, so "Foo 1, , 3"
    // passes three and "Foo 1," passes a missing second one.
    do args.push_back(IsOp(',') || AtEndOfStatement() ? Missing() : ParseExpr());
    while (AcceptOp(','));
    // Only a plain name or a member without arguments can take unparenthesised arguments; "a(1) 2"
    // fails.
    if (dynamic_cast<IdentExpr*>(target.get()) ||
        (dynamic_cast<MemberExpr*>(target.get()) &&
         !static_cast<MemberExpr*>(target.get())->hasArgs)) {
      call->call = WithArgs(std::move(target), std::move(args), first, false);
      return call;
    }
    Fail(err::ExpectedEndOfStatement);
  }

  static ExprList* ArgsOf(Expr& e) {
    if (auto* c = dynamic_cast<CallExpr*>(&e)) return &c->args;
    if (auto* m = dynamic_cast<MemberExpr*>(&e)) return m->hasArgs ? &m->args : nullptr;
    return nullptr;
  }

  std::unique_ptr<Stmt> MakeAssign(const Token& at, ExprPtr target, ExprPtr value, bool isSet) {
    if (dynamic_cast<MeExpr*>(target.get())) FailAt(err::InvalidMe, at);
    auto* id = dynamic_cast<IdentExpr*>(target.get());
    auto* cat = dynamic_cast<BinaryExpr*>(value.get());
    // "s = s & x" becomes an AppendStmt holding only x; names are compared by folded key, so "S =
    // s & x" matches too. "s = s & a & b" does not, because the '&' chain nests to the left and
    // its left operand is itself an '&'.
    if (!isSet && id && cat && cat->op == '&') {
      auto* left = dynamic_cast<IdentExpr*>(cat->left.get());
      if (left && left->ref.key == id->ref.key) {
        auto s = At<AppendStmt>(at);
        s->target = std::move(target);
        s->tail = std::move(cat->right);
        return s;
      }
    }
    // A value whose top node is an ArithmeticExpr gets an ArithmeticAssignStmt; Set always uses
    // the plain AssignStmt. targetName stays null unless the target is a plain name.
    std::unique_ptr<AssignStmt> s = !isSet && dynamic_cast<ArithmeticExpr*>(value.get())
                                        ? std::unique_ptr<AssignStmt>(At<ArithmeticAssignStmt>(at))
                                        : At<AssignStmt>(at);
    s->targetName = id;
    s->target = std::move(target);
    s->value = std::move(value);
    s->isSet = isSet;
    return s;
  }

  std::unique_ptr<Stmt> ParseAssignment(bool isSet) {
    FSawStatement = true;
    const Token& first = Peek();
    // Not a statement head, so a '(' after the target always takes arguments or indexes.
    ExprPtr target = ParseReference(false);
    ExpectOp('=', err::ExpectedEquals);
    return MakeAssign(first, std::move(target), ParseExpr(), isSet);
  }

  std::unique_ptr<Stmt> ParseCall() {
    FSawStatement = true;
    const Token& first = Next();
    auto s = At<CallStmt>(first);
    s->call = ParseReference(false);
    return s;
  }

  // "(Proc)(x)" as a statement: a call of the procedure, its arguments as Call passes them.
  std::unique_ptr<Stmt> ParseParenthesisedCall() {
    FSawStatement = true;
    const Token& first = Peek();
    ExprPtr call = ParseReference(false);
    // Only a call may stand here: "(F)(x)" is accepted, a bare "(x)" fails.
    if (!dynamic_cast<CallExpr*>(call.get())) FailAt(err::ExpectedStatement, first);
    auto s = At<CallStmt>(first);
    s->call = std::move(call);
    return s;
  }

  std::unique_ptr<Stmt> ParseIf() {
    FSawStatement = true;
    const Token& head = Next();
    auto s = At<IfStmt>(head);
    ExprPtr cond = ParseExpr();
    ExpectKw(Kw::Then, err::ExpectedThen);
    // Then followed by a real line end opens a block If; a colon or a statement after Then makes a
    // single-line If.
    if (Peek().kind == Tok::NewLine && !Peek().colon) {
      Block body = ParseBlock();
      s->branches.push_back({PlaceOf(head), std::move(cond), std::move(body)});
      for (;;) {
        if (IsKw(Kw::ElseIf)) {
          const Token& elseIf = Next();
          ExprPtr c = ParseExpr();
          ExpectKw(Kw::Then, err::ExpectedThen);
          Block b = ParseBlock();
          s->branches.push_back({PlaceOf(elseIf), std::move(c), std::move(b)});
          continue;
        }
        if (AcceptKw(Kw::Else)) {
          // Statements may follow Else on its line, but not the End If.
          if (IsKw(Kw::End) && IsKw(Kw::If, 1)) Fail(err::ExpectedEndOfStatement);
          s->elseBlock = ParseBlock();
          // Else must be the last part, so another Else or ElseIf after its block fails.
          if (IsKw(Kw::Else) || IsKw(Kw::ElseIf)) Fail(err::ExpectedEnd);
        }
        break;
      }
      if (!AcceptKw(Kw::End)) Fail(err::ExpectedEnd);
      ExpectKw(Kw::If, err::ExpectedIf);
      return s;
    }
    // One line: statements up to the line's end, an optional Else part.
    bool outer = FSingleLineIf;
    // Saved and restored so single-line Ifs nest: in "If a Then If b Then x Else y" the inner If
    // stops at Else and takes it, so the Else belongs to the innermost If.
    FSingleLineIf = true;
    s->branches.push_back({PlaceOf(head), std::move(cond), ParseLineStatements()});
    if (AcceptKw(Kw::Else)) s->elseBlock = ParseLineStatements();
    // A single-line If may close with an optional "End If", consumed here.
    if (IsKw(Kw::End) && IsKw(Kw::If, 1)) {
      Next();
      Next();
    }
    FSingleLineIf = outer;
    return s;
  }

  Block ParseLineStatements() {
    Nest nest(*this);
    Block b;
    while (Peek().kind == Tok::NewLine && Peek().colon) Next();
    // Colons separate the statements; a real line end, Else, a procedure end on the line or "End
    // If" ends the list.
    for (;;) {
      if (Peek().kind == Tok::End || (Peek().kind == Tok::NewLine && !Peek().colon) ||
          IsKw(Kw::Else) || AtProcedureEnd())
        break;
      if (IsKw(Kw::End) && IsKw(Kw::If, 1)) break;
      if (auto st = ParseStatement()) b.push_back(std::move(st));
      if (Peek().kind == Tok::NewLine && Peek().colon) {
        while (Peek().kind == Tok::NewLine && Peek().colon) Next();
        continue;
      }
      if (!AtEndOfStatement() && !(IsKw(Kw::End) && IsKw(Kw::If, 1)))
        Fail(err::ExpectedEndOfStatement);
    }
    return b;
  }

  std::unique_ptr<Stmt> ParseFor() {
    FSawStatement = true;
    const Token& head = Next();
    if (AcceptKw(Kw::Each)) {
      auto s = At<ForEachStmt>(head);
      s->counter = NameExpr(ExpectName());
      ExpectKw(Kw::In, err::ExpectedIn);
      s->group = ParseExpr();
      s->body = ParseLoopBody(true);
      return s;
    }
    auto s = At<ForStmt>(head);
    // The counter must be a name usable as a variable; a reserved word fails with
    // InvalidForVariable.
    if (Peek().kind != Tok::Ident || Reserved(Peek().kw)) Fail(err::InvalidForVariable);
    s->counter = NameExpr(Next());
    ExpectOp('=', err::ExpectedEquals);
    s->start = ParseExpr();
    ExpectKw(Kw::To, err::ExpectedTo);
    s->end = ParseExpr();
    if (AcceptKw(Kw::Step)) s->step = ParseExpr();
    s->body = ParseLoopBody(true);
    return s;
  }

  Block ParseLoopBody(bool isFor) {
    // These depths let ParseExit accept Exit For and Exit Do only inside such loops; While...Wend
    // is counted separately, so Exit Do inside only a While loop fails.
    ++(isFor ? FForDepth : FDoDepth);
    Block body = ParseBlock();
    --(isFor ? FForDepth : FDoDepth);
    if (isFor) {
      if (!AcceptKw(Kw::Next)) Fail(err::ExpectedNext);
      // A name after Next is skipped without checking it against the counter.
      if (Peek().kind == Tok::Ident && !Reserved(Peek().kw)) Next();
    }
    return body;
  }

  std::unique_ptr<Stmt> ParseDo() {
    FSawStatement = true;
    auto s = At<DoStmt>(Next());
    // The condition may stand after Do or after Loop, not both; a bare Do must end its statement.
    if (IsKw(Kw::While) || IsKw(Kw::Until)) {
      s->until = Next().kw == Kw::Until;
      s->condition = ParseExpr();
    } else if (!AtEndOfStatement()) {
      Fail(err::ExpectedWhileUntilEnd);
    }
    s->body = ParseLoopBody(false);
    if (!IsKw(Kw::Loop)) Fail(err::ExpectedLoop);
    // Records where Loop stands, apart from the statement's own place at Do.
    s->bottom = PlaceOf(Next());
    if (IsKw(Kw::While) || IsKw(Kw::Until)) {
      if (s->condition) Fail(err::ExpectedEndOfStatement);
      s->until = Next().kw == Kw::Until;
      s->condition = ParseExpr();
      s->atTop = false;
    }
    return s;
  }

  std::unique_ptr<Stmt> ParseWhile() {
    FSawStatement = true;
    // While...Wend is stored as a DoStmt with its condition set before the body.
    auto s = At<DoStmt>(Next());
    s->condition = ParseExpr();
    ++FWhileDepth;
    s->body = ParseBlock();
    --FWhileDepth;
    if (!AcceptKw(Kw::Wend)) Fail(err::ExpectedWend);
    return s;
  }

  std::unique_ptr<Stmt> ParseSelect() {
    FSawStatement = true;
    auto s = At<SelectStmt>(Next());
    ExpectKw(Kw::Case, err::ExpectedCase);
    s->subject = ParseExpr();
    EndStatement();
    SkipNewLines();
    // Case Else ends the list: after its block the statement must close with End Select.
    while (AcceptKw(Kw::Case)) {
      if (AcceptKw(Kw::Else)) {
        s->hasElse = true;
        s->elseBlock = ParseBlock();
        break;
      }
      SelectStmt::Case c;
      do c.tests.push_back(ParseExpr());
      while (AcceptOp(','));
      // The language has no "Case 1 To 5" ("Case Is > 1" fails at "Is"); a statement may
      // follow on the Case's line, also without a colon: "Case 1  F = 200".
      if (IsKw(Kw::To)) Fail(err::ExpectedEndOfStatement);
      c.body = ParseBlock();
      s->cases.push_back(std::move(c));
    }
    if (!AcceptKw(Kw::End)) Fail(err::ExpectedEnd);
    ExpectKw(Kw::Select, err::ExpectedSelect);
    return s;
  }

  std::unique_ptr<Stmt> ParseWith() {
    FSawStatement = true;
    auto s = At<WithStmt>(Next());
    s->object = ParseExpr();
    s->body = ParseBlock();
    if (!AcceptKw(Kw::End)) Fail(err::ExpectedEnd);
    ExpectKw(Kw::With, err::ExpectedWith);
    return s;
  }

  std::unique_ptr<Stmt> ParseExit() {
    FSawStatement = true;
    const Token& head = Next();
    auto s = At<ExitStmt>(head);
    const Token& what = Peek();
    bool ok = false;
    // Each kind of Exit needs its context: Exit Do an open Do loop, Exit For an open For loop,
    // Exit Sub or Exit Function a procedure of that kind, and Exit Property any property
    // procedure. "Exit Function" inside a Sub therefore fails with InvalidExit.
    switch (what.kind == Tok::Ident ? what.kw : Kw::None) {
      case Kw::Do:
        s->flow = Flow::ExitDo;
        ok = FDoDepth > 0;
        break;
      case Kw::For:
        s->flow = Flow::ExitFor;
        ok = FForDepth > 0;
        break;
      case Kw::Sub:
        s->flow = Flow::ExitProc;
        ok = FScope && FProcKind == ProcKind::Sub;
        break;
      case Kw::Function:
        s->flow = Flow::ExitProc;
        ok = FScope && FProcKind == ProcKind::Function;
        break;
      case Kw::Property:
        s->flow = Flow::ExitProc;
        ok = FScope && FProcKind != ProcKind::Sub && FProcKind != ProcKind::Function;
        break;
      default: break;
    }
    if (!ok) Fail(err::InvalidExit);
    Next();
    return s;
  }

  std::unique_ptr<Stmt> ParseOnError() {
    FSawStatement = true;
    auto s = At<OnErrorStmt>(Next());
    ExpectKw(Kw::Error, err::SyntaxError);
    if (AcceptKw(Kw::Resume)) {
      ExpectKw(Kw::Next, err::SyntaxError);
      s->resumeNext = true;
      return s;
    }
    ExpectKw(Kw::GoTo, err::SyntaxError);
    // GoTo takes only the number 0; any other number or a label fails.
    if (Peek().kind != Tok::Number || !Peek().value.IsSmallInt() || Peek().value.LongBits() != 0)
      Fail(err::SyntaxError);
    Next();
    s->resumeNext = false;
    return s;
  }

  // ---- expressions, lowest precedence first ----
  // Long chains ("a & b & c ...") nest the tree as deep as they are long.
  void Deepen(Expr& e, int below) {
    // A node is one deeper than its deepest child; past kMaxExpressionDepth parsing fails, which
    // bounds the recursion when the tree is evaluated.
    e.depth = below + 1;
    if (e.depth > kMaxExpressionDepth) Fail(err::OutOfStack);
  }

  ExprPtr Binary(const Token& at, char16_t op, ExprPtr l, ExprPtr r) {
    // Every arithmetic node is marked smallArithmetic, so in "a + b + c" the outer addition has a
    // marked left operand and becomes an ArithmeticExpr whatever a, b and c are.
    const bool arithmetic = op == '+' || op == '-' || op == '*' || op == '\\' || op == '%';
    std::unique_ptr<BinaryExpr> b = arithmetic && (l->smallArithmetic || r->smallArithmetic)
                                        ? std::unique_ptr<BinaryExpr>(At<ArithmeticExpr>(at))
                                        : Placed(NewBinaryExpr(op), at);
    Deepen(*b, std::max(l->depth, r->depth));
    b->op = op;
    b->intOperator = TakesSmallIntegers(op);
    b->smallArithmetic = arithmetic;
    // 1 when the left operand is a literal, else 2 when the right one is, else 0.
    b->literalSide = l->IsLiteral() ? 1 : r->IsLiteral() ? 2 : 0;
    b->left = std::move(l);
    b->right = std::move(r);
    return b;
  }

  // Operators are stored as character codes: 'i' Imp, 'e' Eqv, 'x' Xor, 'o' Or, 'a' And, 'n' Not,
  // 's' Is, '%' Mod. Each level loops, so equal operators group to the left: "a - b - c" is "(a -
  // b) - c".
  ExprPtr ParseExpr() {
    Nest nest(*this);
    ExprPtr e = ParseEqv();
    while (IsKw(Kw::Imp)) {
      const Token& t = Next();
      e = Binary(t, 'i', std::move(e), ParseEqv());
    }
    return e;
  }
  ExprPtr ParseEqv() {
    ExprPtr e = ParseXor();
    while (IsKw(Kw::Eqv)) {
      const Token& t = Next();
      e = Binary(t, 'e', std::move(e), ParseXor());
    }
    return e;
  }
  ExprPtr ParseXor() {
    ExprPtr e = ParseOr();
    while (IsKw(Kw::Xor)) {
      const Token& t = Next();
      e = Binary(t, 'x', std::move(e), ParseOr());
    }
    return e;
  }
  ExprPtr ParseOr() {
    ExprPtr e = ParseAnd();
    while (IsKw(Kw::Or)) {
      const Token& t = Next();
      e = Binary(t, 'o', std::move(e), ParseAnd());
    }
    return e;
  }
  ExprPtr ParseAnd() {
    ExprPtr e = ParseNot();
    while (IsKw(Kw::And)) {
      const Token& t = Next();
      e = Binary(t, 'a', std::move(e), ParseNot());
    }
    return e;
  }
  ExprPtr ParseNot() {
    if (IsKw(Kw::Not)) {
      Nest nest(*this);
      auto u = At<UnaryExpr>(Next());
      u->op = 'n';
      u->operand = ParseNot();
      return u;
    }
    return ParseCompare();
  }
  // Comparisons chain from the left: "a = b = c" compares the result of "a = b" with c.
  ExprPtr ParseCompare() {
    ExprPtr e = ParseConcat();
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Tok::Op && (t.op == '=' || t.op == OpNe || t.op == '<' || t.op == '>' ||
                                t.op == OpLe || t.op == OpGe)) {
        Next();
        e = Binary(t, t.op, std::move(e), ParseConcat());
      } else if (IsKw(Kw::Is)) {
        Next();
        e = Binary(t, 's', std::move(e), ParseConcat());
      } else {
        return e;
      }
    }
  }
  ExprPtr ParseConcat() {
    ExprPtr e = ParseAdd();
    while (IsOp('&')) {
      const Token& t = Next();
      e = Binary(t, '&', std::move(e), ParseAdd());
    }
    return e;
  }
  ExprPtr ParseAdd() {
    ExprPtr e = ParseMod();
    while (IsOp('+') || IsOp('-')) {
      const Token& t = Next();
      e = Binary(t, t.op, std::move(e), ParseMod());
    }
    return e;
  }
  ExprPtr ParseMod() {
    ExprPtr e = ParseIntDiv();
    while (IsKw(Kw::Mod)) {
      const Token& t = Next();
      e = Binary(t, '%', std::move(e), ParseIntDiv());
    }
    return e;
  }
  ExprPtr ParseIntDiv() {
    ExprPtr e = ParseMul();
    while (IsOp('\\')) {
      const Token& t = Next();
      e = Binary(t, '\\', std::move(e), ParseMul());
    }
    return e;
  }
  ExprPtr ParseMul() {
    ExprPtr e = ParsePow();
    while (IsOp('*') || IsOp('/')) {
      const Token& t = Next();
      e = Binary(t, t.op, std::move(e), ParsePow());
    }
    return e;
  }
  // A sign binds tighter than "^": -3 ^ 2 is 9, 2 ^ -1 is 0.5.
  ExprPtr ParsePow() {
    ExprPtr e = ParseUnary();
    while (IsOp('^')) {
      const Token& t = Next();
      e = Binary(t, '^', std::move(e), ParseUnary());
    }
    return e;
  }
  ExprPtr ParseUnary() {
    if (!IsOp('-') && !IsOp('+')) return ParsePrimary();
    Nest nest(*this);
    const Token& t = Next();
    ExprPtr operand = ParseUnary();
    // A unary plus leaves the operand unchanged and makes no node.
    if (t.op == '+') return operand;
    // The sign of a numeric literal is folded at compile time; a Boolean literal keeps a run-time
    // negation node.
    if (auto* lit = dynamic_cast<LiteralExpr*>(operand.get());
        lit && lit->value.IsNumeric() && lit->value.Type() != vtBoolean) {
      lit->value = Negate(lit->value);  // typed as at run time: -32768 stays a Long
      return operand;
    }
    auto u = At<UnaryExpr>(t);
    u->op = '-';
    u->operand = std::move(operand);
    return u;
  }

  ExprPtr ParsePrimary() {
    Nest nest(*this);
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::Number:
      case Tok::Date: Next(); return Literal(t, t.value);
      case Tok::String: Next(); return Literal(t, Value::String(t.text));
      case Tok::Op:
        // '(' opens a parenthesised reference and '.' a With member.
        if (t.op == '(' || t.op == '.') return ParseReference(false);
        Fail(err::ExpectedExpression);
      case Tok::Ident:
        switch (t.kw) {
          case Kw::True: Next(); return Literal(t, Value::Boolean(true));
          case Kw::False: Next(); return Literal(t, Value::Boolean(false));
          case Kw::Empty: Next(); return Literal(t, Value());
          case Kw::Null: Next(); return Literal(t, Value::Null());
          case Kw::Nothing: Next(); return Literal(t, Value::Nothing());
          // Lets Not follow a sign or '^', as in "2 ^ Not x".
          case Kw::Not: return ParseNot();
          case Kw::New: {
            Next();
            const Token& name = ExpectName();
            auto n = At<NewExpr>(t);
            n->cls.name = name.text;
            n->cls.key = LowerName(name.text);
            return n;
          }
          default:
            // Me and unreserved keywords such as Step or Error work as names here.
            if (t.kw == Kw::Me || !Reserved(t.kw)) return ParseReference(false);
            Fail(err::ExpectedExpression);
        }
      default: Fail(err::ExpectedExpression);
    }
  }

  ExprPtr Literal(const Token& t, Value v) {
    auto e = std::make_unique<LiteralExpr>(std::move(v));
    e->line = t.line;
    e->column = t.column;
    return e;
  }

  // ---- the end of a successful parse ----
  void Commit() {
    // Hands over in this order: Option Explicit, variables, ReDim arrays, procedures, classes,
    // then constants, so each constant's expression is evaluated once every other name of this
    // text and every earlier constant exists.
    if (FExplicit) FRt.FOptionExplicit = true;
    for (const auto& [name, array] : FGlobalVars)
      FRt.DeclareGlobal(name, GlobalEntry::Variable).array = array;
    // ReDim declares an array only where it makes the variable.
    for (const u16& name : FReDimGlobals) {
      // Only a global that ReDim creates here is marked as an array; an existing one keeps its
      // flag.
      const bool made = !FRt.FindGlobal(LowerName(name));
      GlobalEntry& g = FRt.DeclareGlobal(name, GlobalEntry::Variable);
      if (made) g.array = true;
    }
    for (auto& p : FProcs) {
      GlobalEntry& g = FRt.DeclareGlobal(p->name, GlobalEntry::Proc);
      g.proc = p.get();
      g.value = Value();
      FRt.FProcs.push_back(std::move(p));
    }
    for (auto& c : FClasses) {
      GlobalEntry& g = FRt.DeclareGlobal(c->name, GlobalEntry::Class);
      g.cls = c.get();
      FRt.FClasses.push_back(std::move(c));
    }
    // Constants are evaluated in a frame with no procedure, as global code; an object result is
    // passed through Prim before it is stored.
    Frame f{FRt, nullptr, nullptr};
    for (auto& [name, expr] : FConsts) {
      GlobalEntry& g = FRt.DeclareGlobal(name, GlobalEntry::Variable);
      Value v = expr->Eval(f);
      g.value = v.IsObject() ? FRt.Prim(v) : v;
      g.kind = GlobalEntry::Constant;
    }
  }

  Runtime& FRt;
  // Fixed after construction, so the Token references held across calls, such as first, head and
  // name, stay valid.
  std::vector<Token> FToks;
  size_t FPos = 0;
  const char* FStackLimit;
  int FNesting = 0;
  // The procedure whose body is being parsed; null at top level and between a class's members.
  Scope* FScope = nullptr;
  // The names of the procedure that Execute or Eval compiles code for, found before the
  // globals in code outside any procedure of that code; null for global code.
  const Scope* FCallerScope;
  // The class being parsed, null outside one.
  ClassDef* FClass = nullptr;
  ProcKind FProcKind = ProcKind::Sub;
  int FForDepth = 0, FDoDepth = 0, FWhileDepth = 0;
  bool FSingleLineIf = false;
  bool FParenCall = false;
  bool FExplicit = false;
  // Set by the first real statement; an Option Explicit after it fails.
  bool FSawStatement = false;
  // Global names declared in this text, for redefinition checks.
  NameSet FGlobalNames;
  std::vector<std::pair<u16, bool>> FGlobalVars;  // with whether declared as an array
  std::vector<u16> FReDimGlobals;
  std::vector<std::unique_ptr<Procedure>> FProcs;
  // Procedure key to its index in FProcs, so a redefined procedure replaces the earlier one.
  NameMap<size_t> FProcIndex;
  std::vector<std::unique_ptr<ClassDef>> FClasses;
  std::vector<std::pair<u16, ExprPtr>> FConsts;
};

std::unique_ptr<Block> Compile(Runtime& rt, const u16& text, int firstLine,
                               const Scope* callerScope) {
  // A new Parser per call, so no state carries over between compiles.
  return Parser(rt, text, firstLine, callerScope).ParseProgram();
}

ExprPtr CompileExpression(Runtime& rt, const u16& text, const Scope* callerScope) {
  // Lines are counted from 0 for a lone expression.
  return Parser(rt, text, 0, callerScope).ParseLoneExpression();
}

}  // namespace vbs
