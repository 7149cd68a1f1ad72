#include <csignal>
#include <ctime>
#include <windows.h>
