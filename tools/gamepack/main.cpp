// gamepack: packs a game folder (a "game.json" manifest and its files) into a game
// data file, and dumps any data file back to readable text.
#include "PackDump.h"
#include "PackManifest.h"
#include "PackWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns a command line into one of two jobs: packing a game folder into a data file, or printing a
// data file as text. The entry point strips the program name and command, and the chosen job's
// return value becomes the exit status: 0 for success, 1 when the work fails, 2 when the command
// line is wrong. Building reads the manifest, packs everything in memory and touches the disk only
// after packing has succeeded. Messages go to stderr, so stdout carries just the dump or the
// requested help.
const char* const kUsage =
    "usage: gamepack build DIR -o FILE   pack the game described by DIR/game.json into FILE\n"
    "       gamepack dump FILE           print every chunk and record of a data file\n"
    "       gamepack --help              print this\n"
    "The folder's layout: tools/gamepack/README.md; a small game to start from: tools/gamepack/example/\n";

// Returns the exit status, so a caller can report and leave in one return statement.
int Usage(const std::string& problem)
{
    std::cerr << "gamepack: " << problem << "\n" << kUsage;
    return 2;
}

int Fail(const std::string& problem)
{
    std::cerr << "gamepack: " << problem << "\n";
    return 1;
}

// Written beside the target and renamed over it, so a failed build leaves no half file.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& problem)
{
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            problem = path + ": cannot write it: " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = path + ": cannot write it: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int Build(const std::vector<std::string>& args)
{
    std::string folder;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
        // A repeated -o replaces the earlier name; a trailing one has no value to take and falls
        // to the next branch.
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (args[i] == "-o")
            return Usage("-o needs a file name");
        else if (folder.empty())
            folder = args[i];
        else
            return Usage("unexpected argument \"" + args[i] + "\"");
    }
    if (folder.empty() || output.empty())
        return Usage("build needs a folder and -o FILE");
    try {
        const GameDescription game = Manifest_Read(folder);
        std::vector<uint8_t> file;
        std::vector<PackSideFile> sideFiles;
        // PackError carries only a field name, so it is caught here, where the manifest's path can
        // be put in front.
        try {
            file = Pack_Build(game, &sideFiles);
        } catch (const PackError& error) {
            return Fail(folder + "/" + kManifestName + ": " + error.Field() + ": " + error.what());
        }
        std::string problem;
        const size_t slash = output.find_last_of('/');
        // Keeps the slash: "out/game.dat" gives "out/", while a bare "game.dat" gives "" and the
        // side files land in the current directory.
        const std::string beside = slash == std::string::npos ? "" : output.substr(0, slash + 1);
        // Side files go first, so if one fails the data file at the target is not replaced.
        for (const PackSideFile& side : sideFiles)
            if (!WriteFile(beside + side.name, side.bytes, problem))
                return Fail(problem);
        return WriteFile(output, file, problem) ? 0 : Fail(problem);
    } catch (const ManifestError& error) {
        return Fail(error.what());
    }
}

int Dump(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage("dump needs exactly one file");
    std::ifstream in(args[0], std::ios::binary);
    if (!in)
        return Fail(args[0] + ": cannot read it: " + std::strerror(errno));
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!Pack_Dump(file, std::cout))
        return Fail(args[0] + ": the file is damaged (see the dump above)");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("no command given");
    const std::string command = argv[1];
    // The argc check above keeps this range valid; with a command alone it is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "build")
        return Build(args);
    if (command == "dump")
        return Dump(args);
    return Usage("unknown command \"" + command + "\"");
}
