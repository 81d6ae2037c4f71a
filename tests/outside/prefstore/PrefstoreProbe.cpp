// Reads or writes one Prefstore value in a process of its own:
//   prefstore_probe <root> <section> <name>           prints the value (nothing when missing)
//   prefstore_probe <root> <section> <name> <value>   writes the value as text
#include <cstdio>

#include "typelibs/Prefstore.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  try {
    CoInitialize(nullptr);
    ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
    OleCheck(settings->SetRoot(BStr::FromUtf8(argv[1])));
    const BStr section = BStr::FromUtf8(argv[2]), name = BStr::FromUtf8(argv[3]);
    if (argc == 5) {
      OleCheck(settings->WriteValue(section, name, OleVariant(argv[4])));
    } else {
      OleVariant value;
      OleCheck(settings->ReadValue(section, name, OleVariant(), value.Out()));
      std::printf("%s", value.ToString().c_str());
    }
    settings.Reset();
    CoUninitialize();
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
