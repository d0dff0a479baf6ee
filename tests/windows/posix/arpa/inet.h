#pragma once
#include "../sockets.hpp"
