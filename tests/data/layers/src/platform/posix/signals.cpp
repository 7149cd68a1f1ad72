#include <csignal>
#include <ctime>
#include <unistd.h>
