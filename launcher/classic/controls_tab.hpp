#pragma once
// What the controls tab keeps between drawings besides the key cells: the key capture's state.
namespace trvs::classic {

struct ControlsPage {
  void forget() {}
};

}  // namespace trvs::classic
