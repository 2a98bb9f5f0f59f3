// The network's part of every frame, in the stage after begin step.
#pragma once

// Every table entry in index order: a server reads its sockets; a stream socket
// of its own (not a server's client, not connecting) reads what waits.
void Network_Update();
