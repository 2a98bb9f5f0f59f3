// HTTP requests carried by libcurl's easy interface: one handle per worker, the
// library set up once on the main thread before the first worker starts.
#pragma once

// Installs the transport of HttpTransport.h and libcurl's error texts.
void CurlHttp_Install();
void CurlHttp_Remove();
