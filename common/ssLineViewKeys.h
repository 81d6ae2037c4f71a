// The scroll keys shared by the custom-drawn line views (the log view and the wide text view).
#pragma once

class QKeyEvent;
class QScrollBar;

// Arrows and pages scroll by a line, a column or a page (Ctrl with Left/Right: a page); Home and
// End go to the first and last column, with Ctrl to the first and last line. Vertical moves
// only happen while there is somewhere to go (`atTop`, `lastLineInView`). True when the key
// was one of these and moved the view.
bool ScrollLineViewByKey(const QKeyEvent& event, QScrollBar& vertical, QScrollBar& horizontal,
                         bool atTop, bool lastLineInView);
