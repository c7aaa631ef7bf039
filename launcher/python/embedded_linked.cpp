// The executable's interpreter where it is linked in (Linux).
#include "python/embedded.hpp"

namespace trvs::python {

Embedded& embedded() { return linked_embedded(); }

}  // namespace trvs::python
