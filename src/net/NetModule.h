// The network folder in the running program: what it installs at start-up and
// takes out again at shutdown.
#pragma once

// The HTTP built-ins in the file group, the per-frame poll of the HTTP workers
// and the image downloads of the resource registries; the per-frame network
// service and the network group.
void Net_Install();
// Stops and joins the HTTP workers, closes every socket and server, then takes
// the hooks out.
void Net_Remove();
