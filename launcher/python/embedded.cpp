/*
 * Implements the Embedded interface: runs a role, or starts the interpreter for the room service,
 * through one object shared by the process.
 */
#include "python/embedded.hpp"

#include <cstdio>
#include <exception>

#include "python/interpreter.hpp"
#include "python/online.hpp"

namespace trvs::python {

namespace {

class Interpreter final : public Embedded {
 public:
  int run_role(const std::vector<std::string>& args) noexcept override {
    try {
      // Qualified, because a bare run_role would call this method again without end.
      return python::run_role(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Tarvos Rift: %s\n", e.what());
      return 1;
    }
  }

  std::shared_ptr<RoomService> room_service() override {
    start_embedded();
    return online_module();
  }
};

}  // namespace

Embedded& linked_embedded() {
  static Interpreter interpreter;
  return interpreter;
}

}  // namespace trvs::python
