#include "core/controls.hpp"
