// Regular expressions in the language's pattern dialect, matched by PCRE2 with bounds on the
// work a match may take; and the RegExp object that scripts make with New RegExp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/script/Runtime.h"

namespace vbs {

struct CompiledPattern;

// One match: where it lies in the subject and what each group captured (Empty when the
// group took no part).
struct PatternMatch {
  std::size_t first = 0;
  std::size_t length = 0;
  std::vector<Value> groups;
};

class Pattern {
 public:
  struct Options {
    bool ignoreCase = false;
    bool multiline = false;
  };
  // Throws 5017 "Syntax error in regular expression" for a pattern that does not compile.
  Pattern(const u16& source, Options options);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match at or after `from` (no more than `subject`'s length); false when none.
  // A match that runs into the work bound throws the language's error.
  bool Find(const u16& subject, std::size_t from, PatternMatch& match) const;
  // Every match (`global`) or the first; after an empty match the search goes on one further.
  std::vector<PatternMatch> FindAll(const u16& subject, bool global) const;
  // `subject` with the matches replaced by `replacement`, where $1..$99, $&, $`, $' and $$
  // stand for groups, the match, the text before and after it, and a dollar.
  u16 Replace(const u16& subject, const u16& replacement, bool global) const;

 private:
  std::unique_ptr<CompiledPattern> FCode;
};

// The object of New RegExp.
Value NewRegExp();

}  // namespace vbs
