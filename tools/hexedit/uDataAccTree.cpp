/*
 * Parses integer expressions over structure fields and decodes a typed structure against a byte
 * buffer into the node tree that the viewer shows. TDataParser turns text into TDataExpression
 * terms, each a constant, a field reference with optional index and member path, or a
 * parenthesized subexpression, checking names against the owning structure. TDataAccTree::Build
 * walks the type from offset 0, adding nodes for rows, structures and arrays, and evaluates
 * offsets, counts and computed fields against the nodes built so far. Computed values that meet
 * fields not yet built are retried once the tree is complete, and failure messages are stored once
 * and shared by index. Free functions then give each node's size, type text and value text.
 */
#include "tools/hexedit/uDataAccTree.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <tuple>
#include <utility>

#include "common/ssStrProcs.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"

namespace {

// The characters that end a number or a name and form tokens of their own.
constexpr std::string_view kSymbols = "%&()*+,-./:;<=>[]^|@\"";

// Every control character and the space count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSymbol(char c) { return kSymbols.find(c) != std::string_view::npos; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Combines the running result with the next operand in wrap-around 32-bit arithmetic done
// unsigned; shifts use only the low five bits of the count, so 1 < 33 gives 2.
TEvaluation Apply(TDataOperator op, std::int32_t left, std::int32_t right) {
  const auto a = static_cast<std::uint32_t>(left), b = static_cast<std::uint32_t>(right);
  const auto of = [](std::uint32_t value) {
    return TEvaluation::Of(static_cast<std::int32_t>(value));
  };
  switch (op) {
    // The first term of an expression carries doNone and just takes its own value.
    case doNone: return TEvaluation::Of(right);
    case doAdd: return of(a + b);
    case doSub: return of(a - b);
    case doMul: return of(a * b);
    case doDiv:
      if (right == 0) return TEvaluation::Fail("Division by zero");
      // INT32_MIN / -1 is the one quotient that does not fit in 32 bits.
      if (left == INT32_MIN && right == -1) return TEvaluation::Fail("Integer overflow");
      return TEvaluation::Of(left / right);
    case doMod:
      if (right == 0) return TEvaluation::Fail("Division by zero");
      // Any value modulo -1 is 0; handling it apart keeps INT32_MIN % -1 from being computed.
      return TEvaluation::Of(right == -1 ? 0 : left % right);
    case doAnd: return of(a & b);
    case doOr: return of(a | b);
    case doXor: return of(a ^ b);
    case doShl: return of(a << (b & 31));
    case doShr: return of(a >> (b & 31));
  }
  return TEvaluation::Of(right);
}

std::string OffsetOutOfData(std::int64_t offset) {
  return "Offset " + std::to_string(offset) + " is out of data";
}

// A row as expressions read it: BYTE and WORD unsigned, DWORD and QWORD as the signed 32-bit
// number in their first four bytes.
TEvaluation ReadRowForExpression(const TDataAccTree& tree, std::int64_t offset, TRowKind kind) {
  // A row running past the data makes a failed evaluation, not an exception, so the caller can
  // tell it from other errors.
  const BYTE* p = tree.Find(offset, TTypeDefRow::RowSize(kind));
  if (!p) return TEvaluation::Fail(OffsetOutOfData(offset));
  switch (kind) {
    case rkByte: return TEvaluation::Of(p[0]);
    case rkWord: return TEvaluation::Of(p[0] | (p[1] << 8));
    default:
      // Little-endian; a QWORD gives only its low four bytes, so a QWORD of 2^32 reads as 0.
      return TEvaluation::Of(
          static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                    (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24)));
  }
}

// Little-endian read of up to eight bytes; At raises when the range lies outside the data.
std::uint64_t ReadUnsigned(const TDataAccTree& tree, std::int64_t offset, std::int64_t size) {
  const BYTE* p = tree.At(offset, size);
  std::uint64_t value = 0;
  for (std::int64_t i = size - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Offsets and sizes worked out from data go through these, so a huge value raises an expression
// error instead of wrapping.
std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) throw EDataExpression("An offset is out of range");
  return sum;
}

std::int64_t CheckedMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) throw EDataExpression("A size is out of range");
  return product;
}

const TTypeDefRow* RowOf(const TTypeDef* type) {
  return type && type->GetKind() == tkRow ? static_cast<const TTypeDefRow*>(type) : nullptr;
}

