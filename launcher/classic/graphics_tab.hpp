#pragma once
// What the graphics tab keeps between drawings: the FSR 4 files row on screen and its download.
#include <atomic>
#include <memory>

class wxStaticText;

namespace trvs::classic {

class FlatLabel;

struct Fsr4Row {
  // The row's widgets on the page on screen (null when the row is not there).
  wxStaticText* status = nullptr;
  FlatLabel* download = nullptr;
  void forget() {
    status = nullptr;
    download = nullptr;
  }
};

}  // namespace trvs::classic
