#include "update/fsr4.hpp"
