/*
 * Connects the HTTP and socket code to the program through hook tables: Net_Install fills them,
 * and Net_Remove clears most of them before stopping the services behind them.
 */
#include "NetModule.h"

#include "HttpBuiltins.h"
#include "HttpRequests.h"
#include "ImageDownloads.h"
#include "NetworkBuiltins.h"
#include "NetworkService.h"
#include "SocketTable.h"

#include "AsyncRequests.h"
#include "BuiltinGroups.h"
#include "LibBuiltins.h"
#include "MainLoop.h"
#include "ProcessExit.h"
#include "ResourceServices.h"

void Net_Install()
{
    FileFamilies.http = RegisterHttpBuiltins;
    ProcessExitHooks.stopHttp = HTTP_StopForExit;
    AsyncRequestHooks.httpPoll = HTTP_PollThreads;
    ResourceServices.startDownload = HTTP_StartImageDownload;
    StepStages.networkService = Network_Update;
    BuiltinGroup_Install(BuiltinGroup::Network, RegisterNetworkBuiltins);
}

void Net_Remove()
{
    BuiltinGroup_Install(BuiltinGroup::Network, nullptr);
    StepStages.networkService = nullptr;
    ResourceServices.startDownload = nullptr;
    AsyncRequestHooks.httpPoll = nullptr;
    ProcessExitHooks.stopHttp = nullptr;
    // The poll, download and exit hooks are already cleared, so none of them can lead into HTTP
    // code that is shutting down.
    HTTP_Shutdown();
    // While the socket back end still exists.
    Network_Shutdown();
    FileFamilies.http = nullptr;
}