// Finds a field's named mask by value; below eight bytes only the low 32 bits of each are
// compared.
const TMaskInfo* MaskFor(const TStructField* field, std::uint64_t value, std::int64_t size) {
  if (!field) return nullptr;
  for (const TMaskInfo& mask : field->Masks) {
    const auto maskValue = static_cast<std::uint64_t>(static_cast<std::int64_t>(mask.Value));
    if (size >= 8 ? maskValue == value : (maskValue & 0xFFFFFFFFu) == (value & 0xFFFFFFFFu))
      return &mask;
  }
  return nullptr;
}

}  // namespace

// --- Values, terms and expressions -----------------------------------------------------------

std::int32_t TEvaluation::ValueOrRaise() const {
  if (Failed()) throw EDataExpression(Message);
  return Value;
}

// The type the value ends at: the member's when a path follows, the element's when indexed,
// otherwise the field's own; null for an indexed field that is not an array.
TTypeDef* TDataValue::ResultType() const {
  if (Member) return Member->ResultType();
  if (!Field || !Field->Type) return nullptr;
  if (Index)
    return Field->Type->GetKind() == tkArray ? static_cast<TTypeDefArray*>(Field->Type)->Element
                                             : nullptr;
  return Field->Type;
}

// Evaluates the field against the node of the structure holding it; failures return as TEvaluation
// instead of exceptions, so building can tell a field not built yet (efFieldNotBuilt) from other
// errors.
TEvaluation TDataValue::Try(const TDataAccNode& parent) const {
  // FieldIndex lets ChildFor check one child position instead of searching.
  const TDataAccNode* node = parent.ChildFor(Field, FieldIndex);
  if (!node)
    return TEvaluation::Fail("Field " + Field->Name + " not found in parent struct",
                             TEvaluation::efFieldNotBuilt);
  TTypeDef* type = Field->Type;
  if (!type) return TEvaluation::Fail("The type of field " + Field->Name + " is not found");
  const auto notInteger = [this] {
    return TEvaluation::Fail("Field " + Field->Name + " has not an integer type");
  };
  const TDataAccTree& tree = parent.Tree();
  switch (type->GetKind()) {
    case tkRow:
      // A computed field stands for its computed value.
      if (Field->HasValue()) return node->Computed();
      return ReadRowForExpression(tree, node->Offset(), static_cast<TTypeDefRow*>(type)->RowKind);
    case tkStruct: return Member ? Member->Try(*node) : notInteger();
    case tkArray: break;
  }
  auto* array = static_cast<TTypeDefArray*>(type);
  if (!Index) return notInteger();
  const TEvaluation index = Index->Try(parent);
  if (index.Failed()) return index;
  TTypeDef* element = array->Element;
  // Row arrays get no element nodes, so their count is ElementCount; arrays of other elements have
  // one child node per element.
  const std::int64_t count =
      element && element->GetKind() == tkRow ? node->ElementCount : node->Count();
  // Index 3 of a 3-element array fails, as does any negative index.
  if (index.Value < 0 || index.Value >= count)
    return TEvaluation::Fail("Index expression has value (" + std::to_string(index.Value) + "/" +
                             std::to_string(count) + ") out of data");
  if (!element) return TEvaluation::Fail("???");
  switch (element->GetKind()) {
    case tkRow: {
      // Inside the data: the array's elements were found to fit it when its node was made.
      const auto* row = static_cast<TTypeDefRow*>(element);
      return ReadRowForExpression(tree, node->Offset() + index.Value * row->GetSize(),
                                  row->RowKind);
    }
    // The member path goes on inside the element's own node.
    case tkStruct: return Member ? Member->Try(*node->GetItem(index.Value)) : notInteger();
    case tkArray: break;
  }
  return TEvaluation::Fail("???");
}

TTypeDef* TDataTerm::ResultType() const {
  switch (Kind) {
    // A constant's type is the library's built-in DWORD row, or null without a library.
    case tkConstant: return Library ? Library->FindById(TTypeDefRow::BuiltInId(rkDWord)) : nullptr;
    case tkValue: return Value ? Value->ResultType() : nullptr;
    case tkExpression:
      // An expression takes the type of its first term.
      return Expression && !Expression->Empty() ? Expression->GetItem(0)->ResultType() : nullptr;
  }
  return nullptr;
}

bool TDataTerm::IsInteger() const {
  // A constant is an integer whether or not the library holds the built-in DWORD row.
  if (Kind == tkConstant) return true;
  if (Kind == tkExpression)
    return Expression && !Expression->Empty() && Expression->GetItem(0)->IsInteger();
  return RowOf(ResultType()) != nullptr;
}

TEvaluation TDataTerm::Try(const TDataAccNode& parent) const {
  switch (Kind) {
    case tkConstant: return TEvaluation::Of(Constant);
    case tkValue: return Value->Try(parent);
    case tkExpression: return Expression->Try(parent);
  }
  return TEvaluation::Of(0);
}

