// The atlas text: a page is a name line after a blank line (or at the top), then
// its "key: value" lines; each region is a name line followed by its own
// "key: value" lines. Unknown keys are skipped; a bad value fails the atlas.
#include "SkelAtlas.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Shared by all atlases of the process. A null hook is skipped.
SkelCreatePageHook g_createPage = nullptr;
SkelDisposePageHook g_disposePage = nullptr;

// Returns a view into the same text, without copying. A carriage return is dropped at the end, so
// files with CRLF line ends read the same.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view s, int32_t* out)
{
    s = Trim(s);
    // Leaves room for the terminator that strtol needs, as a view has none. The longest 32-bit
    // value takes 11 characters.
    if (s.empty() || s.size() > 15)
        return false;
    char buffer[16];
    memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = '\0';
    char* end = nullptr;
    errno = 0;
    const long value = strtol(buffer, &end, 10);
    // Trailing characters fail, so "12px" is not read as 12. The range test matters where long is
    // wider than 32 bits.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// "a, b" into two integers.
bool ParsePair(std::string_view s, int32_t* a, int32_t* b)
{
    const size_t comma = s.find(',');
    // A third number fails too, since the second part would then still hold a comma.
    return comma != std::string_view::npos && ParseInt(s.substr(0, comma), a) && ParseInt(s.substr(comma + 1), b);
}

// Exact, case-sensitive match giving the position in the list, or -1.
template <size_t N>
int32_t IndexOf(std::string_view s, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; i++)
        if (s == names[i])
            return static_cast<int32_t>(i);
    return -1;
}

// The position in these two tables is the number stored in the page, so reordering them changes
// what its readers get.
const char* const kFormats[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
const char* const kFilters[] = {"Nearest",
                                "Linear",
                                "MipMap",
                                "MipMapNearestNearest",
                                "MipMapLinearNearest",
                                "MipMapNearestLinear",
                                "MipMapLinearLinear"};

// Reads the text line by line, remembering what is open. A page takes fields until its first
// region name; from then on fields go to the latest region, until a blank line makes the next text
// line a page name. At most one of page header and region is open at a time.
class AtlasReader {
public:
    AtlasReader(SkelAtlas* atlas, const char* directory) : m_atlas(atlas), m_directory(directory ? directory : "") {}

    bool Read(std::string_view text);
    const std::string& Error() const { return m_error; }

private:
    bool Line(std::string_view line);
    bool PageField(std::string_view key, std::string_view value);
    bool RegionField(std::string_view key, std::string_view value);
    void OpenPage(std::string_view name);
    void ClosePage();
    void CloseRegion();
    bool Fail(const std::string& message, std::string_view detail)
    {
        m_error = message + ": " + std::string(detail);
        return false;
    }

    SkelAtlas* m_atlas;
    std::string m_directory;
    std::string m_error;
    SkelAtlasPage* m_page = nullptr;
    bool m_pageOpen = false; // its create hook not yet called
    SkelAtlasRegion* m_region = nullptr;
    bool m_hasOrig = false;
    bool m_expectPage = true;
};

bool AtlasReader::Read(std::string_view text)
{
    while (!text.empty()) {
        // A last line without a newline is read as well: the end is then npos and the rest of the
        // text is taken whole.
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!Line(line)) {
            // A page whose texture was never made gets no dispose call either.
            if (m_pageOpen)
                m_atlas->pages.pop_back();
            return false;
        }
    }
    // The text may end without a blank line, so whatever is still open is finished here.
    CloseRegion();
    ClosePage();
    return true;
}

bool AtlasReader::Line(std::string_view raw)
{
    const std::string_view line = Trim(raw);
    if (line.empty()) {
        CloseRegion();
        ClosePage();
        m_expectPage = true;
        return true;
    }
    // Page names are passed on as C strings and would be cut short at a NUL.
    if (memchr(line.data(), '\0', line.size()))
        return Fail("Invalid character in atlas line", "NUL");
    // Tested before the colon search, so a page name may contain a colon.
    if (m_expectPage) {
        m_expectPage = false;
        OpenPage(line);
        return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        // The first region name ends the page header. The page pointer stays set afterwards, so
        // this and the following regions attach to it.
        CloseRegion();
        ClosePage();
        if (!m_page)
            return Fail("Region before any page", line);
        m_region = SkelAtlasRegion_Create(m_atlas);
        m_region->name = std::string(line);
        m_region->page = m_page;
        m_hasOrig = false;
        return true;
    }
    const std::string_view key = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    return m_region ? RegionField(key, value) : PageField(key, value);
}

bool AtlasReader::PageField(std::string_view key, std::string_view value)
{
    if (key == "size") {
        int32_t w = 0, h = 0;
        if (!ParsePair(value, &w, &h) || w < 0 || h < 0)
            return Fail("Invalid page size", value);
        m_page->width = w;
        m_page->height = h;
    } else if (key == "format") {
        m_page->format = IndexOf(value, kFormats);
        if (m_page->format < 0)
            return Fail("Unknown page format", value);
    } else if (key == "filter") {
        const size_t comma = value.find(',');
        if (comma == std::string_view::npos)
            return Fail("Invalid page filter", value);
        m_page->minFilter = IndexOf(Trim(value.substr(0, comma)), kFilters);
        m_page->magFilter = IndexOf(Trim(value.substr(comma + 1)), kFilters);
        if (m_page->minFilter < 0 || m_page->magFilter < 0)
            return Fail("Unknown page filter", value);
    } else if (key == "repeat") {
        const int32_t repeat = IndexOf(value, {"none", "x", "y", "xy"});
        if (repeat < 0)
            return Fail("Unknown page repeat", value);
        // The list order makes the index a bit mask: x is 1, y is 2 and xy is 3, which sets both.
        m_page->repeatX = repeat & 1;
        m_page->repeatY = repeat & 2;
    }
    return true;
}

