// A masked edit for a fixed number of bytes typed as hexadecimal pairs separated by "-"; owns
// the block of the bytes it was given. Unfilled digits show as '0' (read displayText()).
#pragma once

#include <QLineEdit>

#include "common/ssFSMemory.h"

class TByteEdit : public QLineEdit {
 public:
  explicit TByteEdit(QWidget* parent = nullptr);

  // Keeps the bytes typed so far, cut or zero-filled to the new count.
  void SetByteCount(int count);
  int GetByteCount() const { return FBytes.Size(); }
  // The entered bytes, one per "-"-separated piece; an empty piece reads as 0.
  void GetBytes(TCustomMemory& block) const;
  void SetBytes(const TCustomMemory& block);
  // Sets the byte count to count and shows that many bytes of the buffer.
  void SetBuffer(const void* buffer, int count);
  // Copies up to count entered bytes (at most the byte count); returns how many it copied.
  int GetBuffer(void* buffer, int count) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowBytes();

  TCustomMemory FBytes;
};
