// Grabbing a window to a PNG in SCREENSHOT_DIR, and checking that a shown window fits the screen
// the tests run on (1024 x 768, set up by the test sandbox): its frame and every button it shows
// lie inside the screen's available area, so a user can reach them; and that what it shows reads
// whole: no text cut off, none left as the form designer's default or a zero date.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

inline std::string RectText(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
         std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// What of the shown window lies outside its screen's available area or outside the window
// itself, one line each; empty when everything fits. A tool bar's overflow button counts as a
// button: the commands behind it stay reachable.
inline std::string OutsideScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return "the window has no screen\n";
  const QRect area = screen->availableGeometry();
  std::string outside;
  if (!area.contains(window.frameGeometry()))
    outside += "the window's frame " + RectText(window.frameGeometry()) + " leaves " +
               RectText(area) + "\n";
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->window() != &window || !button->isVisibleTo(&window)) continue;
    const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (!area.contains(place) || !inside.contains(place))
      outside += "the button \"" + button->text().toStdString() + "\" (" +
                 button->objectName().toStdString() + ") at " + RectText(place) + "\n";
  }
  return outside;
}

// The tool bars of the shown window that hide some of their commands behind the overflow button
// because the window is too narrow for them, one line each.
inline std::string HiddenToolCommands(const QWidget& window) {
  std::string hidden;
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
    if (button->objectName() == QLatin1String("qt_toolbar_ext_button") &&
        button->isVisibleTo(&window))
      hidden += "the tool bar \"" + button->parentWidget()->objectName().toStdString() +
                "\" hides commands\n";
  return hidden;
}

// The text as a button or a label with a buddy shows it: "&&" is an ampersand, a single one marks
// the shortcut and is not drawn.
inline QString ShownText(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The width of the text's widest line.
inline int TextWidth(const QFontMetrics& metrics, const QString& text) {
  int width = 0;
  for (const QString& line : text.split(u'\n'))
    width = std::max(width, metrics.horizontalAdvance(line));
  return width;
}

inline std::string WidgetText(const QWidget& widget, const QString& text) {
  return std::string(widget.metaObject()->className()) + " \"" + text.toStdString() + "\" (" +
         widget.objectName().toStdString() + ")";
}

// The widgets of `root` a technician sees with it: itself and its children shown in the same
// window (a hidden root's children as they would show with it).
template <class Widget>
QList<const Widget*> SeenWidgets(const QWidget& root) {
  QList<const Widget*> seen;
  if (const auto* self = qobject_cast<const Widget*>(&root)) seen += self;
  for (const Widget* widget : root.findChildren<Widget*>())
    if (widget->window() == root.window() && widget->isVisibleTo(&root)) seen += widget;
  return seen;
}

// Whether some of the widget shows inside its parents, not squeezed to nothing or scrolled out of
// sight.
inline bool ShowsSome(const QWidget& widget) {
  QRect place = widget.rect();
  for (const QWidget* child = &widget; !child->isWindow() && !place.isEmpty();
       child = child->parentWidget())
    place = place.translated(child->pos()) & child->parentWidget()->rect();
  return !place.isEmpty();
}

// Whether the columns `left` to `right` of the widget are clipped by one of its parents in its
// window. A scroll area's viewport does not clip: what lies beyond it is scrolled to.
inline bool ClippedByParents(const QWidget& widget, int left, int right) {
  for (const QWidget* child = &widget; !child->isWindow(); child = child->parentWidget()) {
    const QWidget* parent = child->parentWidget();
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    if (area && area->viewport() == parent) return false;
    left += child->x();
    right += child->x();
    if (left < 0 || right >= parent->width()) return true;
  }
  return false;
}

// A line for the label if its text does not fit it: a word-wrapped text (plain or rich) that
// needs more height than the label has, or a line of a plain text wider than the label's room or
// clipped by a parent, or more lines than its height holds. An unwrapped rich text lays itself out.
inline std::string CutLabel(const QLabel& label) {
  const QString text = label.buddy() ? ShownText(label.text()) : label.text();
  if (text.isEmpty()) return "";
  const bool rich = label.textFormat() == Qt::RichText || label.textFormat() == Qt::MarkdownText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(),
                                             -label.margin());
  if (label.wordWrap()) {
    const int height = label.heightForWidth(label.width());
    if (height > label.height())
      return "the wrapped " + WidgetText(label, text) + " needs " + std::to_string(height) +
             " px of height, has " + std::to_string(label.height()) + "\n";
    if (rich) return "";
    // A word longer than a line runs past the label's edge.
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    QTextOption wrapping(label.alignment());
    wrapping.setWrapMode(QTextOption::WordWrap);  // as the label wraps: at words only
    document.setDefaultTextOption(wrapping);
    document.setPlainText(text);
    document.setTextWidth(room.width());
    const int width = static_cast<int>(std::ceil(document.idealWidth()));
    if (width <= room.width()) return "";
    return "the wrapped " + WidgetText(label, text) + " has a word of " + std::to_string(width) +
           " px in " + std::to_string(room.width()) + "\n";
  }
  if (rich) return "";
  const QFontMetrics metrics = label.fontMetrics();
  const int indent = label.indent() >= 0      ? label.indent()
                     : label.frameWidth() > 0 ? metrics.horizontalAdvance(u'x') / 2
                                              : 0;
  const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
  if (align & Qt::AlignLeft) room.setLeft(room.left() + indent);
  if (align & Qt::AlignRight) room.setRight(room.right() - indent);
  const QSize size = metrics.size(0, text);
  if (size.width() > room.width())
    return "the " + WidgetText(label, text) + " needs " + std::to_string(size.width()) +
           " px, has " + std::to_string(room.width()) + "\n";
  if (size.height() > room.height())
    return "the " + WidgetText(label, text) + " needs " + std::to_string(size.height()) +
           " px of height, has " + std::to_string(room.height()) + "\n";
  const int left = align & Qt::AlignRight     ? room.right() + 1 - size.width()
                   : align & Qt::AlignHCenter ? room.left() + (room.width() - size.width()) / 2
                                              : room.left();
  if (ClippedByParents(label, left, left + size.width() - 1))
    return "the " + WidgetText(label, text) + " is clipped by its parent\n";
  return "";
}

