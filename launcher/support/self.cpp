#include "support/self.hpp"
