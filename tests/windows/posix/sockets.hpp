// The BSD socket headers some shared test helpers include, answered by Winsock: the calls
// they make (socket, bind, getsockname, htons) have the same names and meaning there.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