bool AtlasReader::RegionField(std::string_view key, std::string_view value)
{
    SkelAtlasRegion& r = *m_region;
    if (key == "rotate") {
        const int32_t rotate = IndexOf(value, {"false", "true"});
        if (rotate < 0)
            return Fail("Invalid region rotate", value);
        r.rotate = rotate == 1;
    } else if (key == "xy") {
        if (!ParsePair(value, &r.x, &r.y) || r.x < 0 || r.y < 0)
            return Fail("Invalid region xy", value);
    } else if (key == "size") {
        if (!ParsePair(value, &r.width, &r.height) || r.width < 0 || r.height < 0)
            return Fail("Invalid region size", value);
    } else if (key == "orig") {
        if (!ParsePair(value, &r.originalWidth, &r.originalHeight) || r.originalWidth < 0 || r.originalHeight < 0)
            return Fail("Invalid region orig", value);
        m_hasOrig = true;
    } else if (key == "offset") {
        // Unlike position and sizes, offsets may be negative.
        if (!ParsePair(value, &r.offsetX, &r.offsetY))
            return Fail("Invalid region offset", value);
    } else if (key == "index") {
        if (!ParseInt(value, &r.index))
            return Fail("Invalid region index", value);
    }
    return true;
}

void AtlasReader::OpenPage(std::string_view name)
{
    m_page = SkelAtlasPage_Create(m_atlas, std::string(name).c_str());
    m_pageOpen = true;
}

// The page's texture hook runs once its header is read, before any region needs
// the page size for texture coordinates.
void AtlasReader::ClosePage()
{
    // Called at each region name and blank line, yet the hook runs once per page.
    if (!m_pageOpen)
        return;
    m_pageOpen = false;
    if (g_createPage) {
        std::string path = m_directory;
        // "ui" and "a.png" give "ui/a.png"; without a directory the name stands alone.
        if (!path.empty() && path.back() != '/' && path.back() != '\\')
            path += '/';
        path += m_page->name;
        g_createPage(m_page, path.c_str());
    }
}

void AtlasReader::CloseRegion()
{
    if (!m_region)
        return;
    SkelAtlasRegion& r = *m_region;
    m_region = nullptr;
    // Without an "orig" line the region counts as untrimmed, its original size being its packed
    // size.
    if (!m_hasOrig) {
        r.originalWidth = r.width;
        r.originalHeight = r.height;
    }
    const SkelAtlasPage& page = *r.page;
    // On the page a rotated region's width runs down and its height across.
    const double across = r.rotate ? r.height : r.width;
    const double down = r.rotate ? r.width : r.height;
    // On a 256 by 128 page, a rotated region at 64, 32 with width 32 and height 16 spans 16 across
    // and 32 down: u 0.25 to 0.3125, v 0.25 to 0.5. A zero page size leaves the coordinates alone
    // instead of dividing by it.
    if (page.width > 0) {
        r.u = static_cast<float>(r.x / static_cast<double>(page.width));
        r.u2 = static_cast<float>((r.x + across) / page.width);
    }
    if (page.height > 0) {
        r.v = static_cast<float>(r.y / static_cast<double>(page.height));
        r.v2 = static_cast<float>((r.y + down) / page.height);
    }
}

} // namespace

void SkelAtlas_SetPageHooks(SkelCreatePageHook create, SkelDisposePageHook dispose)
{
    // Set these before creating an atlas, since pages are announced while the text is read.
    // Disposal uses the hook set at that time.
    g_createPage = create;
    g_disposePage = dispose;
}

SkelAtlas* SkelAtlas_Create(const char* text, size_t length, const char* directory, void* rendererObject,
                            std::string* error)
{
    auto* atlas = new SkelAtlas;
    atlas->rendererObject = rendererObject;
    AtlasReader reader(atlas, directory);
    // Null text reads as empty and gives an atlas without pages, not an error.
    if (reader.Read(std::string_view(text ? text : "", text ? length : 0)))
        return atlas;
    if (error)
        *error = reader.Error();
    // Pages finished before the failure have been through the create hook, so they go through the
    // dispose hook here.
    SkelAtlas_Dispose(atlas);
    return nullptr;
}

void SkelAtlas_Dispose(SkelAtlas* atlas)
{
    if (!atlas)
        return;
    // Runs before the delete, while the pages are still intact.
    if (g_disposePage)
        for (auto& page : atlas->pages)
            g_disposePage(page.get());
    delete atlas;
}

SkelAtlasRegion* SkelAtlas_FindRegion(const SkelAtlas* atlas, const char* name)
{
    // The first region wins when names repeat. The name must not be null, and the result belongs
    // to the atlas.
    for (auto& region : atlas->regions)
        if (region->name == name)
            return region.get();
    return nullptr;
}

SkelAtlasPage* SkelAtlasPage_Create(SkelAtlas* atlas, const char* name)
{
    // Each page is allocated on its own, so pointers held by regions and by the reader stay valid
    // as the list grows.
    atlas->pages.push_back(std::make_unique<SkelAtlasPage>());
    atlas->pages.back()->name = name ? name : "";
    return atlas->pages.back().get();
}

SkelAtlasRegion* SkelAtlasRegion_Create(SkelAtlas* atlas)
{
    atlas->regions.push_back(std::make_unique<SkelAtlasRegion>());
    return atlas->regions.back().get();
}
