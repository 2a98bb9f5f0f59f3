// The media command interpreter. A command is words separated by blanks; a word
// in double quotes is one word whatever it holds, so a file name can never add
// words to the command it sits in.
#include "Mci.h"

#include "AL.h"
#include "FileAreas.h"
#include "MemoryManager.h"

#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Interprets text commands that load and control MP3 music through OpenAL, and answers for a disc
// drive that always reports itself empty. Mci_Send passes a command to the installed sender or to
// Mci_Interpret, which splits it into words, finds the device in g_devices by its lower-case alias
// and hands it to the disc or the music branch. Music has to be opened first: that resolves the
// path, decodes the whole file and sets up one source with one buffer. Outcomes return as an error
// code, with any text in the caller's reply buffer.
struct ErrorRow {
    uint32_t code;
    const char* text;
};

const ErrorRow kErrors[] = {
    {MciErr_UnknownCommand, "The specified command is not recognized."},
    {MciErr_BadSyntax, "The command is missing a parameter or has one that is not understood."},
    {MciErr_DeviceNotOpen, "The specified device is not open or is not recognized."},
    {MciErr_AliasInUse, "The specified alias is already in use."},
    {MciErr_UnknownType, "The specified device type is not supported."},
    {MciErr_FileNotFound, "The specified file cannot be found."},
    {MciErr_FileRefused, "The specified file lies outside the game's folder and its save area."},
    {MciErr_BadFile, "The specified file is not a playable MP3 file."},
    {MciErr_NoDevice, "No audio device is open."},
    {MciErr_NoDisc, "There is no disc in the drive."},
    {MciErr_BadParameter, "A parameter is out of range."},
    {MciErr_QuoteInName, "A file name may not contain a quotation mark."},
};

enum class Kind { Mpeg, CD };

// A disc device keeps source and buffer at 0. The struct is copied freely and has no destructor,
// so the library objects live until Release is called. A frame holds one sample per channel: 88200
// stereo samples are 44100 frames.
struct Device {
    Kind kind = Kind::Mpeg;
    ALuint source = 0;
    ALuint buffer = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    int64_t frames = 0;
    // Where the next play starts after a seek (-1: where the source is).
    int64_t seekFrame = -1;
};

// Keys are lower case, since Open and Mci_Interpret both lower the name before using it.
std::map<std::string, Device> g_devices;
MciSender g_sender = nullptr;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The words of a command; false for an unterminated quote.
bool Split(const char* command, std::vector<std::string>& words, std::vector<bool>& quoted)
{
    const char* p = command;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return true;
        if (*p == '"') {
            // The closing quote is the next one found; there is no escape. For play "my song" the
            // words are play and my song, and only the second is marked quoted.
            const char* end = std::strchr(p + 1, '"');
            if (!end)
                return false;
            words.emplace_back(p + 1, end);
            quoted.push_back(true);
            p = end + 1;
            continue;
        }
        // A quote inside a bare word is an ordinary character, because only a word's first
        // character is tested for one.
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        words.emplace_back(start, p);
        quoted.push_back(false);
    }
}

