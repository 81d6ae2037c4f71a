#include "platform/com/ProcessState.h"

#include "platform/com/ErrorInfo.h"

namespace com_process {

namespace {
// Releases the slot's reference when the thread ends.
struct ErrorInfoSlot {
  IErrorInfo* info = nullptr;
  ~ErrorInfoSlot() {
    if (info) info->Release();
  }
};
}  // namespace

IErrorInfo*& ThreadErrorInfo() {
  thread_local ErrorInfoSlot slot;
  return slot.info;
}

int& ThreadInitCount() {
  thread_local int count = 0;
  return count;
}

ServerTable& Servers() {
  // Never destroyed: servers may still be called while static objects go at exit.
  static ServerTable* table = new ServerTable;
  return *table;
}

ServerFolder& ProgramServers() {
  static ServerFolder* folder = new ServerFolder;
  return *folder;
}

}  // namespace com_process