// Terms apply left to right with no precedence: 1 + 2 * 3 gives 9.
TEvaluation TDataExpression::Try(const TDataAccNode& parent) const {
  if (Empty()) return TEvaluation::Fail("Expression must contain at least one term");
  // Meeting an expression already under evaluation means a field's expression led back to itself;
  // TScopeExit clears the flag on every return path.
  if (FEvaluating) return TEvaluation::Fail("Deadlock was detected");
  FEvaluating = true;
  const TScopeExit evaluated([this] { FEvaluating = false; });
  TEvaluation result = TEvaluation::Of(0);
  for (const auto& term : *this) {
    const TEvaluation operand = term->Try(parent);
    if (operand.Failed()) return operand;
    result = Apply(term->Operator, result.Value, operand.Value);
    if (result.Failed()) return result;
  }
  return result;
}

// --- Parser ----------------------------------------------------------------------------------

TDataParser::TDataParser(TTypeLib* library, TTypeDefStruct* owner)
    : FLibrary(library), FOwner(owner) {}

// Each parse level that recurses takes one step, and past kMaxNesting levels an error is raised
// instead of recursing further.
TDataParser::TNested::TNested(int& depth) : FDepth(depth) {
  if (FDepth >= kMaxNesting)
    throw EDataExpression("The expression is nested deeper than " + std::to_string(kMaxNesting) +
                          " levels");
  ++FDepth;
}

// One pushed-back token is returned again before any reading; numbers and names must end at a
// blank, a symbol or the end of the text, so "12ab" is a syntax error.
TDataParser::TToken TDataParser::Next() {
  if (FPushedBack) {
    FPushedBack = false;
    return FLast;
  }
  while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
  if (FPos >= FText.size()) return FLast = tEnd;
  const std::size_t start = FPos;
  const char c = FText[FPos];
  const auto endsWell = [&] {
    return FPos >= FText.size() || IsBlank(FText[FPos]) || IsSymbol(FText[FPos]);
  };
  if (IsDigit(c) || c == '$') {
    ++FPos;
    // After '$' letters are taken too, so a bad hex digit is caught by from_chars below instead of
    // ending the token early.
    if (c == '$')
      while (FPos < FText.size() && (IsLetter(FText[FPos]) || IsDigit(FText[FPos]))) ++FPos;
    else
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    if (!endsWell()) throw EDataExpression("Wrong syntax");
    FTokenText = FText.substr(start, FPos - start);
    const bool hex = c == '$';
    const std::string digits = hex ? FTokenText.substr(1) : FTokenText;
    std::uint64_t value = 0;
    // A decimal number above 2147483647 is refused, while hexadecimal up to $FFFFFFFF is kept as
    // its bit pattern, so $FFFFFFFF becomes -1.
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // Decimal numbers are 32-bit signed, hexadecimal ones 32-bit patterns.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull))
      throw EDataExpression("'" + FTokenText + "' is not a valid integer value");
    FNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return FLast = tNumber;
  }
  if (IsLetter(c)) {
    while (FPos < FText.size() && (IsLetter(FText[FPos]) || IsDigit(FText[FPos]))) ++FPos;
    if (!endsWell()) throw EDataExpression("Wrong symbol " + std::string(1, FText[FPos]));
    FTokenText = FText.substr(start, FPos - start);
    return FLast = tName;
  }
  // Characters of kSymbols with no case below end tokens but are a syntax error on their own.
  ++FPos;
  switch (c) {
    case '%': return FLast = tModulo;
    case '&': return FLast = tAnd;
    case '(': return FLast = tOpen;
    case ')': return FLast = tClose;
    case '*': return FLast = tTimes;
    case '+': return FLast = tPlus;
    case '-': return FLast = tMinus;
    case '.': return FLast = tDot;
    case '/': return FLast = tDivide;
    case '<': return FLast = tShl;
    case '>': return FLast = tShr;
    case '[': return FLast = tIndexOpen;
    case ']': return FLast = tIndexClose;
    case '^': return FLast = tXor;
    case '|': return FLast = tOr;
    default: break;
  }
  if (IsSymbol(c)) throw EDataExpression("Wrong syntax");
  throw EDataExpression("Wrong symbol " + std::string(1, c));
}

