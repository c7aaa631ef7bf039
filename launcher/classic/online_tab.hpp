#pragma once
// What the online tab keeps between drawings.
namespace trvs::classic {

struct OnlinePage {
  void forget() {}
};

}  // namespace trvs::classic
