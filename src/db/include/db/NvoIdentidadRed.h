#pragma once
// This computer on the network, as the activity log records it.
#include <string>

// The first address of the host name ("Error al obtener la IP de la PC" when there is none).
std::string IPDeLaPC();
// The first non-loopback interface's hardware address as 00-1A-2B-3C-4D-5E; empty when none.
std::string MACDeLaPC();
