// Turns script text into the compiled tree and registers its procedures, classes, global
// variables and constants with the runtime. A compile error registers nothing.
#pragma once

#include "platform/script/Ast.h"

namespace vbs {

// Compiles a script and returns its global code; its procedures and classes now belong to
// the runtime. Throws ScriptError (compile set) with the line and column of the offending token.
// With `callerScope` (Execute in a procedure) the global code's names are that procedure's
// locals first; it runs over that procedure's frame.
std::unique_ptr<Block> Compile(Runtime& rt, const u16& text, int firstLine,
                               const Scope* callerScope = nullptr);
// Compiles one expression for Eval, with `callerScope` as Compile takes it.
ExprPtr CompileExpression(Runtime& rt, const u16& text, const Scope* callerScope = nullptr);

}  // namespace vbs