// The tokenizer state is reset so one parser can handle many texts.
void TDataParser::Parse(const std::string& text, TDataExpression& expression) {
  expression.Clear();
  FText = text;
  FPos = 0;
  FPushedBack = false;
  FDepth = 0;
  if (Next() == tEnd) return;  // an empty text is an empty expression
  // Pushing the first token back lets ParseExpression read it as its first term.
  FPushedBack = true;
  ParseExpression(expression);  // a "]" or ")" at the top level ends the text
}

// Reads terms joined by operators until the end, ')' or ']', and returns the token that ended it
// so the caller can check it matches what it opened.
TDataParser::TToken TDataParser::ParseExpression(TDataExpression& expression) {
  const TNested nested(FDepth);
  ParseTerm(expression, doNone, Next());
  for (;;) {
    const TToken token = Next();
    TDataOperator op = doNone;
    switch (token) {
      case tEnd:
      case tClose:
      case tIndexClose: return token;
      case tPlus: op = doAdd; break;
      case tMinus: op = doSub; break;
      case tTimes: op = doMul; break;
      case tDivide: op = doDiv; break;
      case tModulo: op = doMod; break;
      case tAnd: op = doAnd; break;
      case tOr: op = doOr; break;
      case tXor: op = doXor; break;
      case tShl: op = doShl; break;
      case tShr: op = doShr; break;
      default:
        // Two terms without an operator between them.
        throw EDataExpression("Wrong syntax");
    }
    ParseTerm(expression, op, Next());
  }
}

// Builds one term with the operator that comes before it; any term after an operator must be
// integer-typed, which a structure or array field without a path down to a row is not.
void TDataParser::ParseTerm(TDataExpression& expression, TDataOperator op, TToken token) {
  auto term = std::make_unique<TDataTerm>();
  term->Operator = op;
  term->Library = FLibrary;
  switch (token) {
    case tNumber:
      term->Kind = TDataTerm::tkConstant;
      term->Constant = static_cast<std::int32_t>(FNumber);
      break;
    case tName:
      term->Kind = TDataTerm::tkValue;
      term->Value = ParseValue(FOwner, FTokenText);
      break;
    case tOpen:
      term->Kind = TDataTerm::tkExpression;
      term->Expression = std::make_unique<TDataExpression>();
      // The subexpression must end at ')'; ending at ']' or at the end of the text is refused.
      if (ParseExpression(*term->Expression) != tClose) throw EDataExpression("\")\" is expected");
      break;
    case tEnd: throw EDataExpression("Unexpected end of exception");
    default: throw EDataExpression("Wrong syntax");
  }
  if (op != doNone && !term->IsInteger())
    throw EDataExpression("Operand in not applicable to this operation type");
  expression.Add(std::move(term));
}

// Finds a field by name in the structure, through the library's parsing name index when there is
// one; a null scope is treated as an unknown name.
std::pair<TStructField*, int> TDataParser::Lookup(TTypeDefStruct* scope,
                                                  const std::string& name) const {
  TFieldNames* names = FLibrary ? FLibrary->ParsingNames() : nullptr;
  const int index = !scope ? -1 : names ? names->IndexOf(*scope, name) : scope->IndexOfField(name);
  if (index < 0) throw EDataExpression("Unknown identifier \"" + name + "\"");
  return {scope->Fields[index], index};
}

// Parses a field name with an optional ".member" or "[index]", and an optional ".member" after the
// index; a token that continues neither is pushed back for the caller.
std::unique_ptr<TDataValue> TDataParser::ParseValue(TTypeDefStruct* scope,
                                                    const std::string& name) {
  const TNested nested(FDepth);
  auto value = std::make_unique<TDataValue>();
  std::tie(value->Field, value->FieldIndex) = Lookup(scope, name);
  TTypeDef* type = value->Field->Type;
  const auto member = [&](TTypeDef* of) {
    if (!of || of->GetKind() != tkStruct) throw EDataExpression("Field has not a structural type");
    if (Next() != tName) throw EDataExpression("Field is expected");
    return ParseValue(static_cast<TTypeDefStruct*>(of), FTokenText);
  };
  const TToken token = Next();
  if (token == tDot) {
    value->Member = member(type);
  } else if (token == tIndexOpen) {
    if (!type || type->GetKind() != tkArray) throw EDataExpression("Field has not an array type");
    value->Index = std::make_unique<TDataExpression>();
    if (ParseExpression(*value->Index) != tIndexClose) throw EDataExpression("\"]\" is expected");
    // An index must have integer type, so a plain structure field is refused.
    if (value->Index->Empty() || !value->Index->GetItem(0)->IsInteger())
      throw EDataExpression("Array indexing expression must have an integer type");
    if (Next() == tDot)
      value->Member = member(static_cast<TTypeDefArray*>(type)->Element);
    else
      FPushedBack = true;
  } else {
    FPushedBack = true;
  }
  return value;
}

