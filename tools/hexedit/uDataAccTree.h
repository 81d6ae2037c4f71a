// Structure templates over bytes: the small expression language of a field's offset, value and
// count (TDataParser, TDataExpression), and the data access tree that lays a type over a block
// of bytes, one node per field and array element (TDataAccTree of TDataAccNode). Offsets,
// sizes and counts are checked in 64 bits; evaluation is signed 32-bit arithmetic from left to
// right without precedence. Evaluation gives its failures as results with a message: a template
// may hold a million computed values that fail, and raising each would cost microseconds; the
// callers that stop on a failure raise it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ssListTypes.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Types.h"
#include "tools/hexedit/uTypeLib.h"

class TDataAccNode;
class TDataAccTree;
class TDataExpression;

// The failure of a parse or an evaluation.
class EDataExpression : public Exception {
 public:
  using Exception::Exception;
};

// What an evaluation gives: its value, or the message of the failure that keeps the value from
// being known.
struct TEvaluation {
  // Why it failed: plainly; for want of a field whose node is not there (while the tree is built,
  // one not built yet); or because computed values refer to each other too deep.
  enum TFailure : BYTE { efNone, efFailed, efFieldNotBuilt, efTooDeep };

  std::int32_t Value = 0;
  TFailure Failure = efNone;
  std::string Message;

  static TEvaluation Of(std::int32_t value) { return {value, efNone, {}}; }
  static TEvaluation Fail(std::string message, TFailure failure = efFailed) {
    return {0, failure, std::move(message)};
  }
  bool Failed() const noexcept { return Failure != efNone; }
  // The value; a failure raises EDataExpression with its message.
  std::int32_t ValueOrRaise() const;
};

enum TDataOperator : BYTE {
  doNone = 0,
  doAdd,
  doSub,
  doMul,
  doDiv,
  doMod,
  doAnd,
  doOr,
  doXor,
  doShl,
  doShr
};

// A field named in an expression, with an optional member or index.
class TDataValue {
 public:
  TStructField* Field = nullptr;
  int FieldIndex = -1;  // the field's position in its structure: where its node is
  std::unique_ptr<TDataValue> Member;
  std::unique_ptr<TDataExpression> Index;

  // The type the chain ends on (the element type after an index).
  TTypeDef* ResultType() const;
  // The value for parent node `parent`.
  TEvaluation Try(const TDataAccNode& parent) const;
};

class TDataTerm {
 public:
  enum TKind : BYTE { tkConstant = 0, tkValue = 1, tkExpression = 2 };

  TDataOperator Operator = doNone;
  TKind Kind = tkConstant;
  std::int32_t Constant = 0;
  std::unique_ptr<TDataValue> Value;
  std::unique_ptr<TDataExpression> Expression;
  TTypeLib* Library = nullptr;

  // The term's type: a row for constants (they are integers), the chain's for values, the
  // first term's for sub-expressions.
  TTypeDef* ResultType() const;
  bool IsInteger() const;
  TEvaluation Try(const TDataAccNode& parent) const;
};

class TDataExpression : public TObjectList<TDataTerm> {
 public:
  bool Empty() const { return Count() == 0; }
  // The value for parent node `parent` (its offset is the base of the fields it names), or its
  // failure: "Expression must contain at least one term" when empty, "Deadlock was detected"
  // when it is asked again while it is being evaluated.
  TEvaluation Try(const TDataAccNode& parent) const;
  // The same value; a failure raises.
  std::int32_t Evaluate(const TDataAccNode& parent) const { return Try(parent).ValueOrRaise(); }

 private:
  mutable bool FEvaluating = false;
};

// Parses one expression text of a field of `owner` (the structure whose fields are named).
class TDataParser {
 public:
  // Parentheses, indexes and members nest at most this deep, so that a hostile text cannot
  // exhaust the stack of the parser or of the evaluation.
  static constexpr int kMaxNesting = 256;