// Cuts the text to fit and always terminates it: "playing" in a 4-byte buffer becomes "pla". A
// null or zero-sized buffer is skipped. The result is always success, so a command can return this
// call directly.
uint32_t Reply(char* reply, size_t size, const std::string& text)
{
    if (reply && size > 0) {
        size_t n = std::min(text.size(), size - 1);
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    return MciErr_None;
}

bool IsInside(const std::string& path, const std::string& folder)
{
    // An empty folder contains nothing, and a path equal to the folder itself is not a file inside
    // it.
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// Separators follow the file areas' rule; the file must lie in the game's folder
// or the save area.
uint32_t ResolveMusicPath(const std::string& name, std::string& path)
{
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.empty())
        return MciErr_FileNotFound;
    if (slashed[0] != '/')
        slashed = FileAreas_GameDirectory() + slashed;
    // The folder check runs on the resolved path, which is the same string the decoder later
    // opens, not on the name as it was typed.
    path = FileAreas_FullPath(slashed.c_str());
    if (!IsInside(path, FileAreas_GameDirectory()) && !IsInside(path, FileAreas_SavePrePend()))
        return MciErr_FileRefused;
    return MciErr_None;
}

// The whole file as 16-bit samples.
uint32_t Decode(const std::string& path, std::vector<int16_t>& samples, long& rate, int& channels)
{
    static std::once_flag once;
    // mpg123's global initialisation runs once per process, before the first handle is made.
    std::call_once(once, [] { mpg123_init(); });
    // The probe tells a missing file apart from one that cannot be decoded; mpg123_open alone
    // would report both as a failure.
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe)
        return MciErr_FileNotFound;
    std::fclose(probe);
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle)
        return MciErr_BadFile;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    uint32_t status = MciErr_BadFile;
    int encoding = 0;
    if (mpg123_open(handle, path.c_str()) == MPG123_OK && mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
        channels >= 1 && channels <= 2) {
        // Clearing the accepted formats and then allowing a single one makes mpg123 deliver 16-bit
        // samples at the file's own rate and channel count.
        mpg123_format_none(handle);
        mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16);
        unsigned char chunk[16384];
        for (;;) {
            size_t done = 0;
            int result = mpg123_read(handle, chunk, sizeof chunk, &done);
            const auto* p = reinterpret_cast<const int16_t*>(chunk);
            // Samples are appended before the result is looked at, because the read that ends the
            // file may still deliver bytes. The count is in bytes, two per sample.
            samples.insert(samples.end(), p, p + done / 2);
            if (result == MPG123_DONE)
                break;
            // A decoding error ends the loop but keeps what was read, so a file damaged halfway
            // still plays up to that point. A format notice just continues.
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        if (!samples.empty())
            status = MciErr_None;
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return status;
}

// The source goes first because OpenAL refuses to delete a buffer that is still attached to one.
// Zeroing both names makes a second call do nothing, and a disc device passes through untouched.
void Release(Device& device)
{
    if (device.source) {
        alSourceStop(device.source);
        alDeleteSources(1, &device.source);
    }
    if (device.buffer)
        alDeleteBuffers(1, &device.buffer);
    device.source = 0;
    device.buffer = 0;
}

// The file decoded whole into one buffer on one source.
uint32_t LoadMusic(const std::string& path, Device& device)
{
    std::vector<int16_t> samples;
    long rate = 0;
    int channels = 0;
    if (uint32_t failed = Decode(path, samples, rate, channels))
        return failed;
    (void)alGetError();
    alGenSources(1, &device.source);
    alGenBuffers(1, &device.buffer);
    // Errors were cleared just before the two calls, so one found here is theirs. Release copes
    // with only one of the two having been made.
    if (alGetError() != AL_NO_ERROR || !device.source || !device.buffer) {
        Release(device);
        return MciErr_NoDevice;
    }
    // The library keeps the pointer it is given: the buffer owns a managed copy.
    const size_t bytes = samples.size() * sizeof(int16_t);
    void* data = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
    std::memcpy(data, samples.data(), bytes);
    alBufferData(device.buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, data,
                 static_cast<ALsizei>(bytes), static_cast<ALsizei>(rate));
    if (alGetError() != AL_NO_ERROR) {
        // The buffer does not own the copy yet, so it is freed by hand. After alBufferTakeData the
        // later failure path must not do this; Release is enough there.
        MemoryManager::Free(data);
        Release(device);
        return MciErr_NoDevice;
    }
    alBufferTakeData(device.buffer);
    alBufferSetName(device.buffer, path.c_str());
    alSourcei(device.source, AL_BUFFER, static_cast<ALint>(device.buffer));
    // A source-relative position moves with the listener, so the music does not fade or shift as
    // the listener moves.
    alSourcei(device.source, AL_SOURCE_RELATIVE, 1);
    alSourcei(device.source, AL_SOURCE_UNPANNED, 1);
    if (alGetError() != AL_NO_ERROR) {
        Release(device);
        return MciErr_NoDevice;
    }
    device.rate = static_cast<int32_t>(rate);
    device.channels = channels;
    // The samples are interleaved, so the count is divided by the channels: 88200 stereo samples
    // give 44100 frames.
    device.frames = static_cast<int64_t>(samples.size()) / channels;
    return MciErr_None;
}

