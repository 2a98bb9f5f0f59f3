#include "NetModule.h"

#include "HttpBuiltins.h"
#include "HttpRequests.h"
#include "ImageDownloads.h"
#include "NetworkService.h"
#include "SocketTable.h"

#include "AsyncRequests.h"
#include "LibBuiltins.h"
#include "MainLoop.h"
#include "ResourceServices.h"

void Net_Install()
{
    FileFamilies.http = RegisterHttpBuiltins;
    AsyncRequestHooks.httpPoll = HTTP_PollThreads;
    ResourceServices.startDownload = HTTP_StartImageDownload;
    StepStages.networkService = Network_Update;
}

void Net_Remove()
{
    StepStages.networkService = nullptr;
    ResourceServices.startDownload = nullptr;
    AsyncRequestHooks.httpPoll = nullptr;
    HTTP_Shutdown();
    // While the socket back end still exists.
    Network_DestroyAll();
    FileFamilies.http = nullptr;
}