  TDataParser(TTypeLib* library, TTypeDefStruct* owner);
  // Empties the expression, then fills it. Failures raise EDataExpression; the terms parsed
  // before the failure stay.
  void Parse(const std::string& text, TDataExpression& expression);

 private:
  enum TToken : BYTE {
    tEnd,
    tNumber,
    tName,
    tPlus,
    tMinus,
    tTimes,
    tDivide,
    tModulo,
    tAnd,
    tOr,
    tXor,
    tShl,
    tShr,
    tOpen,
    tClose,
    tIndexOpen,
    tIndexClose,
    tDot
  };

  TToken Next();
  void Expect(TToken wanted);
  // Parses terms until the end, "]" or ")"; returns the token that ended it.
  TToken ParseExpression(TDataExpression& expression);
  void ParseTerm(TDataExpression& expression, TDataOperator op, TToken token);
  std::unique_ptr<TDataValue> ParseValue(TTypeDefStruct* scope, const std::string& name);
  // The field of that name in `scope` and its position; raises when there is none.
  std::pair<TStructField*, int> Lookup(TTypeDefStruct* scope, const std::string& name) const;
  // Counts one level of nesting while it lives; raises beyond kMaxNesting.
  class TNested {
   public:
    explicit TNested(int& depth);
    ~TNested() { --FDepth; }
    TNested(const TNested&) = delete;
    TNested& operator=(const TNested&) = delete;

   private:
    int& FDepth;
  };

  TTypeLib* FLibrary;
  TTypeDefStruct* FOwner;
  std::string FText;
  std::size_t FPos = 0;
  std::string FTokenText;
  std::int64_t FNumber = 0;
  bool FPushedBack = false;
  TToken FLast = tEnd;
  int FDepth = 0;
};

// One node of the tree: a field, an array element or the top node; a terminator (no type,
// offset -1) marks where the data ran out.
class TDataAccNode : public TObjectList<TDataAccNode> {
 public:
  TDataAccNode(TDataAccNode* parent, TTypeDef* type, std::int64_t offset, std::string name,
               TStructField* field);
  ~TDataAccNode() override = default;

  TDataAccNode* Parent() const noexcept { return FParent; }
  TTypeDef* Type() const noexcept { return FType; }
  std::int64_t Offset() const noexcept { return FOffset; }
  const std::string& Name() const noexcept { return FName; }
  TStructField* Field() const noexcept { return FField; }
  int Options() const noexcept { return FField ? FField->Options : 0; }
  bool IsTerminator() const noexcept { return FType == nullptr; }
  std::int64_t ElementCount = 0;  // of an array node
  int IndexInParent = 0;
  // The child built for a field, or nullptr; `position`, when known, is the field's position in
  // its structure, the only place its node can be.
  TDataAccNode* ChildFor(const TStructField* field, int position = -1) const;
  TDataAccTree& Tree() const;
  // The value of a computed field's node, worked out once; so is its failure, which a value
  // that refers to it gives too. Computed values that refer to each other more than
  // TDataParser::kMaxNesting deep fail, so that no chain exhausts the stack.
  TEvaluation Computed() const;

 protected:
  friend std::int64_t GetNodeSize(const TDataAccNode& node);
  friend class TDataAccTree;
  TDataAccNode* FParent;
  TTypeDef* FType;
  std::int64_t FOffset;
  std::string FName;
  TStructField* FField;
  // A computed value, or the index of its failure among the tree's; a failure while the tree
  // is built may be owed to a field not built yet, so it is worked out again once all are.
  enum class TComputedState : BYTE { Unknown, Value, Failed, FailedInBuild };
  mutable TComputedState FComputedState = TComputedState::Unknown;
  mutable std::int32_t FComputed = 0;
  // A structure's size, the sum over its nodes below, worked out once: the viewer asks for it
  // whenever it draws the node's row.
  mutable std::optional<std::int64_t> FSize;
};

