#include "support/startup_options.hpp"
