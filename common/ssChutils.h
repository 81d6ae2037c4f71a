// Character classes of 8-bit text, as the pattern and expression parsers see them.
#pragma once

bool IsSpaceChar(char ch);     // codes below 33
bool IsDigit(char ch);         // '0' to '9'
bool IsIdentLetter(char ch);   // 'A' to 'Z', 'a' to 'z', '_'
bool IsOperatorChar(char ch);  // " % & ( ) * + , - . / : ; < = > @ [ ] ^ |

// 1 space or control, 2 digit, 3 identifier letter, 4 punctuation, 0 anything else.
int CharClass(char ch);
