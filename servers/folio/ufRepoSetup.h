// TSetupForm: the report server's settings dialog: how and where to print, the page geometry
// with the printer's control strings or the margins of graphics printing, and the look of the
// preview with a sample that follows every change.
#pragma once

#include "common/AncCommon.h"
#include "servers/folio/uRepoSettings.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class TColorBox;
class TTxtView;

class TSetupForm : public TAncCommonForm {
 public:
  explicit TSetupForm(QWidget* owner = nullptr);

  // Shows the settings; on OK every value is checked first and then copied back. True on OK.
  static bool Execute(TRepoSettings& settings);

 protected:
  void accept() override;

 private:
  void Present(const TRepoSettings& settings);
  // Checks every value; on a bad one it shows the problem, puts the focus there and answers
  // false, changing nothing. A control string that cannot be read is told beside its field.
  bool Check();
  // Shows the tab, focuses the field and tells the text of that number; false.
  bool Refuse(int tab, QWidget& field, int text);
  void Collect(TRepoSettings& settings) const;
  void BuildGeneralTab(QWidget* page);
  void BuildPageTab(QWidget* page);
  void BuildViewTab(QWidget* page);
  void ApplyEnabling();
  void ShowSample();

  QTabWidget* FTabs;
  QRadioButton* FCharGen;
  QRadioButton* FWindowsPrint;
  QGroupBox* FOutput;
  QRadioButton* FToPrinter;
  QRadioButton* FToFile;
  QLabel* FPrintersLabel;
  QComboBox* FPrinters;
  QLabel* FFileNameLabel;
  QLineEdit* FFileName;
  QComboBox* FGDIPrinters;
  QSpinBox* FPageHeight;
  QStackedWidget* FPageKinds;
  QComboBox* FPaperType;
  QSpinBox* FPageFeed;
  QSpinBox* FFinishFeed;
  QSpinBox* FLeftMargin;
  QLineEdit* FPitch[5];
  QLabel* FPitchReason[5];
  QSpinBox* FLeftField;
  QSpinBox* FRightField;
  QSpinBox* FTopField;
  QSpinBox* FBottomField;
  QFontComboBox* FFontName;
  QSpinBox* FFontSize;
  QCheckBox* FBold;
  QCheckBox* FItalic;
  QCheckBox* FUnderline;
  TColorBox* FFontColor;
  TColorBox* FViewColor;
  TTxtView* FSample;
};

// The preview's look: font name, size, style bits and the two colours on a text view.
void ApplyViewLook(TTxtView& view, const std::string& fontName, int fontSize, int fontStyle,
                   int fontColor, int viewColor);