// --- Nodes and the tree ----------------------------------------------------------------------

TDataAccNode::TDataAccNode(TDataAccNode* parent, TTypeDef* type, std::int64_t offset,
                           std::string name, TStructField* field)
    : FParent(parent), FType(type), FOffset(offset), FName(std::move(name)), FField(field) {}

// With a known field position only the child there is checked, since building may have stopped
// before reaching it; without one, children are searched in order.
TDataAccNode* TDataAccNode::ChildFor(const TStructField* field, int position) const {
  // A structure's node has one child per field, in field order, up to where building stopped.
  if (position >= 0)
    return position < Count() && GetItem(position)->Field() == field ? GetItem(position) : nullptr;
  for (const auto& child : *this)
    if (child->Field() == field) return child.get();
  return nullptr;
}

// Gives the computed field's value, evaluated once and kept in the node either as the value or as
// an index into the tree's shared failure messages.
TEvaluation TDataAccNode::Computed() const {
  TDataAccTree& tree = Tree();
  switch (FComputedState) {
    case TComputedState::Value: return TEvaluation::Of(FComputed);
    case TComputedState::Failed: return TEvaluation::Fail(tree.Failure(FComputed));
    case TComputedState::FailedInBuild:
      // While BuildNode is trying a first evaluation, a node already waiting reports not built; at
      // other times it is evaluated again.
      if (!tree.FTrying) break;
      return TEvaluation::Fail("Field " + Quoted(FName) + " refers to a field not built yet",
                               TEvaluation::efFieldNotBuilt);
    case TComputedState::Unknown: break;
  }
  // Computed values that refer to each other too deep refuse the structure. Where the chain was
  // entered decides it, so it is not kept as the failure of the values on the way.
  if (tree.FComputing >= TDataParser::kMaxNesting)
    return TEvaluation::Fail("Computed values refer to each other deeper than " +
                                 std::to_string(TDataParser::kMaxNesting) + " levels",
                             TEvaluation::efTooDeep);
  ++tree.FComputing;
  const TScopeExit depth([&tree] { --tree.FComputing; });
  TEvaluation result = FField->Value().Try(*FParent);
  const bool tooDeep = result.Failure == TEvaluation::efTooDeep;
  if (!result.Failed()) {
    FComputed = result.Value;
    FComputedState = TComputedState::Value;
  } else if (tree.FBuilding && (tooDeep || result.Failure == TEvaluation::efFieldNotBuilt)) {
    if (FComputedState == TComputedState::Unknown) tree.FFailedInBuild.push_back(this);
    FComputedState = TComputedState::FailedInBuild;
  } else if (!tooDeep) {
    FComputed = tree.KeepFailure(result.Message);
    FComputedState = TComputedState::Failed;
  }
  return result;
}

// Walks parent links to the root, taken to be the TDataAccTree; the tree gives every node it adds
// a parent.
TDataAccTree& TDataAccNode::Tree() const {
  const TDataAccNode* node = this;
  while (node->FParent) node = node->FParent;
  return *static_cast<TDataAccTree*>(const_cast<TDataAccNode*>(node));
}

TDataAccTree::TDataAccTree(TTypeDef* type, std::int64_t dataSize, const BYTE* data)
    : TDataAccNode(nullptr, type, 0, "Data", nullptr), FDataSize(dataSize), FData(data) {}

const BYTE* TDataAccTree::Find(std::int64_t offset, std::int64_t size) const noexcept {
  // Compares size with the bytes left after offset instead of adding them, so the check cannot
  // overflow.
  if (offset < 0 || size < 0 || offset > FDataSize || size > FDataSize - offset) return nullptr;
  return FData + offset;
}

const BYTE* TDataAccTree::At(std::int64_t offset, std::int64_t size) const {
  const BYTE* bytes = Find(offset, size);
  if (!bytes) throw EDataExpression(OffsetOutOfData(offset));
  return bytes;
}

// Node count, failures and the cached size are reset before rebuilding, so no failure index from
// an earlier build remains.
void TDataAccTree::Build() {
  Clear();
  FSize.reset();
  FStopped = false;
  FNodeCount = 0;
  FFailedInBuild.clear();
  FFailures.clear();
  FFailureIndexes.clear();
  {
    FBuilding = true;
    const TScopeExit built([this] { FBuilding = false; });
    std::int64_t offset = 0;
    if (FType) BuildNode(*this, FType, nullptr, "Data", offset, 0);
  }
  // Runs after FBuilding is cleared, so retried values now fail for good instead of queueing
  // again.
  SettleComputedValues();
}

