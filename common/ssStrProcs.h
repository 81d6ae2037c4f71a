// Small text routines behind every message, report line and table cell: grouped numbers,
// durations, trimming, padding, alignment and wrapping, splitting, hex dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Types.h"

// The class library's date-time: days, with the time of day as the fraction.
using TDateTime = double;
using TStringVector = std::vector<std::string>;

// Digits in groups of three separated by blanks, "-" in front of negatives: 1 234 567.
std::string IntToGroupedStr(std::int64_t value);
// A duration as h:mm:ss; the hours are the total hours, so a run of 26 hours reads 26:00:00.
std::string TimeToHMSText(TDateTime value);

// The class library's trim: every character up to 32 removed at both ends.
std::string Trim(std::string_view s);
// Spaces (32 only) removed at the start, at the end, or both.
std::string TrimLeadingBlanks(std::string_view s);
std::string TrimTrailingBlanks(std::string_view s);
std::string TrimBlanks(std::string_view s);
std::string MakeCharString(char ch, int count);
// Both trim every character up to 32 first; PadLeft never cuts, PadRight cuts to width.
std::string PadLeft(std::string_view s, char fill, int width);
std::string PadRight(std::string_view s, char fill, int width);
std::string CenterText(std::string_view s, char fill, int width);
// "Name.......... : Value", the parameter line of the logs.
std::string FormatNameValue(std::string_view name, std::string_view value, int width, char fill);

enum class TTextAlign { Left = 0, Right = 1, Center = 2, Justify = 3 };
// Raises "It can not be placed to the corresponded interval" when the text does not fit.
std::string AlignText(std::string_view text, int width, TTextAlign mode);
// Every maximal run of characters above 32, in order.
void SplitWords(std::string_view text, TStringVector& list);
// Lines of at most width characters, word by word, each aligned; raises on a word too long.
void WrapText(std::string_view text, TStringVector& list, int width, TTextAlign mode);
// Pieces ending at a separator are trimmed and kept even when empty; a last piece after the
// final separator is kept as it is, and only when not empty.
void SplitString(std::string_view text, TStringVector& list, char separator);
std::string JoinStrings(const TStringVector& list, char separator);

// The lines of a text, each trimmed, joined by single blanks; empty lines dropped.
std::string JoinLines(std::string_view text);
std::string ReplaceControlChars(std::string_view s, char ch);
std::string BytesToStr(const void* data, int count);
// Upper-case hex digits of the value, padded on the left with '0' to at least `digits`.
std::string IntToHex(std::uint64_t value, int digits);
// Characters 1 and 2, 3 and 4, ... exchanged; an odd last character stays.
std::string SwapBytePairs(std::string_view s);
// Two upper-case hex digits per byte; groupPrefix before each group of groupSize bytes, the
// separator after each complete group but the last byte.
std::string BufferToHex(const void* data, WORD count, std::string_view groupPrefix, int groupSize,
                        std::string_view separator);
std::string BytesToHex(const std::vector<BYTE>& data, std::string_view groupPrefix, int groupSize,
                       std::string_view separator);

// The system's directory; a failure raises the Win32 error.
std::string SystemDirectory();
