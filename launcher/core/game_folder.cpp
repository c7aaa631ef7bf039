#include "core/game_folder.hpp"