// Each distinct message is stored once and nodes keep its index; FFailures points at the map's
// keys, whose addresses do not change when the map grows.
std::int32_t TDataAccTree::KeepFailure(const std::string& message) {
  const auto [kept, added] =
      FFailureIndexes.try_emplace(message, static_cast<std::int32_t>(FFailures.size()));
  if (added) FFailures.push_back(&kept->first);
  return kept->second;
}

void TDataAccTree::SettleComputedValues() {
  // Takes the queue out first, so the retries work on a fixed list.
  const std::vector<const TDataAccNode*> failed = std::exchange(FFailedInBuild, {});
  for (const TDataAccNode* node : failed) {
    if (node->FComputedState != TComputedState::FailedInBuild) continue;
    // Other failures are kept with the node, whose row shows them.
    TEvaluation result = node->Computed();
    // Only a chain too deep fails the whole build; the message gets the field path from the node
    // up to the root, reading outermost field first.
    if (result.Failure != TEvaluation::efTooDeep) continue;
    std::string message = std::move(result.Message);
    for (const TDataAccNode* at = node; at; at = at->Parent())
      if (at->Field()) message = "Field " + Quoted(at->Field()->Name) + " decode error: " + message;
    throw EDataExpression(message);
  }
}

TDataAccNode& TDataAccTree::AddNode(TDataAccNode& parent, TTypeDef* type, std::int64_t offset,
                                    std::string name, TStructField* field) {
  // Every node counts toward NodeLimit, so huge counts read from data stop the build with an
  // error.
  if (++FNodeCount > NodeLimit())
    throw EDataExpression("The structure has more than " + std::to_string(NodeLimit()) + " nodes");
  auto node = std::make_unique<TDataAccNode>(&parent, type, offset, std::move(name), field);
  node->IndexInParent = parent.Count();
  TDataAccNode& added = *node;
  parent.Add(std::move(node));
  return added;
}

// A terminator has no type and offset -1 and marks where the data ran out; FStopped then ends the
// whole build.
void TDataAccTree::AddTerminator(TDataAccNode& parent) {
  auto terminator = std::make_unique<TDataAccNode>(&parent, nullptr, -1, std::string(), nullptr);
  terminator->IndexInParent = parent.Count();
  parent.Add(std::move(terminator));
  FStopped = true;
}

// Adds the node for one field or element and advances `offset`. A row with its own offset
// expression still advances the running offset by its size, while a structure or array sets it to
// its own end.
void TDataAccTree::BuildNode(TDataAccNode& parent, TTypeDef* type, TStructField* field,
                             const std::string& name, std::int64_t& offset, int depth) {
  if (FStopped) return;
  if (depth > kMaxDepth)
    throw EDataExpression("The structure is nested deeper than " + std::to_string(kMaxDepth) +
                          " levels");
  if (!type) throw EDataExpression("The type of field " + Quoted(name) + " is not found");
  std::int64_t at = offset;
  if (field && field->HasOffset()) {
    // Offset expressions are evaluated against the parent's nodes built so far.
    at = field->Offset().Evaluate(parent);
    if (at < 0) throw EDataExpression(OffsetOutOfData(at));
  }
  switch (type->GetKind()) {
    case tkRow: {
      if (field && field->HasValue()) {
        // A computed field takes no bytes. Its value is worked out now when the fields it
        // refers to are there, so that a chain of them is worked out one link at a time; one
        // that fails is worked out again once the tree is complete.
        const TDataAccNode& node = AddNode(parent, type, parent.Offset(), name, field);
        // FTrying makes Computed report a node already queued as not built instead of evaluating
        // it again.
        FTrying = true;
        const TScopeExit tried([this] { FTrying = false; });
        node.Computed();
        return;
      }
      const std::int64_t size = type->GetSize();
      // A row that would end past the data stops the build with a terminator instead of an error.
      if (CheckedAdd(at, size) > FDataSize) {
        AddTerminator(parent);
        return;
      }
      AddNode(parent, type, at, name, field);
      offset = CheckedAdd(offset, size);
      return;
    }
    case tkStruct: {
      TDataAccNode& node = AddNode(parent, type, at, name, field);
      std::int64_t running = at;
      BuildStruct(node, *static_cast<TTypeDefStruct*>(type), running, depth);
      offset = running;
      return;
    }
    case tkArray: {
      auto& array = *static_cast<TTypeDefArray*>(type);
      // A count expression overrides the declared dimension.
      const std::int64_t count =
          field && field->HasCount() ? field->Count().Evaluate(parent) : array.Dim;
      if (count < 0)
        throw EDataExpression("Element count " + std::to_string(count) + " is negative");
      if (!array.Element)
        throw EDataExpression("The element type of " + Quoted(name) + " is not found");
      // Row arrays are checked against the data all at once; arrays of structures stop element by
      // element when a row inside runs out.
      if (array.Element->GetKind() == tkRow &&
          CheckedAdd(at, CheckedMultiply(count, array.Element->GetSize())) > FDataSize) {
        AddTerminator(parent);
        return;
      }
      TDataAccNode& node = AddNode(parent, type, at, name, field);
      node.ElementCount = count;
      std::int64_t running = at;
      BuildArray(node, array, count, running, depth);
      offset = running;
      return;
    }
  }
}

