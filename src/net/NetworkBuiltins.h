// The network_* built-ins and the shutdown of everything in the socket table.
#pragma once

// Clears the socket table, then adds the fifteen network_* built-ins in their
// fixed order.
void RegisterNetworkBuiltins();

// Every entry destroyed (a server's clients first detached from it) and the
// reliable-datagram records forgotten.
void Network_Shutdown();
