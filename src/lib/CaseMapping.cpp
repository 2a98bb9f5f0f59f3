/*
 * Changes the case of UTF-8 text one code point at a time under a locale object of its own. Both
 * public calls go through Map, which decodes, maps and encodes each character. The locale is made
 * at the first call and kept in g_locale until CaseMapping_Free drops it.
 */
#include "CaseMapping.h"

#include "MemoryManager.h"
#include "UTF8.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

namespace {

locale_t g_locale = static_cast<locale_t>(nullptr);

bool IsUtf8(locale_t locale)
{
    const char* codeset = nl_langinfo_l(CODESET, locale);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The user's default character rules when they are UTF-8, else C.UTF-8 (a plain
// "C" user locale would map no letter beyond ASCII).
locale_t CaseLocale()
{
    if (g_locale)
        return g_locale;
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user && IsUtf8(user)) {
        g_locale = user;
        return g_locale;
    }
    if (user)
        freelocale(user);
    // Where C.UTF-8 is not installed, "C" is the last resort; it still maps the ASCII letters.
    g_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!g_locale)
        g_locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return g_locale;
}

uint32_t MapChar(uint32_t c, bool upper, locale_t locale)
{
    if (c > 0xFFFF || !locale)
        return c;
    const auto w = static_cast<wint_t>(c);
    if (upper)
        return iswlower_l(w, locale) ? static_cast<uint32_t>(towupper_l(w, locale)) : c;
    return iswupper_l(w, locale) ? static_cast<uint32_t>(towlower_l(w, locale)) : c;
}

char* Map(const char* text, bool upper)
{
    locale_t locale = CaseLocale();
    if (!text)
        text = "";
    size_t size = 0;
    for (const char* p = text; *p;)
        size += static_cast<size_t>(UTF8_EncodedSize(MapChar(UTF8_DecodeChar(p), upper, locale)));
    auto* out = static_cast<char*>(MEM_ALLOC(size + 1));
    char* w = out;
    for (const char* p = text; *p;)
        UTF8_EncodeChar(w, MapChar(UTF8_DecodeChar(p), upper, locale));
    *w = 0;
    return out;
}

} // namespace

char* CaseMapping_Upper(const char* text)
{
    return Map(text, true);
}

char* CaseMapping_Lower(const char* text)
{
    return Map(text, false);
}

void CaseMapping_Free()
{
    if (g_locale)
        freelocale(g_locale);
    g_locale = static_cast<locale_t>(nullptr);
}