// A line for the button if its text is wider than the room the style draws it in, or if a parent
// clips the text. Buttons of tool bars and tab bars and buttons showing an icon alone have no
// text to cut.
inline std::string CutButton(const QAbstractButton& button) {
  const QString text = ShownText(button.text());
  if (text.isEmpty() || qobject_cast<const QToolBar*>(button.parentWidget()) ||
      qobject_cast<const QTabBar*>(button.parentWidget()))
    return "";
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  const int icon = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
  QRect room;
  if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
    if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    if (push->menu())
      room.setWidth(room.width() -
                    button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, &button));
  } else if (qobject_cast<const QCheckBox*>(&button)) {
    room = button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
  } else if (qobject_cast<const QRadioButton*>(&button)) {
    room = button.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &button);
  } else if (const auto* tool = qobject_cast<const QToolButton*>(&button)) {
    if (tool->arrowType() != Qt::NoArrow ||
        (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()))
      return "";
    const int frame = button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    room = button.rect().adjusted(frame, 0, -frame, 0);
  } else {
    return "";
  }
  const int width = TextWidth(button.fontMetrics(), text) + icon;
  if (width > room.width())
    return "the " + WidgetText(button, text) + " needs " + std::to_string(width) + " px, has " +
           std::to_string(room.width()) + "\n";
  // Check boxes and radio buttons start their text at the left of their room, the others centre it.
  const bool centred =
      !qobject_cast<const QCheckBox*>(&button) && !qobject_cast<const QRadioButton*>(&button);
  const int left = centred ? room.left() + (room.width() - width) / 2 : room.left();
  if (ClippedByParents(button, left, left + width - 1))
    return "the " + WidgetText(button, text) + " is clipped by its parent\n";
  return "";
}

// A line for the combo box that is not editable if its current text is wider than its field. An
// editable box's text scrolls in its edit as in any other.
inline std::string CutComboText(const QComboBox& box) {
  if (box.isEditable() || box.currentText().isEmpty()) return "";
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.currentText = box.currentText();
  option.currentIcon = box.itemIcon(box.currentIndex());
  option.iconSize = box.iconSize();
  option.frame = box.hasFrame();
  option.subControls = QStyle::SC_All;
  const QRect field =
      box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
  const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  const int width = TextWidth(box.fontMetrics(), box.currentText()) + icon;
  if (width <= field.width()) return "";
  return "the " + WidgetText(box, box.currentText()) + " needs " + std::to_string(width) +
         " px, has " + std::to_string(field.width()) + "\n";
}