// open "<file>" type mpegvideo alias <name> | open cdaudio [alias <name>]
uint32_t Open(const std::vector<std::string>& w, const std::vector<bool>& quoted)
{
    if (w.size() < 2)
        return MciErr_BadSyntax;
    std::string type;
    std::string alias;
    // Word 1 is the file or drive, so options begin at word 2. Each option takes its value by
    // advancing i; a trailing "type" or "alias" with no value drops to the syntax error.
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string word = Lower(w[i]);
        if (word == "type" && i + 1 < w.size())
            type = Lower(w[++i]);
        else if (word == "alias" && i + 1 < w.size())
            alias = Lower(w[++i]);
        else if (word != "wait" && word != "shareable")
            return MciErr_BadSyntax;
    }
    // Quotes turn cdaudio into a file name, and so does giving a type; only the bare word means
    // the drive.
    if (!quoted[1] && Lower(w[1]) == "cdaudio" && type.empty()) {
        std::string name = alias.empty() ? "cdaudio" : alias;
        auto found = g_devices.find(name);
        // Opening the drive again under the same name succeeds, but a name already held by music
        // is a clash.
        if (found != g_devices.end())
            return found->second.kind == Kind::CD ? MciErr_None : MciErr_AliasInUse;
        g_devices[name].kind = Kind::CD;
        return MciErr_None;
    }
    if (type != "mpegvideo")
        return MciErr_UnknownType;
    // Without an alias, the file name as typed, in lower case, becomes the name later commands
    // must use.
    if (alias.empty())
        alias = Lower(w[1]);
    // This has to come before loading: the assignment at the end would overwrite a live device and
    // lose its source and buffer.
    if (g_devices.count(alias))
        return MciErr_AliasInUse;
    std::string path;
    if (uint32_t refused = ResolveMusicPath(w[1], path))
        return refused;
    Device device;
    if (uint32_t failed = LoadMusic(path, device))
        return failed;
    g_devices[alias] = device;
    return MciErr_None;
}

// A source that has never been played is in its initial state, which also reads as "stopped".
std::string Mode(const Device& device)
{
    ALint state = AL_STOPPED;
    alGetSourcei(device.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING ? "playing" : state == AL_PAUSED ? "paused" : "stopped";
}

// The pending seek frame counts only while stopped; otherwise the source's own offset is used.
// Frame 66150 at a rate of 44100 gives 1500.
int64_t PositionMs(const Device& device)
{
    ALint offset = 0;
    alGetSourcei(device.source, AL_SAMPLE_OFFSET, &offset);
    int64_t frame = Mode(device) == "stopped" && device.seekFrame >= 0 ? device.seekFrame : offset;
    return device.rate ? frame * 1000 / device.rate : 0;
}

// The frame of a position in milliseconds, or -1 when it is not on the music.
int64_t FrameAt(const Device& device, int64_t ms)
{
    // The end itself is a valid position, so "from" may equal the full length. At 44100, 1500 ms
    // is frame 66150. The division rounds down.
    if (ms < 0 || !device.rate)
        return -1;
    const int64_t frame = ms * device.rate / 1000;
    return frame <= device.frames ? frame : -1;
}

// Accepts digits only, so a sign or a blank fails. The limit of 12 digits keeps stoll in range and
// leaves room for FrameAt to multiply by the rate: 10^12 times 48000 is well below the 64-bit
// limit.
bool ParseNumber(const std::string& text, int64_t& value)
{
    if (text.empty() || text.size() > 12)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::stoll(text);
    return true;
}

// Every query on the empty drive but the ones that say it is empty fails.
uint32_t CdCommand(const std::string& verb, const std::vector<std::string>& w, char* reply, size_t size)
{
    std::string rest;
    // Joining with single blanks lets the phrases below match however the command was spaced.
    for (size_t i = 2; i < w.size(); ++i)
        rest += (rest.empty() ? "" : " ") + Lower(w[i]);
    // A closing "wait" changes nothing here and is cut: "media present wait" becomes "media
    // present".
    if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, " wait") == 0)
        rest.resize(rest.size() - 5);
    if (verb == "status") {
        if (rest == "media present" || rest == "ready")
            return Reply(reply, size, "false");
        if (rest == "mode")
            return Reply(reply, size, "not ready");
        if (rest == "time format")
            return Reply(reply, size, "tmsf");
        return MciErr_NoDisc;
    }
    if (verb == "set") {
        // The rfind with position 0 tests for a prefix, so whatever follows "time format " is
        // accepted.
        if (rest.rfind("time format ", 0) == 0 || rest == "door open" || rest == "door closed")
            return Reply(reply, size, "");
        return MciErr_BadSyntax;
    }
    if (verb == "play" || verb == "stop" || verb == "pause" || verb == "resume" || verb == "seek")
        return MciErr_NoDisc;
    return MciErr_UnknownCommand;
}

