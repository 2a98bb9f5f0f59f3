// Confining library names to the game's folder.
#include "DllLibraryPath.h"

#include "GameFiles.h"
#include "MemoryManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

// Turns a library name given by the game into a real path inside its folder, or into a refusal
// with a code and a reason. The text of the name is checked first; then the file is searched for,
// and its path with links resolved is compared with the folder's own. Refuse fills the error
// fields and returns false, so each check can end in one return.
bool Refuse(DllLibraryLocation* out, int error, std::string reason)
{
    out->path.clear();
    out->error = error;
    out->reason = std::move(reason);
    return false;
}

// realpath allocates the result, which free must release. Empty text means the path could not be
// resolved.
std::string RealPath(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string text(real);
    std::free(real);
    return text;
}

bool Absolute(const std::string& name)
{
    return name[0] == '/' || (name.size() >= 2 && name[1] == ':');
}

// Only a whole component counts: "x/../y" is refused, "a..b/y" is not.
bool HasParentStep(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (std::string_view(name).substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool DllLibrary_Locate(const char* folder, const char* name, DllLibraryLocation* out)
{
    if (!name || !*name)
        return Refuse(out, ENOENT, "no library name");
    std::string relative(name);
    // Backslashes become slashes first, so the checks below also recognise parent steps and roots
    // written with them.
    for (char& c : relative)
        c = c == '\\' ? '/' : c;
    if (Absolute(relative))
        return Refuse(out, EACCES, std::string(name) + ": libraries are named relative to the game's folder");
    if (HasParentStep(relative))
        return Refuse(out, EACCES, std::string(name) + ": a \"..\" step leaves the game's folder");
    const std::string root = RealPath(folder && *folder ? folder : ".");
    if (root.empty())
        return Refuse(out, errno, std::string("the game's folder cannot be resolved: ") + (folder ? folder : ""));
    char* found = GamePath_FindFile((root + "/" + relative).c_str());
    if (!found)
        return Refuse(out, ENOENT, std::string(name) + ": no such file in the game's folder");
    const std::string real = RealPath(found);
    MEM_FREE(found);
    // The closing slash keeps siblings out: with the root /g/a, the file /g/ab/x does not begin
    // with /g/a/.
    const std::string inside = root == "/" ? root : root + "/";
    if (real.size() <= inside.size() || real.compare(0, inside.size(), inside) != 0)
        return Refuse(out, EACCES, std::string(name) + ": the file lies outside the game's folder");
    out->path = real;
    out->error = 0;
    out->reason.clear();
    return true;
}
