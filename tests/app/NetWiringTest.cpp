// The network folder in the running program: -networkdebug turns the packet
// dumps on (into the -debugoutput file), and the step runs the network service;
// the network group is there while the program runs.
#include "RunnerStart.h"
#include "BuiltinGroups.h"
#include "CompiledCode.h"
#include "MainLoop.h"
#include "NetworkEvents.h"
#include "NetworkService.h"
#include "RunnerApp.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(NetWiringTest, NetworkDebugDumpsPacketsIntoTheDebugOutput)
{
    const std::string log = "/tmp/net_wiring_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(StartOnCollector({"-networkdebug", "-debugoutput", log}));
    EXPECT_TRUE(Network_PacketLogging);
    EXPECT_EQ(StepStages.networkService, &Network_Update);
    EXPECT_TRUE(BuiltinGroup_IsInstalled(BuiltinGroup::Network));
    {
        qzSocket socket(0);
        const uint8_t bytes[] = {'h', 'i', '!', 0x00, 0xFF};
        socket.DeliverData(sizeof bytes, bytes);
    }
    RunnerApp_Stop();
    EXPECT_FALSE(Network_PacketLogging);
    EXPECT_EQ(StepStages.networkService, nullptr);
    EXPECT_FALSE(BuiltinGroup_IsInstalled(BuiltinGroup::Network));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(log.c_str());
    EXPECT_NE(text.str().find("RCV : 00000000 ::  68 69 21 00 ff\t h i . . .\n"), std::string::npos) << text.str();
}

} // namespace
