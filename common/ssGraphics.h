// Small drawing helpers of the windows: the message-box font, inverted colours, one line of
// text placed in a rectangle, and font styles from a bit set.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <string>

class QPainter;

// The system's message-box font; the caller (a form) keeps it.
QFont CreateMessageFont();
// Each of red, green and blue replaced by 255 minus it.
QColor InvertColor(const QColor& color);

// Vertical: 0 top, 1 centre, 2 bottom; horizontal: 0 left, 1 centre, 2 right; any other
// value puts that coordinate at 0. The rectangle is filled with the painter's background
// first and the text is clipped to it. Returns the point the text was drawn at (its top left).
QPoint DrawTextAligned(const std::string& text, QPainter& canvas, const QRect& rect, int vertAlign,
                       int horzAlign, int margin);

// Bold for bit value 1, italic 2, underline 4, strike-out 8; other bits are ignored.
void IntToFontStyles(int flags, QFont& font);
