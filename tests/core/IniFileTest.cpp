// The INI text reader: sections and keys in reverse order of the text, quoted and
// unquoted values, comments, dropped keys and the byte-order mark.
#include "IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "section.key=value" for every key, in list order.
std::vector<std::string> Flatten(const IniFile& ini)
{
    std::vector<std::string> lines;
    for (const IniSection* s = ini.Sections(); s; s = s->next) {
        for (const IniKey* k = s->keys; k; k = k->next)
            lines.push_back(std::string(s->name) + "." + k->name + "=" + k->value);
        if (!s->keys)
            lines.push_back(std::string(s->name) + ".");
    }
    return lines;
}

TEST(IniFile, ParsesSectionsKeysAndValuesByTheTextRules)
{
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"[a]\nx=1\ny = two ; note\n", {"a.y=two", "a.x=1"}},
        // Quotes keep a semicolon; without them the value ends before it.
        {"[a]\nq=\"p;q\" trailing\nu=p;q\n", {"a.u=p", "a.q=p;q"}},
        {"[a]\ns='single \"inner\"'\n", {"a.s=single \"inner\""}},
        // A key whose value is missing is dropped; the next line is read normally.
        {"[a]\nk=\nm=2\n", {"a.m=2"}},
        {"[a]\nk= ; only a comment\nm=2\n", {"a.m=2"}},
        // Keys before the first section are ignored; sections come out reversed.
        {"lost=1\n[first]\na=1\n[second]\nb=2\n", {"second.b=2", "first.a=1"}},
        {"\xEF\xBB\xBF[bom]\nk=v\n", {"bom.k=v"}},
        {"# comment\n; another\n[s]\r\nkey\t=\tvalue \t\r\nnext=1", {"s.next=1", "s.key=value"}},
        // Blanks and comment characters right before "=" are not part of the name.
        {"[s]\nname ;=v\n", {"s.name=v"}},
        {"[empty]\n[full]\nk=v\n", {"full.k=v", "empty."}},
        {"no sections at all\nk=v\n", {}},
        {"[s]\nno equals sign here\n", {"s."}},
        {"[unclosed\nk=v", {"unclosed\nk=v."}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IniFile ini;
        ASSERT_TRUE(ini.LoadFromString(c.text));
        EXPECT_EQ(Flatten(ini), c.expected);
    }
}

TEST(IniFile, LooksUpExactNamesAndReadsNumbers)
{
    IniFile ini;
    const std::string text = "[DEFAULT]\nDebug=1\nTrace=  -12abc\nWord=True\n[default]\nDebug=0\n";
    ASSERT_TRUE(ini.LoadFromString(text.c_str()));
    ASSERT_NE(ini.GetKey("DEFAULT", "Debug"), nullptr);
    EXPECT_STREQ(ini.GetKey("DEFAULT", "Debug")->value, "1");
    EXPECT_STREQ(ini.GetKey("default", "Debug")->value, "0");
    EXPECT_EQ(ini.GetKey("DEFAULT", "debug"), nullptr);
    EXPECT_EQ(ini.GetKey("Default", "Debug"), nullptr);
    EXPECT_EQ(ini.GetKey(nullptr, "Debug"), nullptr);
    EXPECT_EQ(ini.ReadInt("DEFAULT", "Trace", 5), -12);
    EXPECT_EQ(ini.ReadInt("DEFAULT", "Word", 5), 0);
    EXPECT_EQ(ini.ReadInt("DEFAULT", "Missing", 5), 5);
    EXPECT_STREQ(ini.ReadString("DEFAULT", "Word", "x"), "True");
    EXPECT_STREQ(ini.ReadString("Nowhere", "Word", "x"), "x");
    EXPECT_FALSE(ini.LoadFromString(nullptr));
}

TEST(IniFile, TextWithZeroBytesIsReadToItsLength)
{
    const char text[] = "[s]\na=1\0\nb=2\n";
    IniFile ini;
    ASSERT_TRUE(ini.LoadFromString(text, sizeof text - 1));
    EXPECT_STREQ(ini.ReadString("s", "a", nullptr), "1");
    ASSERT_NE(ini.GetKey("s", "b"), nullptr);
}

} // namespace
