#include "support/sfo.hpp"
