// Script errors: the run-time and compilation error numbers with their texts, and the
// exception that carries one through the engine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/script/Value.h"

namespace vbs {

namespace err {
constexpr int InvalidCall = 5;
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int SubscriptOutOfRange = 9;
constexpr int ArrayLocked = 10;
constexpr int DivisionByZero = 11;
constexpr int TypeMismatch = 13;
constexpr int OutOfStringSpace = 14;
constexpr int OutOfStack = 28;
constexpr int SubNotDefined = 35;
constexpr int ForNotInitialized = 92;
constexpr int InternalError = 51;
constexpr int PermissionDenied = 70;
constexpr int ObjectNotSet = 91;
constexpr int InvalidUseOfNull = 94;
constexpr int ObjectRequired = 424;
constexpr int CantCreateObject = 429;
constexpr int NotSupported = 438;
constexpr int NoAction = 445;
constexpr int NamedArgs = 446;
constexpr int UnknownLocale = 447;
constexpr int NamedArgNotFound = 448;
constexpr int ArgNotOptional = 449;
constexpr int WrongArgCount = 450;
constexpr int NotCollection = 451;
constexpr int UnsupportedType = 458;
constexpr int Undefined = 500;
constexpr int IllegalAssignment = 501;
constexpr int UnqualifiedReference = 505;
constexpr int ClassNotDefined = 506;
constexpr int RegExpSyntax = 5017;
constexpr int Interrupted = 0x7FFF;  // reported as E_ABORT, below

// Compilation errors.
constexpr int SyntaxError = 1002;
constexpr int ExpectedColon = 1003;
constexpr int ExpectedLParen = 1005;
constexpr int ExpectedRParen = 1006;
constexpr int ExpectedIdentifier = 1010;
constexpr int ExpectedEquals = 1011;
constexpr int ExpectedIf = 1012;
constexpr int ExpectedTo = 1013;
constexpr int ExpectedEnd = 1014;
constexpr int ExpectedFunction = 1015;
constexpr int ExpectedSub = 1016;
constexpr int ExpectedThen = 1017;
constexpr int ExpectedWend = 1018;
constexpr int ExpectedLoop = 1019;
constexpr int ExpectedNext = 1020;
constexpr int ExpectedCase = 1021;
constexpr int ExpectedSelect = 1022;
constexpr int ExpectedExpression = 1023;
constexpr int ExpectedStatement = 1024;
constexpr int ExpectedEndOfStatement = 1025;
constexpr int ExpectedInteger = 1026;
constexpr int ExpectedWhileUntil = 1027;
constexpr int ExpectedWhileUntilEnd = 1028;
constexpr int ExpectedWith = 1029;
constexpr int IdentifierTooLong = 1030;
constexpr int InvalidNumber = 1031;
constexpr int InvalidCharacter = 1032;
constexpr int UnterminatedString = 1033;
constexpr int InvalidMe = 1037;
constexpr int LoopWithoutDo = 1038;
constexpr int InvalidExit = 1039;
constexpr int InvalidForVariable = 1040;
constexpr int NameRedefined = 1041;
constexpr int MustBeFirst = 1042;
constexpr int ParensCallingSub = 1044;
constexpr int ExpectedLiteral = 1045;
constexpr int ExpectedIn = 1046;
constexpr int ExpectedClass = 1047;
constexpr int MustBeInClass = 1048;
constexpr int ExpectedLetSetGet = 1049;
constexpr int ExpectedProperty = 1050;
constexpr int InconsistentProperty = 1051;
constexpr int MultipleDefault = 1052;
constexpr int InitTerminateArgs = 1053;
constexpr int PropertyNeedsArg = 1054;
constexpr int UnexpectedNext = 1055;
constexpr int DefaultOnlyOnProperty = 1056;
constexpr int DefaultNeedsPublic = 1057;
constexpr int DefaultOnlyOnGet = 1058;
}  // namespace err

// The HRESULT that stands for a script error number (the automation error facility).
constexpr std::int32_t ErrorHResult(int number) {
  return number == err::Interrupted ? static_cast<std::int32_t>(0x80004004u)
                                    : static_cast<std::int32_t>(0x800A0000u | (number & 0xFFFF));
}

// The language's error number for a failing HRESULT (from an outside call or Err.Raise): the
// system failures the language has numbers for, 800A00xx as xx; any other stays the HRESULT.
std::int32_t ErrorNumberOf(std::int32_t hr);

// The engine's text for an error number; empty when it has none.
std::u16string ErrorText(int number);

// A run-time or compilation error. `number` is what Err.Number shows: a small error number
// for the engine's own errors, the full HRESULT for errors raised by outside objects.
class ScriptError : public std::exception {
 public:
  ScriptError(std::int32_t number, std::u16string description, std::u16string source = {})
      : number(number), description(std::move(description)), source(std::move(source)) {}
  const char* what() const noexcept override { return "script error"; }
  // The description as the host reads it: with the name the error concerns (": 'name'").
  std::u16string Reported() const;

  std::int32_t number;
  std::u16string description;  // the bare text, as Err.Description gives it
  std::u16string source;
  std::u16string name;  // the name the error concerns, if any
  std::u16string helpFile;
  std::int32_t helpContext = 0;
  bool compile = false;
  // Where it happened; filled by the statement that was running.
  int line = -1;
  int column = -1;
};

// Throws the engine's own error `number` about `name` (which only the host's report shows).
[[noreturn]] void Raise(int number, const std::u16string& name = {});

// Small text helpers shared by the engine.
std::u16string Widen(const std::string& utf8);
std::string Narrow(const std::u16string& text);  // UTF-8
std::string LowerName(const std::u16string& name);

}  // namespace vbs
