// Regular expressions in the language's pattern dialect, matched by PCRE2 with bounds on the
// work a match may take; and the RegExp object that scripts make with New RegExp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/script/Runtime.h"

namespace vbs {

struct CompiledPattern;

// Where one match lies in its subject.
struct MatchSpan {
  std::uint32_t first = 0;
  std::uint32_t length = 0;
};

// The places of many matches, kept in large chunks: growing moves nothing already held, so
// millions of matches are not copied again and again.
class SpanList {
 public:
  void Add(MatchSpan span) {
    if (FCount % kChunk == 0)
      FChunks.push_back(std::make_unique_for_overwrite<MatchSpan[]>(kChunk));
    FChunks.back()[FCount++ % kChunk] = span;
  }
  MatchSpan operator[](std::size_t i) const { return FChunks[i / kChunk][i % kChunk]; }
  std::size_t Size() const { return FCount; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<std::unique_ptr<MatchSpan[]>> FChunks;
  std::size_t FCount = 0;
};

// One match with what each group captured (Empty when the group took no part).
struct PatternMatch {
  std::size_t first = 0;
  std::size_t length = 0;
  std::vector<Value> groups;
};

// A compiled pattern. Every search through a subject (Find, Spans, Execute, Replace) is
// bounded: one match attempt by PCRE2's step, depth and memory limits, the whole search by the
// work it may do (tSearchWork); past them it raises 28 "Out of stack space" (7 "Out of memory"
// for memory) instead of running on.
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
  bool Find(const u16& subject, std::size_t from, PatternMatch& match) const;
  // Where every match (`global`) or the first lies; after an empty match the search goes on
  // one further. More matches than an array may hold raise 7.
  SpanList Spans(const u16& subject, bool global) const;
  // The Matches collection of Execute over `subject`.
  Value Execute(u16 subject, bool global) const;
  // Every match (`global`) or the first, with its groups.
  std::vector<PatternMatch> FindAll(const u16& subject, bool global) const;
  // `subject` with the matches replaced by `replacement`, where $1..$99, $&, $`, $' and $$
  // stand for groups, the match, the text before and after it, and a dollar.
  u16 Replace(const u16& subject, const u16& replacement, bool global) const;

 private:
  std::shared_ptr<const CompiledPattern> FCode;
};

// The object of New RegExp.
Value NewRegExp();

}  // namespace vbs