// play [from <ms>] [repeat]
uint32_t Play(Device& device, const std::vector<std::string>& rest, char* reply, size_t size)
{
    bool repeat = false;
    int64_t from = -1;
    for (size_t i = 0; i < rest.size(); ++i) {
        int64_t ms = 0;
        if (rest[i] == "repeat")
            repeat = true;
        else if (rest[i] == "from" && i + 1 < rest.size() && ParseNumber(rest[i + 1], ms)) {
            // FrameAt gives -1 for a position past the end, which is refused before the source is
            // touched.
            if ((from = FrameAt(device, ms)) < 0)
                return MciErr_BadParameter;
            ++i;
        } else
            return MciErr_BadSyntax;
    }
    // Without "from", a stopped device continues at the frame that a stop or seek left, or stays
    // at -1 when there is none. A paused one resumes where its source stands.
    if (from < 0 && Mode(device) == "stopped")
        from = device.seekFrame;
    // The pending frame is used up here, so that a later play after the music has run out starts
    // from the beginning.
    device.seekFrame = -1;
    // Set on every play, so a repeat from an earlier play does not carry over.
    alSourcei(device.source, AL_LOOPING, repeat ? 1 : 0);
    alSourcePlay(device.source);
    // A play from a stop starts at the beginning: the offset goes in after it.
    if (from >= 0)
        alSourcef(device.source, AL_SAMPLE_OFFSET, static_cast<float>(from));
    return Reply(reply, size, "");
}

// seek to start | end | <ms>: the music stops there.
uint32_t Seek(Device& device, const std::string& to, char* reply, size_t size)
{
    int64_t ms = 0;
    // Two negative values keep the errors apart: -2 is text that is no number, -1 is a number off
    // the music. "abc" is thus bad syntax, while a time past the end is a bad parameter.
    int64_t frame = to == "start" ? 0 : to == "end" ? device.frames : ParseNumber(to, ms) ? FrameAt(device, ms) : -2;
    if (frame == -2)
        return MciErr_BadSyntax;
    if (frame < 0)
        return MciErr_BadParameter;
    // The source must be stopped for the frame to count, because Play and PositionMs look at
    // seekFrame only in that state.
    alSourceStop(device.source);
    device.seekFrame = frame;
    return Reply(reply, size, "");
}

// Lowers the words after the device name and drops each "wait", since commands here finish before
// they return. Most verbs check the exact word count, so a surplus word ends in an error rather
// than being ignored.
uint32_t MpegCommand(const std::string& verb, Device& device, const std::vector<std::string>& w, char* reply,
                     size_t size)
{
    std::vector<std::string> rest;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string word = Lower(w[i]);
        if (word != "wait")
            rest.push_back(word);
    }
    // True only when the words match in number, order and text.
    auto is = [&rest](std::initializer_list<const char*> words) {
        if (rest.size() != words.size())
            return false;
        size_t i = 0;
        for (const char* word : words)
            if (rest[i++] != word)
                return false;
        return true;
    };
    if (verb == "play")
        return Play(device, rest, reply, size);
    if (verb == "pause" && rest.empty()) {
        // Pausing music that is not playing changes nothing but still succeeds.
        if (Mode(device) == "playing")
            alSourcePause(device.source);
        return Reply(reply, size, "");
    }
    if (verb == "resume" && rest.empty()) {
        // Only paused music is resumed; calling alSourcePlay on a stopped source would start it
        // from the beginning.
        if (Mode(device) == "paused")
            alSourcePlay(device.source);
        return Reply(reply, size, "");
    }
    if (verb == "stop" && rest.empty()) {
        // A stop keeps the position for the next play.
        if (Mode(device) != "stopped") {
            // The offset is read before the stop, because a stopped source reports 0. Music that
            // is already stopped skips this and keeps its pending seek.
            ALint offset = 0;
            alGetSourcei(device.source, AL_SAMPLE_OFFSET, &offset);
            device.seekFrame = offset;
            alSourceStop(device.source);
        }
        return Reply(reply, size, "");
    }
    if (verb == "seek" && rest.size() == 2 && rest[0] == "to")
        return Seek(device, rest[1], reply, size);
    if (verb == "set") {
        if (is({"time", "format", "milliseconds"}) || is({"time", "format", "ms"}) || is({"seek", "exactly", "on"}) ||
            is({"seek", "exactly", "off"}))
            return Reply(reply, size, "");
        return MciErr_BadSyntax;
    }
    if (verb == "setaudio" && rest.size() == 3 && rest[0] == "volume" && rest[1] == "to") {
        int64_t volume = 0;
        // The scale runs from 0 to 1000 and maps to a gain of 0 to 1: 250 becomes 0.25.
        if (!ParseNumber(rest[2], volume) || volume > 1000)
            return MciErr_BadParameter;
        alSourcef(device.source, AL_GAIN, static_cast<float>(volume) / 1000.0f);
        return Reply(reply, size, "");
    }
    if (verb == "status") {
        if (is({"mode"}))
            return Reply(reply, size, Mode(device));
        if (is({"length"}))
            return Reply(reply, size, std::to_string(device.rate ? device.frames * 1000 / device.rate : 0));
        if (is({"position"}))
            return Reply(reply, size, std::to_string(PositionMs(device)));
        if (is({"ready"}))
            return Reply(reply, size, "true");
        return MciErr_BadSyntax;
    }
    return MciErr_UnknownCommand;
}

} // namespace

