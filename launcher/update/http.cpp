#include "update/http.hpp"
