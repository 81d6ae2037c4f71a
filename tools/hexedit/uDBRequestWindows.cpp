/*
 * Gives the one process-wide registry of requester windows, made on first use.
 */
#include "tools/hexedit/uDBRequestWindows.h"

TDBRequestWindows& DBRequestWindows() {
  static TDBRequestWindows windows;
  return windows;
}