// A field's error is wrapped with its name, so nested failures read outermost field first.
void TDataAccTree::BuildStruct(TDataAccNode& node, TTypeDefStruct& type, std::int64_t& offset,
                               int depth) {
  for (const auto& field : type.Fields) {
    if (FStopped) return;
    try {
      BuildNode(node, field->Type, field.get(), field->Name, offset, depth + 1);
    } catch (const std::exception& failure) {
      throw EDataExpression("Field " + Quoted(field->Name) + " decode error: " + failure.what());
    }
  }
}

void TDataAccTree::BuildArray(TDataAccNode& node, TTypeDefArray& type, std::int64_t count,
                              std::int64_t& offset, int depth) {
  TTypeDef* element = type.Element;
  // Row elements get no child nodes; the array is passed over as one block.
  if (element->GetKind() == tkRow) {
    offset = CheckedAdd(offset, CheckedMultiply(count, element->GetSize()));
    return;
  }
  // Elements follow each other; each inner array of an array of arrays has its own dimension.
  for (std::int64_t i = 0; i < count && !FStopped; ++i) {
    // Structure elements are named like "items[2]"; other elements, and those of unnamed arrays,
    // get empty names.
    const std::string name = element->GetKind() == tkStruct && !node.Name().empty()
                                 ? node.Name() + "[" + std::to_string(i) + "]"
                                 : std::string();
    BuildNode(node, element, nullptr, name, offset, depth + 1);
  }
}

// --- What the viewer shows -------------------------------------------------------------------

std::int64_t GetNodeSize(const TDataAccNode& node) {
  // A structure's size is the sum of its children's, computed fields excluded, and is kept in
  // FSize once known.
  TTypeDef* type = node.Type();
  if (!type) return 0;
  if (type->GetKind() == tkStruct) {
    if (node.FSize) return *node.FSize;
    std::int64_t size = 0;
    for (const auto& child : node)
      if (!child->Field() || !child->Field()->HasValue())
        size = CheckedAdd(size, GetNodeSize(*child));
    node.FSize = size;
    return size;
  }
  // An array with a count expression is the element size times the evaluated count; any other node
  // takes its type's size.
  if (type->GetKind() == tkArray && node.Field() && node.Field()->HasCount()) {
    const TTypeDef* element = static_cast<TTypeDefArray*>(type)->Element;
    return element ? CheckedMultiply(element->GetSize(), node.ElementCount) : 0;
  }
  return type->GetSize();
}

// Arrays with a count expression show the evaluated count, as "array[5] of " and the element name;
// other arrays use the type's description, and arrays without a field get no text.
std::string GetNodeTypeText(const TDataAccNode& node) {
  TTypeDef* type = node.Type();
  if (!type) return {};
  if (type->GetKind() != tkArray) return type->Name;
  if (!node.Field()) return {};
  if (node.Field()->HasCount()) {
    const TTypeDef* element = static_cast<TTypeDefArray*>(type)->Element;
    return "array[" + std::to_string(node.ElementCount) + "] of " +
           (element ? element->Name : std::string("???"));
  }
  return type->GetDescription();
}

