#include <ctime>
#include <time.h>
#include "net/conn.hpp"
