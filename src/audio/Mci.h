// The media command interpreter music and CD audio are driven through: one line
// of text per command ("open \"x.mp3\" type mpegvideo alias MediaFile1",
// "status cdaudio mode"), a text reply, 0 or an error code. MP3 files play
// decoded on one library source each; "cdaudio" answers as a drive with no disc.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes the interpreter gives (0 is success).
enum : uint32_t {
    MciErr_None = 0,
    MciErr_UnknownCommand = 261,
    MciErr_BadSyntax,
    MciErr_DeviceNotOpen,
    MciErr_AliasInUse,
    MciErr_UnknownType,
    MciErr_FileNotFound,
    MciErr_FileRefused,
    MciErr_BadFile,
    MciErr_NoDevice,
    MciErr_NoDisc,
    MciErr_BadParameter,
    MciErr_QuoteInName,
};

// Sends one command: the reply (cut to replySize - 1 bytes, always terminated;
// reply may be null when replySize is 0) and 0, or an error code. Goes through
// the sender in force: the interpreter, or a test's stand-in.
using MciSender = uint32_t (*)(const char* command, char* reply, size_t replySize);
uint32_t Mci_Send(const char* command, char* reply, size_t replySize);
// Null puts the interpreter back.
void Mci_SetSender(MciSender sender);
// The interpreter itself.
uint32_t Mci_Interpret(const char* command, char* reply, size_t replySize);
// The text of an error code (cut to size - 1 bytes); false for an unknown code.
bool Mci_ErrorText(uint32_t code, char* text, size_t size);
// Closes every device the interpreter has open (shutdown, or a lost device).
void Mci_CloseAll();
