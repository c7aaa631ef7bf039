#include "support/binary.hpp"
