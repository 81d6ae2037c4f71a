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

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSymbol(char c) { return kSymbols.find(c) != std::string_view::npos; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A guard that marks an expression as being evaluated.
class TEvaluating {
 public:
  explicit TEvaluating(bool& flag) : FFlag(flag) {
    if (FFlag) throw EDataExpression("Deadlock was detected");
    FFlag = true;
  }
  ~TEvaluating() { FFlag = false; }
  TEvaluating(const TEvaluating&) = delete;
  TEvaluating& operator=(const TEvaluating&) = delete;

 private:
  bool& FFlag;
};

std::int32_t Apply(TDataOperator op, std::int32_t left, std::int32_t right) {
  const auto a = static_cast<std::uint32_t>(left), b = static_cast<std::uint32_t>(right);
  switch (op) {
    case doNone: return right;
    case doAdd: return static_cast<std::int32_t>(a + b);
    case doSub: return static_cast<std::int32_t>(a - b);
    case doMul: return static_cast<std::int32_t>(a * b);
    case doDiv:
      if (right == 0) throw EDataExpression("Division by zero");
      if (left == INT32_MIN && right == -1) throw EDataExpression("Integer overflow");
      return left / right;
    case doMod:
      if (right == 0) throw EDataExpression("Division by zero");
      return right == -1 ? 0 : left % right;
    case doAnd: return static_cast<std::int32_t>(a & b);
    case doOr: return static_cast<std::int32_t>(a | b);
    case doXor: return static_cast<std::int32_t>(a ^ b);
    case doShl: return static_cast<std::int32_t>(a << (b & 31));
    case doShr: return static_cast<std::int32_t>(a >> (b & 31));
  }
  return right;
}

// A field whose node is not there: while the tree is built, it may be one not built yet.
class EFieldNotBuilt : public EDataExpression {
 public:
  using EDataExpression::EDataExpression;
};

// Computed values that refer to each other too deep: the structure is refused. Where the chain
// was entered decides it, so it is not kept as the failure of the values on the way.
class EComputedTooDeep : public EDataExpression {
 public:
  using EDataExpression::EDataExpression;
};

// A row as expressions read it: BYTE and WORD unsigned, DWORD and QWORD as the signed 32-bit
// number in their first four bytes.
std::int32_t ReadRowForExpression(const TDataAccTree& tree, std::int64_t offset, TRowKind kind) {
  const BYTE* p = tree.At(offset, TTypeDefRow::RowSize(kind));
  switch (kind) {
    case rkByte: return p[0];
    case rkWord: return p[0] | (p[1] << 8);
    default:
      return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                       (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
  }
}

std::uint64_t ReadUnsigned(const TDataAccTree& tree, std::int64_t offset, std::int64_t size) {
  const BYTE* p = tree.At(offset, size);
  std::uint64_t value = 0;
  for (std::int64_t i = size - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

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

TTypeDef* TDataValue::ResultType() const {
  if (Member) return Member->ResultType();
  if (!Field || !Field->Type) return nullptr;
  if (Index)
    return Field->Type->GetKind() == tkArray ? static_cast<TTypeDefArray*>(Field->Type)->Element
                                             : nullptr;
  return Field->Type;
}

std::int32_t TDataValue::Evaluate(const TDataAccNode& parent) const {
  const TDataAccNode* node = parent.ChildFor(Field, FieldIndex);
  if (!node) throw EFieldNotBuilt("Field " + Field->Name + " not found in parent struct");
  TTypeDef* type = Field->Type;
  if (!type) throw EDataExpression("The type of field " + Field->Name + " is not found");
  const TDataAccTree& tree = parent.Tree();
  switch (type->GetKind()) {
    case tkRow:
      // A computed field stands for its computed value.
      if (Field->HasValue()) return node->ComputedValue();
      return ReadRowForExpression(tree, node->Offset(), static_cast<TTypeDefRow*>(type)->RowKind);
    case tkStruct:
      if (!Member) throw EDataExpression("Field " + Field->Name + " has not an integer type");
      return Member->Evaluate(*node);
    case tkArray: break;
  }
  auto* array = static_cast<TTypeDefArray*>(type);
  if (!Index) throw EDataExpression("Field " + Field->Name + " has not an integer type");
  const std::int32_t index = Index->Evaluate(parent);
  TTypeDef* element = array->Element;
  const std::int64_t count =
      element && element->GetKind() == tkRow ? node->ElementCount : node->Count();
  if (index < 0 || index >= count)
    throw EDataExpression("Index expression has value (" + std::to_string(index) + "/" +
                          std::to_string(count) + ") out of data");
  if (!element) throw EDataExpression("???");
  switch (element->GetKind()) {
    case tkRow: {
      const auto* row = static_cast<TTypeDefRow*>(element);
      return ReadRowForExpression(
          tree, CheckedAdd(node->Offset(), CheckedMultiply(index, row->GetSize())), row->RowKind);
    }
    case tkStruct:
      if (!Member) throw EDataExpression("Field " + Field->Name + " has not an integer type");
      return Member->Evaluate(*node->GetItem(index));
    case tkArray: break;
  }
  throw EDataExpression("???");
}

TTypeDef* TDataTerm::ResultType() const {
  switch (Kind) {
    case tkConstant: return Library ? Library->FindById(TTypeDefRow::BuiltInId(rkDWord)) : nullptr;
    case tkValue: return Value ? Value->ResultType() : nullptr;
    case tkExpression:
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

std::int32_t TDataTerm::Evaluate(const TDataAccNode& parent) const {
  switch (Kind) {
    case tkConstant: return Constant;
    case tkValue: return Value->Evaluate(parent);
    case tkExpression: return Expression->Evaluate(parent);
  }
  return 0;
}

std::int32_t TDataExpression::Evaluate(const TDataAccNode& parent) const {
  if (Empty()) throw EDataExpression("Expression must contain at least one term");
  const TEvaluating guard(FEvaluating);
  std::int32_t result = 0;
  for (const auto& term : *this) result = Apply(term->Operator, result, term->Evaluate(parent));
  return result;
}

// --- Parser ----------------------------------------------------------------------------------

TDataParser::TDataParser(TTypeLib* library, TTypeDefStruct* owner)
    : FLibrary(library), FOwner(owner) {}

TDataParser::TNested::TNested(int& depth) : FDepth(depth) {
  if (FDepth >= kMaxNesting)
    throw EDataExpression("The expression is nested deeper than " + std::to_string(kMaxNesting) +
                          " levels");
  ++FDepth;
}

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
    if (c == '$')
      while (FPos < FText.size() && (IsLetter(FText[FPos]) || IsDigit(FText[FPos]))) ++FPos;
    else
      while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    if (!endsWell()) throw EDataExpression("Wrong syntax");
    FTokenText = FText.substr(start, FPos - start);
    const bool hex = c == '$';
    const std::string digits = hex ? FTokenText.substr(1) : FTokenText;
    std::uint64_t value = 0;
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

void TDataParser::Parse(const std::string& text, TDataExpression& expression) {
  expression.Clear();
  FText = text;
  FPos = 0;
  FPushedBack = false;
  FDepth = 0;
  if (Next() == tEnd) return;  // an empty text is an empty expression
  FPushedBack = true;
  ParseExpression(expression);  // a "]" or ")" at the top level ends the text
}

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
      if (ParseExpression(*term->Expression) != tClose) throw EDataExpression("\")\" is expected");
      break;
    case tEnd: throw EDataExpression("Unexpected end of exception");
    default: throw EDataExpression("Wrong syntax");
  }
  if (op != doNone && !term->IsInteger())
    throw EDataExpression("Operand in not applicable to this operation type");
  expression.Add(std::move(term));
}

std::pair<TStructField*, int> TDataParser::Lookup(TTypeDefStruct* scope,
                                                  const std::string& name) const {
  TFieldNames* names = FLibrary ? FLibrary->ParsingNames() : nullptr;
  const int index = !scope ? -1 : names ? names->IndexOf(*scope, name) : scope->IndexOfField(name);
  if (index < 0) throw EDataExpression("Unknown identifier \"" + name + "\"");
  return {scope->Fields[index], index};
}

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

TDataAccNode* TDataAccNode::ChildFor(const TStructField* field, int position) const {
  // A structure's node has one child per field, in field order, up to where building stopped.
  if (position >= 0)
    return position < Count() && GetItem(position)->Field() == field ? GetItem(position) : nullptr;
  for (const auto& child : *this)
    if (child->Field() == field) return child.get();
  return nullptr;
}

std::int32_t TDataAccNode::ComputedValue() const { return WorkOutComputed(true); }

std::int32_t TDataAccNode::WorkOutComputed(bool raise) const {
  TDataAccTree& tree = Tree();
  switch (FComputedState) {
    case TComputedState::Value: return FComputed;
    case TComputedState::Failed:
      if (raise) throw EDataExpression(tree.Failure(FComputed));
      return 0;
    case TComputedState::FailedInBuild:
      if (!tree.FTrying) break;
      if (raise)
        throw EFieldNotBuilt("Field " + Quoted(FName) + " refers to a field not built yet");
      return 0;
    case TComputedState::Unknown: break;
  }
  if (tree.FComputing >= TDataParser::kMaxNesting)
    throw EComputedTooDeep("Computed values refer to each other deeper than " +
                           std::to_string(TDataParser::kMaxNesting) + " levels");
  ++tree.FComputing;
  const TScopeExit depth([&tree] { --tree.FComputing; });
  try {
    FComputed = FField->Value().Evaluate(*FParent);
    FComputedState = TComputedState::Value;
    return FComputed;
  } catch (const EDataExpression& failure) {
    const bool tooDeep = dynamic_cast<const EComputedTooDeep*>(&failure) != nullptr;
    if (tree.FBuilding && (tooDeep || dynamic_cast<const EFieldNotBuilt*>(&failure))) {
      if (FComputedState == TComputedState::Unknown) tree.FFailedInBuild.push_back(this);
      FComputedState = TComputedState::FailedInBuild;
    } else if (!tooDeep) {
      FComputed = tree.KeepFailure(failure.Message());
      FComputedState = TComputedState::Failed;
    }
    if (raise) throw;
    return 0;
  }
}

TDataAccTree& TDataAccNode::Tree() const {
  const TDataAccNode* node = this;
  while (node->FParent) node = node->FParent;
  return *static_cast<TDataAccTree*>(const_cast<TDataAccNode*>(node));
}

TDataAccTree::TDataAccTree(TTypeDef* type, std::int64_t dataSize, const BYTE* data)
    : TDataAccNode(nullptr, type, 0, "Data", nullptr), FDataSize(dataSize), FData(data) {}

const BYTE* TDataAccTree::At(std::int64_t offset, std::int64_t size) const {
  if (offset < 0 || size < 0 || offset > FDataSize || size > FDataSize - offset)
    throw EDataExpression("Offset " + std::to_string(offset) + " is out of data");
  return FData + offset;
}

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
  SettleComputedValues();
}

std::int32_t TDataAccTree::KeepFailure(const std::string& message) {
  const auto [kept, added] =
      FFailureIndexes.try_emplace(message, static_cast<std::int32_t>(FFailures.size()));
  if (added) FFailures.push_back(&kept->first);
  return kept->second;
}

void TDataAccTree::SettleComputedValues() {
  const std::vector<const TDataAccNode*> failed = std::exchange(FFailedInBuild, {});
  for (const TDataAccNode* node : failed) {
    if (node->FComputedState != TComputedState::FailedInBuild) continue;
    try {
      node->ComputedValue();
    } catch (const EComputedTooDeep& refusal) {
      std::string message = refusal.Message();
      for (const TDataAccNode* at = node; at; at = at->Parent())
        if (at->Field())
          message = "Field " + Quoted(at->Field()->Name) + " decode error: " + message;
      throw EDataExpression(message);
    } catch (const EDataExpression&) {
      // Kept with the node, whose row shows it.
    }
  }
}

TDataAccNode& TDataAccTree::AddNode(TDataAccNode& parent, TTypeDef* type, std::int64_t offset,
                                    std::string name, TStructField* field) {
  if (++FNodeCount > NodeLimit())
    throw EDataExpression("The structure has more than " + std::to_string(NodeLimit()) + " nodes");
  auto node = std::make_unique<TDataAccNode>(&parent, type, offset, std::move(name), field);
  node->IndexInParent = parent.Count();
  TDataAccNode& added = *node;
  parent.Add(std::move(node));
  return added;
}

void TDataAccTree::AddTerminator(TDataAccNode& parent) {
  auto terminator = std::make_unique<TDataAccNode>(&parent, nullptr, -1, std::string(), nullptr);
  terminator->IndexInParent = parent.Count();
  parent.Add(std::move(terminator));
  FStopped = true;
}

void TDataAccTree::BuildNode(TDataAccNode& parent, TTypeDef* type, TStructField* field,
                             const std::string& name, std::int64_t& offset, int depth) {
  if (FStopped) return;
  if (depth > kMaxDepth)
    throw EDataExpression("The structure is nested deeper than " + std::to_string(kMaxDepth) +
                          " levels");
  if (!type) throw EDataExpression("The type of field " + Quoted(name) + " is not found");
  std::int64_t at = offset;
  if (field && field->HasOffset()) {
    at = field->Offset().Evaluate(parent);
    if (at < 0) throw EDataExpression("Offset " + std::to_string(at) + " is out of data");
  }
  switch (type->GetKind()) {
    case tkRow: {
      if (field && field->HasValue()) {
        // A computed field takes no bytes. Its value is worked out now when the fields it
        // refers to are there, so that a chain of them is worked out one link at a time; one
        // that fails is worked out again once the tree is complete.
        const TDataAccNode& node = AddNode(parent, type, parent.Offset(), name, field);
        FTrying = true;
        const TScopeExit tried([this] { FTrying = false; });
        node.WorkOutComputed(false);
        return;
      }
      const std::int64_t size = type->GetSize();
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
      const std::int64_t count =
          field && field->HasCount() ? field->Count().Evaluate(parent) : array.Dim;
      if (count < 0)
        throw EDataExpression("Element count " + std::to_string(count) + " is negative");
      if (!array.Element)
        throw EDataExpression("The element type of " + Quoted(name) + " is not found");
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
  if (element->GetKind() == tkRow) {
    offset = CheckedAdd(offset, CheckedMultiply(count, element->GetSize()));
    return;
  }
  // Elements follow each other; each inner array of an array of arrays has its own dimension.
  for (std::int64_t i = 0; i < count && !FStopped; ++i) {
    const std::string name = element->GetKind() == tkStruct && !node.Name().empty()
                                 ? node.Name() + "[" + std::to_string(i) + "]"
                                 : std::string();
    BuildNode(node, element, nullptr, name, offset, depth + 1);
  }
}

// --- What the viewer shows -------------------------------------------------------------------

std::int64_t GetNodeSize(const TDataAccNode& node) {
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
  if (type->GetKind() == tkArray && node.Field() && node.Field()->HasCount()) {
    const TTypeDef* element = static_cast<TTypeDefArray*>(type)->Element;
    return element ? CheckedMultiply(element->GetSize(), node.ElementCount) : 0;
  }
  return type->GetSize();
}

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

std::string RowValueText(const TDataAccNode& node, const TTypeDefRow& row) {
  const TStructField* field = node.Field();
  const int options = node.Options();
  if (options & foHide) return {};
  const std::int64_t size = row.GetSize();
  std::uint64_t value;
  if (field && field->HasValue()) {
    value = static_cast<std::uint64_t>(static_cast<std::int64_t>(node.ComputedValue()));
  } else {
    value = ReadUnsigned(node.Tree(), node.Offset(), size);
  }
  if (options & foBits) {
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
    return IntToHex(size < 8 ? value & ((std::uint64_t{1} << (size * 8)) - 1) : value, 1);
  }
  if (options & foDec) return IntToGroupedStr(static_cast<std::int64_t>(value));
  if (options & foSign) {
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
    if (options & foDec)
      text += size == 8 ? std::to_string(static_cast<std::int64_t>(value)) : std::to_string(value);
    else
      text += IntToHex(value, static_cast<int>(size * 2));
  }
  if (node.ElementCount > kMaxElements) text += "...";
  return text;
}

}  // namespace

std::string GetNodeValueText(const TDataAccNode& node) {
  const TTypeDef* type = node.Type();
  if (!type) return {};
  if (type->GetKind() == tkRow) return RowValueText(node, *static_cast<const TTypeDefRow*>(type));
  if (type->GetKind() == tkArray)
    return ArrayValueText(node, *static_cast<const TTypeDefArray*>(type));
  return {};
}
