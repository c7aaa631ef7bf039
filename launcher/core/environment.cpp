#include "core/environment.hpp"
