#include <chrono>
#include <csignal>
#include <Windows.h>
#include "cmd/alias.hpp"
