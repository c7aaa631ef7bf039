#include "update/self_update.hpp"