// A line for the group box if its title runs past the box.
inline std::string CutGroupTitle(const QGroupBox& box) {
  if (box.title().isEmpty()) return "";
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.text = box.title();
  option.lineWidth = 1;
  option.textAlignment = box.alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  if (box.isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
  if (box.isFlat()) option.features |= QStyleOptionFrame::Flat;
  const QRect title =
      box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
  if (box.rect().contains(title, false)) return "";
  return "the title of the " + WidgetText(box, box.title()) + " runs past the box\n";
}

// A line for each tab of the tab bar squeezed below its text, and one when the bar shows only
// some of its tabs behind scroll arrows.
inline std::string CutTabs(const QTabBar& bar) {
  std::string cut;
  const bool vertical =
      bar.shape() == QTabBar::RoundedWest || bar.shape() == QTabBar::RoundedEast ||
      bar.shape() == QTabBar::TriangularWest || bar.shape() == QTabBar::TriangularEast;
  bool hidden = false;
  for (int i = 0; i < bar.count(); ++i) {
    if (!bar.isTabVisible(i)) continue;
    const QRect place = bar.tabRect(i);
    const QString text = ShownText(bar.tabText(i));
    const int width = TextWidth(bar.fontMetrics(), text);
    if ((vertical ? place.height() : place.width()) < width)
      cut += "the tab \"" + text.toStdString() + "\" of the tab bar (" +
             bar.objectName().toStdString() + ") is narrower than its text\n";
    hidden = hidden || !bar.rect().contains(place);
  }
  for (const QToolButton* arrow : bar.findChildren<QToolButton*>()) hidden |= arrow->isVisible();
  if (hidden)
    cut += "the tab bar (" + bar.objectName().toStdString() + ") shows only some of its tabs\n";
  return cut;
}

// A line for each column of the header whose text is cut although the view has room to show
// every column's text: a view narrower than its columns scrolls them instead. A stretching
// column may shrink to its text to make that room.
inline std::string CutHeaderTexts(const QHeaderView& header) {
  const QAbstractItemModel* model = header.model();
  if (!model || header.orientation() != Qt::Horizontal) return "";
  struct Column {
    int section;
    QString text;
    int size;
    int needs;
  };
  std::vector<Column> columns;
  int total = 0;
  int last = header.count() - 1;
  while (last >= 0 && header.isSectionHidden(header.logicalIndex(last))) --last;
  for (int visual = 0; visual <= last; ++visual) {
    const int section = header.logicalIndex(visual);
    if (header.isSectionHidden(section)) continue;
    const QString text = model->headerData(section, Qt::Horizontal).toString();
    const QVariant font = model->headerData(section, Qt::Horizontal, Qt::FontRole);
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : header.font());
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.state |= QStyle::State_Horizontal;
    option.orientation = Qt::Horizontal;
    option.section = section;
    option.text = text;
    option.rect = QRect(0, 0, header.sectionSize(section), header.height());
    if (header.isSortIndicatorShown() && header.sortIndicatorSection() == section)
      option.sortIndicator = header.sortIndicatorOrder() == Qt::AscendingOrder
                                 ? QStyleOptionHeader::SortDown
                                 : QStyleOptionHeader::SortUp;
    const int label =
        header.style()->subElementRect(QStyle::SE_HeaderLabel, &option, &header).width();
    const int needs = TextWidth(metrics, text) + option.rect.width() - label;
    const bool stretches = header.sectionResizeMode(section) == QHeaderView::Stretch ||
                           (header.stretchLastSection() && visual == last);
    columns.push_back({section, text, header.sectionSize(section), needs});
    total += stretches ? needs : std::max(needs, header.sectionSize(section));
  }
  if (total > header.viewport()->width()) return "";
  std::string cut;
  for (const Column& column : columns)
    if (column.size < column.needs)
      cut += "the column \"" + column.text.toStdString() + "\" needs " +
             std::to_string(column.needs) + " px, has " + std::to_string(column.size) + "\n";
  return cut;
}

// The texts the shown widget and its children show cut off, one line each; empty when all read
// whole. A hidden widget has not been laid out as it would show, so nothing counts as cut.
inline std::string CutTexts(const QWidget& root) {
  if (!root.isVisible()) return "";
  std::string cut;
  const auto cutIn = [&cut, &root]<class Widget>(std::string (*cutOf)(const Widget&)) {
    for (const Widget* widget : SeenWidgets<Widget>(root))
      if (ShowsSome(*widget)) cut += cutOf(*widget);
  };
  cutIn(&CutLabel);
  cutIn(&CutButton);
  cutIn(&CutComboText);
  cutIn(&CutGroupTitle);
  cutIn(&CutTabs);
  cutIn(&CutHeaderTexts);
  return cut;
}