// The reply is emptied first, so a failed command leaves no text from an earlier one. The verb is
// checked before the device name: an unknown verb alone reports an unknown command, while "play"
// alone is bad syntax.
uint32_t Mci_Interpret(const char* command, char* reply, size_t replySize)
{
    Reply(reply, replySize, "");
    if (!command)
        return MciErr_BadSyntax;
    std::vector<std::string> words;
    std::vector<bool> quoted;
    if (!Split(command, words, quoted))
        return MciErr_BadSyntax;
    if (words.empty())
        return MciErr_UnknownCommand;
    const std::string verb = Lower(words[0]);
    if (verb == "open")
        return Open(words, quoted);
    static const char* const kVerbs[] = {"close", "play", "stop", "pause", "resume", "seek", "set", "setaudio", "status"};
    if (std::find_if(std::begin(kVerbs), std::end(kVerbs), [&verb](const char* v) { return verb == v; }) ==
        std::end(kVerbs))
        return MciErr_UnknownCommand;
    if (words.size() < 2)
        return MciErr_BadSyntax;
    const std::string name = Lower(words[1]);
    // Tested before the lookup, so "all" needs no device of that name and succeeds even when
    // nothing is open.
    if (verb == "close" && name == "all" && words.size() == 2) {
        Mci_CloseAll();
        return MciErr_None;
    }
    auto found = g_devices.find(name);
    // The drive is a simple device: naming it opens it.
    if (found == g_devices.end() && name == "cdaudio" && verb != "close") {
        // Closing is left out of this shortcut, so closing an unopened drive reports that it is
        // not open.
        g_devices[name].kind = Kind::CD;
        found = g_devices.find(name);
    }
    if (found == g_devices.end())
        return MciErr_DeviceNotOpen;
    if (verb == "close") {
        if (words.size() > 2 && !(words.size() == 3 && Lower(words[2]) == "wait"))
            return MciErr_BadSyntax;
        // Release comes before the erase, because erasing the entry alone would leave its source
        // and buffer allocated.
        Release(found->second);
        g_devices.erase(found);
        return MciErr_None;
    }
    if (found->second.kind == Kind::CD)
        return CdCommand(verb, words, reply, replySize);
    return MpegCommand(verb, found->second, words, reply, replySize);
}

// A null sender, the initial state, means the built-in interpreter.
uint32_t Mci_Send(const char* command, char* reply, size_t replySize)
{
    return (g_sender ? g_sender : &Mci_Interpret)(command, reply, replySize);
}

void Mci_SetSender(MciSender sender)
{
    g_sender = sender;
}

// A code without a row still fills the text with a general message; only the false result tells
// the two cases apart.
bool Mci_ErrorText(uint32_t code, char* text, size_t size)
{
    for (const ErrorRow& row : kErrors)
        if (row.code == code) {
            Reply(text, size, row.text);
            return true;
        }
    Reply(text, size, "Unknown error.");
    return false;
}

// Every device is released before the table is cleared, since the table holds the only names of
// their sources and buffers.
void Mci_CloseAll()
{
    for (auto& entry : g_devices)
        Release(entry.second);
    g_devices.clear();
}