namespace {

// A value cell's text, or the message of the failure of the computed value it shows.
struct TValueCell {
  std::string Text;
  bool Failed = false;
};

// Formats a row value by the node's options in a fixed order: bits, enum, decimal, signed,
// otherwise hex padded to the row width.
std::string RowValueText(const TDataAccNode& node, const TTypeDefRow& row, std::uint64_t value) {
  const TStructField* field = node.Field();
  const int options = node.Options();
  const std::int64_t size = row.GetSize();
  if (options & foBits) {
    // Bit lists cover at most 32 bits: a value of 5 shows as [0,2] unless masks name those bits.
    const int bits = size >= 4 ? 32 : static_cast<int>(size * 8);
    std::string text;
    for (int bit = 0; bit < bits; ++bit) {
      if (((value >> bit) & 1u) == 0) continue;
      if (!text.empty()) text += ',';
      const TMaskInfo* mask = MaskFor(field, std::uint64_t{1} << bit, 4);
      text += mask ? mask->Name : std::to_string(bit);
    }
    return "[" + text + "]";
  }
  if (options & foEnum) {
    if (const TMaskInfo* mask = MaskFor(field, value, size)) return mask->Name;
    // With no matching mask the value is cut to the row size and shown in hex without padding.
    return IntToHex(size < 8 ? value & ((std::uint64_t{1} << (size * 8)) - 1) : value, 1);
  }
  if (options & foDec) return IntToGroupedStr(static_cast<std::int64_t>(value));
  if (options & foSign) {
    // Sign-extends from the row width: a BYTE of FF is shifted left by 56 and back, giving -1.
    const int shift = static_cast<int>(64 - size * 8);
    return IntToGroupedStr(static_cast<std::int64_t>(value << shift) >> shift);
  }
  return IntToHex(size < 8 ? value & ((std::uint64_t{1} << (size * 8)) - 1) : value,
                  static_cast<int>(size * 2));
}

std::string ArrayValueText(const TDataAccNode& node, const TTypeDefArray& array) {
  const int options = node.Options();
  const TTypeDefRow* element = RowOf(array.Element);
  if ((options & foHide) || !element) return {};
  const TDataAccTree& tree = node.Tree();
  // Text arrays show at most 40 characters that lie in the data, control characters as '.', with
  // "..." when the array is longer.
  if (options & foText) {
    constexpr std::int64_t kMaxChars = 40;
    const std::int64_t size = GetNodeSize(node);
    const std::int64_t shown =
        std::min({size, kMaxChars, std::max<std::int64_t>(0, tree.DataSize() - node.Offset())});
    std::string ansi(reinterpret_cast<const char*>(tree.At(node.Offset(), shown)),
                     static_cast<std::size_t>(shown));
    for (char& c : ansi)
      if (static_cast<unsigned char>(c) < 32) c = '.';
    return AnsiToUtf8(ansi) + (size > kMaxChars ? "..." : "");
  }
  constexpr std::int64_t kMaxElements = 20;
  const std::int64_t size = element->GetSize();
  std::string text;
  for (std::int64_t i = 0; i < std::min(node.ElementCount, kMaxElements); ++i) {
    if (i > 0) text += '-';
    const std::uint64_t value =
        ReadUnsigned(tree, CheckedAdd(node.Offset(), CheckedMultiply(i, size)), size);
    // QWORD elements print signed in decimal, smaller ones unsigned.
    if (options & foDec)
      text += size == 8 ? std::to_string(static_cast<std::int64_t>(value)) : std::to_string(value);
    else
      text += IntToHex(value, static_cast<int>(size * 2));
  }
  // At most 20 elements are shown; "..." marks the rest.
  if (node.ElementCount > kMaxElements) text += "...";
  return text;
}

TValueCell RowValueCell(const TDataAccNode& node, const TTypeDefRow& row) {
  if (node.Options() & foHide) return {};
  const TStructField* field = node.Field();
  // A computed field shows its value, or its failure message with Failed set so the caller can
  // choose to raise it.
  if (field && field->HasValue()) {
    TEvaluation computed = node.Computed();
    if (computed.Failed()) return {std::move(computed.Message), true};
    // The 32-bit result is sign-extended to 64 bits before formatting.
    return {RowValueText(node, row, static_cast<std::uint64_t>(std::int64_t{computed.Value}))};
  }
  return {RowValueText(node, row, ReadUnsigned(node.Tree(), node.Offset(), row.GetSize()))};
}

TValueCell ValueCell(const TDataAccNode& node) {
  const TTypeDef* type = node.Type();
  if (!type) return {};
  if (type->GetKind() == tkRow) return RowValueCell(node, *static_cast<const TTypeDefRow*>(type));
  if (type->GetKind() == tkArray)
    return {ArrayValueText(node, *static_cast<const TTypeDefArray*>(type))};
  return {};
}

}  // namespace

// Raises a computed value's failure, where GetNodeValueCellText below shows the message as the
// cell text.
std::string GetNodeValueText(const TDataAccNode& node) {
  TValueCell cell = ValueCell(node);
  if (cell.Failed) throw EDataExpression(cell.Text);
  return std::move(cell.Text);
}

std::string GetNodeValueCellText(const TDataAccNode& node) { return ValueCell(node).Text; }