class TDataAccTree : public TDataAccNode {
 public:
  // Nesting and node count limits keep a damaged or hostile template from exhausting the stack
  // or the memory. A node takes about 150 bytes; a template makes a node or two for each byte
  // of the data its fields take, but fields that take none (computed values, empty structures)
  // could make any number over a few bytes: a tree holds at most kNodesPerByte nodes for each
  // byte of its data beyond kLeastNodes, and never more than kMaxNodes.
  static constexpr int kMaxDepth = 64;
  static constexpr std::int64_t kMaxNodes = 1 << 20;
  static constexpr std::int64_t kLeastNodes = 1 << 16;
  static constexpr std::int64_t kNodesPerByte = 4;

  TDataAccTree(TTypeDef* type, std::int64_t dataSize, const BYTE* data);

  // Builds the nodes: afterwards the tree has one child, the top node "Data", and every
  // computed value is worked out. A decode error raises EDataExpression naming the field
  // ("Field "%s" decode error: ..."), and so does a computed value whose chain of values it
  // refers to is too deep; other failures of computed values stay with their nodes.
  void Build();

  std::int64_t DataSize() const noexcept { return FDataSize; }
  // The most nodes a tree over the data may hold.
  std::int64_t NodeLimit() const noexcept {
    return std::min(kMaxNodes, kLeastNodes + kNodesPerByte * std::max<std::int64_t>(FDataSize, 0));
  }
  const BYTE* Data() const noexcept { return FData; }
  // `size` bytes at `offset`; raises when they do not lie inside the data.
  const BYTE* At(std::int64_t offset, std::int64_t size) const;
  // The same, or nullptr.
  const BYTE* Find(std::int64_t offset, std::int64_t size) const noexcept;

 private:
  void BuildNode(TDataAccNode& parent, TTypeDef* type, TStructField* field, const std::string& name,
                 std::int64_t& offset, int depth);
  void BuildStruct(TDataAccNode& node, TTypeDefStruct& type, std::int64_t& offset, int depth);
  void BuildArray(TDataAccNode& node, TTypeDefArray& type, std::int64_t count, std::int64_t& offset,
                  int depth);
  TDataAccNode& AddNode(TDataAccNode& parent, TTypeDef* type, std::int64_t offset, std::string name,
                        TStructField* field);
  void AddTerminator(TDataAccNode& parent);

  // Works out again, in tree order, the computed values that failed while the tree was built
  // for want of a field not built yet.
  void SettleComputedValues();
  // The index of a computed value's failure; values that fail alike share it.
  std::int32_t KeepFailure(const std::string& message);
  const std::string& Failure(std::int32_t index) const {
    return *FFailures[static_cast<std::size_t>(index)];
  }

  std::int64_t FDataSize;
  const BYTE* FData;
  bool FStopped = false;
  std::int64_t FNodeCount = 0;
  friend class TDataAccNode;
  int FComputing = 0;  // computed values being worked out, one inside the other
  // While nodes are made, each computed value is tried as its node is made, so that a chain of
  // them is worked out one link at a time; such a try takes a value that failed for want of a
  // field not built yet as failed rather than working its chain out again.
  bool FBuilding = false;
  bool FTrying = false;
  std::vector<const TDataAccNode*> FFailedInBuild;
  // The failures of computed values, each text kept once.
  std::unordered_map<std::string, std::int32_t, TKeyedHash> FFailureIndexes;
  std::vector<const std::string*> FFailures;
};

// The bytes the node covers; a structure's are the sum of its fields'.
std::int64_t GetNodeSize(const TDataAccNode& node);
std::string GetNodeTypeText(const TDataAccNode& node);
// The value column of the structure viewer for a row or array node ("" for structures); the
// failure of a computed value raises.
std::string GetNodeValueText(const TDataAccNode& node);
// What the node's Value cell shows: its value text, or the message of the failure that keeps its
// computed value from being known, given rather than raised.
std::string GetNodeValueCellText(const TDataAccNode& node);