// Whether the text is a form designer's default ("Label1", "Button2") or a zero date, the day
// an unset date counts from.
inline bool IsPlaceholder(const QString& text) {
  // The words that name a real command or field as well count only with the designer's number.
  static const QRegularExpression designerDefault(
      R"(^(Label|Button|Edit|Panel|Memo|Form)\d+$|^Tab \d+$|)"
      R"(^(TextLabel|PushButton|LineEdit|CheckBox|RadioButton|GroupBox|ComboBox|StaticText|)"
      R"(SpeedButton|BitBtn|TabSheet|Form|Dialog|MainWindow)\d*$)");
  static const QRegularExpression zeroDate(
      R"(^1899$|\b\d{1,2}[./-]\d{1,2}[./-]1899\b|\b1899[./-]\d{1,2}[./-]\d{1,2}\b|)"
      R"(\b30\.12\.99\b|\b00:00(:00)? 30\.12\b|\b30\.12\.? 00:00\b)");
  const QString shown = ShownText(text).trimmed();
  return designerDefault.match(shown).hasMatch() || zeroDate.match(shown).hasMatch();
}

// The texts the widget and its children show that were left as placeholders, one line each;
// empty when there are none.
inline std::string PlaceholderTexts(const QWidget& root) {
  std::string found;
  const auto check = [&found](const QWidget& widget, const QString& text) {
    if (IsPlaceholder(text)) found += "the " + WidgetText(widget, text) + " shows a placeholder\n";
  };
  if (root.isWindow()) check(root, root.windowTitle());
  for (const QMdiSubWindow* window : SeenWidgets<QMdiSubWindow>(root))
    check(*window, window->windowTitle());
  for (const QDockWidget* dock : SeenWidgets<QDockWidget>(root)) check(*dock, dock->windowTitle());
  for (const QLabel* label : SeenWidgets<QLabel>(root)) check(*label, label->text());
  for (const QAbstractButton* button : SeenWidgets<QAbstractButton>(root))
    check(*button, button->text());
  for (const QGroupBox* box : SeenWidgets<QGroupBox>(root)) check(*box, box->title());
  for (const QLineEdit* edit : SeenWidgets<QLineEdit>(root))
    if (edit->echoMode() == QLineEdit::Normal) check(*edit, edit->text());
  for (const QPlainTextEdit* memo : SeenWidgets<QPlainTextEdit>(root))
    check(*memo, memo->toPlainText());
  for (const QTextEdit* memo : SeenWidgets<QTextEdit>(root)) check(*memo, memo->toPlainText());
  for (const QComboBox* box : SeenWidgets<QComboBox>(root)) check(*box, box->currentText());
  for (const QTabBar* bar : SeenWidgets<QTabBar>(root))
    for (int i = 0; i < bar->count(); ++i) check(*bar, bar->tabText(i));
  for (const QHeaderView* header : SeenWidgets<QHeaderView>(root))
    if (const QAbstractItemModel* model = header->model()) {
      // The first hundred sections tell: a long view's rows are numbered by the same code.
      for (int visual = 0; visual < std::min(header->count(), 100); ++visual)
        check(*header,
              model->headerData(header->logicalIndex(visual), header->orientation()).toString());
    }
  return found;
}

// The shown window fits the test screen of 1024 x 768.
inline void ExpectFitsScreen(const QWidget& window, const char* name) {
  ASSERT_TRUE(window.isVisible()) << name << " is not shown";
  ASSERT_NE(window.screen(), nullptr);
  EXPECT_EQ(window.screen()->geometry().size(), QSize(1024, 768)) << "the tests' screen";
  EXPECT_EQ(OutsideScreen(window), "") << name;
}

// Saves the widget's picture as `name`.png; a shown window must fit the screen as well, and what
// the picture shows must read whole.
inline void SaveScreenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(SCREENSHOT_DIR);
  widget.grab().save(QString::fromUtf8(SCREENSHOT_DIR) + "/" + name + ".png");
  if (widget.isWindow() && widget.isVisible()) ExpectFitsScreen(widget, name);
  EXPECT_EQ(CutTexts(widget), "") << name;
  EXPECT_EQ(PlaceholderTexts(widget), "") << name;
}
