// The TOML library's compiled part, built once here rather than in every unit that reads TOML.
#define TOML_IMPLEMENTATION
#include "core/toml.hpp"
