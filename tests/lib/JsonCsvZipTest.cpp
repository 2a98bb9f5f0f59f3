// JSON, CSV and zip through the file group's built-ins, checked against Python's
// json, csv and zipfile.
#include "FileAreaTestSupport.h"

#include "BufferTable.h"
#include "Console.h"
#include "DataStructures.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "HttpSupport.h"
#include "JsonConvert.h"
#include "MemoryManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace libtest;

namespace {

// Calls the JSON, CSV, zip, HTTP and buffer built-ins by name and checks the outcome from outside,
// either by letting Python read or write the same file or by comparing exact bytes. A call answers
// a short description such as "real 3", which Handle turns into a number and Text into the bare
// string, so one call's handle can feed the next. Written files land under m_save, while m_game
// plays the read-only bundle. The fixture registers the file and data structure groups; a test
// that uses buffers registers that group itself and shuts the buffers down at its end.
class JsonCsvZipTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up before the two groups are registered, and TearDown mirrors
        // this: the structures are freed while the base is still up.
        FileAreaTest::SetUp();
        RegisterFileBuiltins();
        RegisterDsBuiltins();
    }
    void TearDown() override
    {
        FreeAllDataStructures();
        FileAreaTest::TearDown();
    }
    // Skips the five characters of "real ", so "real 12" gives 12 and "real -1" gives -1. An
    // "error ..." or "undefined" description has no number there and reads as 0, which can also be
    // a valid handle; tests that care assert on the handle or on what is found through it.
    int Handle(const std::string& described) { return std::atoi(described.c_str() + 5); }
    // The text of a string result.
    std::string Text(const std::string& described)
    {
        // A description of another kind fails here but does not stop the test; the cut below still
        // runs on it.
        EXPECT_EQ(described.rfind("string \"", 0), 0u) << described;
        // The prefix takes 8 characters and the closing quote 1, so "string \"ab\"" of 11
        // characters yields the 2 from position 8. Exactly 9 characters is the empty string.
        // Describe does not escape inner quotes, so removing the outer pair gives back the text as
        // it was.
        return described.size() > 9 ? described.substr(8, described.size() - 9) : "";
    }
};

TEST_F(JsonCsvZipTest, EncodedTextReadByPythonJson)
{
    const int root = Handle(Call("ds_map_create"));
    // One value holds what JSON has to escape (quote, backslash, a control character, tab, line
    // feed) together with a two-byte UTF-8 letter.
    Call("ds_map_add", {root, "text", "q\" b\\ c\x01\t\n é"});
    // 5000000000 does not fit 32 bits, so a writer that narrowed it would give another number.
    Call("ds_map_add", {root, "int64", Int64(5000000000)});
    Call("ds_map_add", {root, "int32", Int32(-7)});
    Call("ds_map_add", {root, "half", -0.5});
    Call("ds_map_add", {root, "huge", 1e300});
    Call("ds_map_add", {root, "yes", Bool(true)});
    // JSON member names are strings, so the number key 12 is expected back as '12'.
    Call("ds_map_add", {root, 12, "number key"});
    const int list = Handle(Call("ds_list_create"));
    const int inner = Handle(Call("ds_map_create"));
    Call("ds_map_add", {inner, "k", "v"});
    Call("ds_list_add", {list, 1, "two", inner});
    // The third item was added as a bare handle number. The mark on index 2 is what makes the
    // encoder write the nested object {'k': 'v'} in place of that number.
    Call("ds_list_mark_as_map", {list, 2});
    Call("ds_map_add_list", {root, "list", list});
    // The same list handle goes in a second time without being marked as a list, and is expected
    // to come out as its plain number.
    Call("ds_map_add", {root, "unmarked", list});
    const int gone = Handle(Call("ds_map_create"));
    Call("ds_map_add_map", {root, "dead", gone});
    // The nested map is destroyed while the root still refers to it. Encoding must cope with the
    // stale handle and writes null for it.
    Call("ds_map_destroy", {gone});
    Call("ds_map_add", {root, "undef", Undefined()});

    WriteFile(m_root + "/encoded.json", Text(Call("json_encode", {root})));
    // Python prints True on a match and otherwise the decoded object, so a failure shows what was
    // really written. Python holds 1 and 1.0 equal, so the comparison does not depend on how whole
    // reals are spelled.
    EXPECT_EQ(Python("import json\nd = json.load(open('" + m_root + "/encoded.json', encoding='utf-8'))\n"
                 "print(d == {'text': 'q\" b\\\\ c\\x01\\t\\n \\u00e9', 'int64': 5000000000, 'int32': -7, "
                 "'half': -0.5, 'huge': 1e300, 'yes': True, '12': 'number key', "
                 "'list': [1, 'two', {'k': 'v'}], 'unmarked': " + std::to_string(list) +
                 ", 'dead': None, 'undef': None} or d)"),
              "True");
    // A handle with no map behind it encodes to the empty text, not to an empty object.
    EXPECT_EQ(Call("json_encode", {999}), "string \"\"");
}

TEST_F(JsonCsvZipTest, PythonTextDecodesToEqualStructures)
{
    const std::string path = m_root + "/python.json";
    Python("import json\njson.dump({'a': [1, 2.5, {'b': None, 'c': 'd'}, [True, False]], 'big': 9007199254740993, "
       "'neg': -12, 'u': '\\u00e9\\u4e2d', 'q': 'a\"b', 'empty': {}, 'nothing': None}, open('" + path +
       "', 'w'), ensure_ascii=False)");
    const int map = Handle(Call("json_decode", {ReadFile(path)}));
    ASSERT_GE(map, 0);
    EXPECT_EQ(Call("ds_map_exists", {map, "nothing"}), "real 0");
    // The large number comes back as an int64 while the small -12 below is an ordinary real, so
    // the kind depends on the value.
    EXPECT_EQ(Call("ds_map_find_value", {map, "big"}), "int64 9007199254740993");
    EXPECT_EQ(Call("ds_map_find_value", {map, "neg"}), "real -12");
    WriteFile(m_root + "/again.json", Text(Call("json_encode", {map})));
    // Null members were left out: everything else comes back equal.
    EXPECT_EQ(Python("import json\na = json.load(open('" + path + "', encoding='utf-8'))\ndel a['nothing']\n"
                 "del a['a'][2]['b']\nb = json.load(open('" + m_root + "/again.json', encoding='utf-8'))\n"
                 "print(a == b or (a, b))"),
              "True");
}

TEST_F(JsonCsvZipTest, DecodeWrappings)
{
    // A map is always what comes back, so a top-level array is stored under the key "default". The
    // blanks around it are accepted.
    const int array = Handle(Call("json_decode", {" [1,2] "}));
    WriteFile(m_root + "/1.json", Text(Call("json_encode", {array})));
    const int hello = Handle(Call("json_decode", {"hello"}));
    EXPECT_EQ(Call("ds_map_find_value", {hello, "default"}), "string \"hello\"");
    // A number argument is turned into text first, with two decimals, and that text is then
    // wrapped as a string rather than parsed as the number 3.
    const int three = Handle(Call("json_decode", {3}));
    EXPECT_EQ(Call("ds_map_find_value", {three, "default"}), "string \"3.00\"");
    // The three leading bytes are the UTF-8 byte order mark. They must be skipped, or the text
    // would not start with a brace and would be wrapped whole under "default".
    const int bom = Handle(Call("json_decode", {"\xEF\xBB\xBF{\"a\": 1, \"n\": null}"}));
    EXPECT_EQ(Call("ds_map_find_value", {bom, "a"}), "real 1");
    EXPECT_EQ(Call("ds_map_exists", {bom, "n"}), "real 0");
    // Quotes in a text that is no object stay in the value, whole.
    const int quoted = Handle(Call("json_decode", {"say \"}, \"x\": \"1"}));
    EXPECT_EQ(Call("ds_map_find_value", {quoted, "default"}), "string \"say \"}, \"x\": \"1\"");
    // Pasted unescaped between the quotes of a "default" member, this text would close the string
    // early and start a second member named x.
    EXPECT_EQ(Call("ds_map_exists", {quoted, "x"}), "real 0");
    // Broken objects and arrays fall back to the text too; trailing text is not ignored.
    const int broken = Handle(Call("json_decode", {"{\"a\": 1} {\"b\": 2}"}));
    EXPECT_EQ(Call("ds_map_find_value", {broken, "default"}), "string \"{\"a\": 1} {\"b\": 2}\"");
    // Python prints 1.0 and not 1, so this also pins that the encoder writes whole reals with a
    // decimal point.
    EXPECT_EQ(Python("import json\nprint(json.load(open('" + m_root + "/1.json')))"), "{'default': [1.0, 2.0]}");

    // The engine's own entry points.
    char* text = nullptr;
    // The encoder stores an allocated text in the pointer it is given, and the caller releases it
    // with MEM_FREE.
    EncodeDsMapAsJSON(hello, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "{ \"default\": \"hello\" }");
    MEM_FREE(text);
    // Given an existing map, the decoder adds the members to it and answers -1; the next line
    // shows that z did arrive. Given -1 it makes a new map and answers its handle, or -1 when the
    // text is not JSON. The return value alone therefore does not tell failure from success for an
    // existing map.
    EXPECT_EQ(DecodeJSONToDsMap("{\"z\": 2}", hello), -1);
    EXPECT_EQ(Call("ds_map_find_value", {hello, "z"}), "real 2");
    EXPECT_EQ(DecodeJSONToDsMap("not json", -1), -1);
    EXPECT_GE(DecodeJSONToDsMap("{}", -1), 0);
}

TEST_F(JsonCsvZipTest, UnzipStaysInsideItsDestination)
{
    // Five entries: one that climbs with "..", one with an absolute path, one that climbs with
    // backslashes, one ordinary file in a folder, and one with no bytes.
    Python("import zipfile\nz = zipfile.ZipFile('" + m_save + "arch.zip', 'w')\n"
       "z.writestr('../evil.txt', 'e')\nz.writestr('/abs.txt', 'a')\n"
       "z.writestr('a\\\\..\\\\..\\\\evil2.txt', 'e2')\nz.writestr('ok/a.txt', 'fine')\n"
       "z.writestr('empty.txt', '')\nz.close()");
    // The answer is the number of entries in the archive, including those that were not written
    // out, so 5 does not mean five files.
    EXPECT_EQ(Call("zip_unzip", {"arch.zip", "out"}), "real 5");
    EXPECT_EQ(ReadFile(m_save + "out/ok/a.txt"), "fine");
    // The places checked are where the climbing name would land when followed from out, where it
    // would land with its dots dropped, and one level further up.
    EXPECT_FALSE(Exists(m_save + "evil.txt"));
    EXPECT_FALSE(Exists(m_save + "out/evil.txt"));
    EXPECT_FALSE(Exists(m_root + "/evil.txt"));
    EXPECT_FALSE(Exists(m_save + "out/abs.txt"));
    // The machine may have a file of this name of its own, so the test fails only if the content
    // is the entry's single letter.
    EXPECT_FALSE(Exists("/abs.txt") && ReadFile("/abs.txt") == "a");
    // An entry without bytes is counted above but leaves no file.
    EXPECT_FALSE(Exists(m_save + "out/empty.txt"));
    const std::string log = ReadFile(m_log);
    EXPECT_NE(log.find("UNZIP: entry \"../evil.txt\" not written: a \"..\" component"), std::string::npos) << log;
    EXPECT_NE(log.find("UNZIP: entry \"a\\..\\..\\evil2.txt\" not written: a backslash"), std::string::npos);
    EXPECT_EQ(Call("zip_unzip", {"missing.zip", "out"}), "real 0");
    // The log is read afresh, because the copy taken above predates the call on the missing
    // archive.
    EXPECT_NE(ReadFile(m_log).find("Unable to open "), std::string::npos);
}

// Entries are opened by index: names that differ only in letter case are two
// files, each with its own bytes (a case-folded open wrote the first one twice).
TEST_F(JsonCsvZipTest, UnzipKeepsEntriesThatDifferOnlyInCase)
{
    Python("import zipfile\nz = zipfile.ZipFile('" + m_save + "case.zip', 'w')\n"
       "z.writestr('A.txt', 'upper')\nz.writestr('a.txt', 'lower')\nz.writestr('d/B.bin', b'\\x00\\x01')\nz.close()");
    EXPECT_EQ(Call("zip_unzip", {"case.zip", "c"}), "real 3");
    EXPECT_EQ(ReadFile(m_save + "c/A.txt"), "upper");
    EXPECT_EQ(ReadFile(m_save + "c/a.txt"), "lower");
    // The length is given explicitly: the content starts with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(ReadFile(m_save + "c/d/B.bin"), std::string("\0\1", 2));
}

TEST_F(JsonCsvZipTest, CsvCellsAsPythonWroteThem)
{
    // newline='' stops Python from translating the line ends the csv writer makes itself; the raw
    // bytes checked below show them as CR LF.
    Python("import csv\nw = csv.writer(open('" + m_save + "t.csv', 'w', newline=''))\n"
       "w.writerow(['a,b', 'say \"hi\"', '', 'x'])\nw.writerow(['1', '2', '3', '4'])");
    EXPECT_EQ(ReadFile(m_save + "t.csv"), "\"a,b\",\"say \"\"hi\"\"\",,x\r\n1,2,3,4\r\n");
    const int grid = Handle(Call("load_csv", {"t.csv"}));
    ASSERT_GE(grid, 0);
    EXPECT_EQ(Call("ds_grid_width", {grid}), "real 4");
    EXPECT_EQ(Call("ds_grid_height", {grid}), "real 2");
    const char* cells[2][4] = {{"a,b", "say \"hi\"", "", "x"}, {"1", "2", "3", "4"}};
    // The expected table is indexed row first, the built-in takes the column first. Cells of
    // digits stay strings; nothing is converted to a number.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Call("ds_grid_get", {grid, x, y}), std::string("string \"") + cells[y][x] + "\"");
    // Line feeds end lines too; the bundle is read when the save area lacks the file.
    WriteFile(m_game + "lf.csv", "x,y\n\n1,2");
    const int lf = Handle(Call("load_csv", {"lf.csv"}));
    // The blank line counts towards the height but does not use up a row when cells are filled:
    // "1,2" lands in row 1, so cell (1, 1) holds "2" although the height is 3.
    EXPECT_EQ(Call("ds_grid_height", {lf}), "real 3");
    EXPECT_EQ(Call("ds_grid_get", {lf, 1, 1}), "string \"2\"");
    EXPECT_EQ(Call("load_csv", {"none.csv"}), "real -1");
    // An argument that is no string gives the same -1 as a missing file, and here a report tells
    // the cause.
    EXPECT_EQ(Call("load_csv", {5}), "real -1");
    EXPECT_NE(LastReport().find("load_csv - parameter should be a filename"), std::string::npos);
}

} // namespace

namespace {

TEST_F(JsonCsvZipTest, HttpHeaderTextAndResponseHeaders)
{
    const int headers = Handle(Call("ds_map_create"));
    struct Case {
        Arg key;
        Arg value;
        bool written;
    };
    // The first and last entries are fit to be sent. The others have a line break in the key or
    // the value, a colon in the key, or no key at all, and would break the line structure of the
    // header text.
    const Case cases[] = {
        {"Accept", "text/plain", true},
        {"Bad\r\nKey", "v", false},
        {"Evil", "a\r\nInjected: 1", false},
        {"With:Colon", "v", false},
        {"", "empty key", false},
        {"Content-Length", 10, true},
    };
    for (const Case& c : cases)
        Call("ds_map_add", {headers, c.key, c.value});
    // The map's Content-Length is 10. A body of 20 is cut to 10, a body of 5 lowers the header to
    // 5, and -1 gives no length of its own, so the header's 10 stands.
    const struct {
        int64_t length;
        int64_t after;
    } lengths[] = {{20, 10}, {5, 5}, {-1, 10}};
    for (const auto& l : lengths) {
        // BuildHttpHeaderText writes the settled length back through the pointer, so it works on a
        // copy of the table's value.
        int64_t length = l.length;
        char* text = BuildHttpHeaderText(headers, &length);
        const std::string built = text;
        MEM_FREE(text);
        EXPECT_EQ(length, l.after);
        // The header line must carry the settled length, not the map's number: for the body of 5
        // it reads "Content-Length: 5".
        EXPECT_NE(built.find("Content-Length: " + std::to_string(l.after) + "\r\n"), std::string::npos) << built;
        EXPECT_NE(built.find("Accept: text/plain\r\n"), std::string::npos);
        EXPECT_EQ(built.find("Injected"), std::string::npos);
        EXPECT_EQ(built.find("Colon"), std::string::npos);
        EXPECT_EQ(built.find("empty key"), std::string::npos);
        EXPECT_EQ(built.find("Bad"), std::string::npos);
    }
    // Without a map the result is still an allocated text, an empty one, and has to be freed. A
    // null length pointer is accepted.
    char* none = BuildHttpHeaderText(999, nullptr);
    EXPECT_STREQ(none, "");
    MEM_FREE(none);

    const int response = Handle(Call("ds_map_create"));
    // The status line has no colon and adds no member. The first Set-Cookie wins over the later
    // one, the empty line does not end the parse, a bare line feed ends a line too, and "X: a: b"
    // splits at its first colon only.
    HTTP_ParseResponseHeaders(response, "HTTP/1.1 200 OK\r\nSet-Cookie: first\r\n\r\nSet-Cookie: second\nX: a: b\r\n");
    EXPECT_EQ(Call("ds_map_size", {response}), "real 2");
    EXPECT_EQ(Call("ds_map_find_value", {response, "Set-Cookie"}), "string \"first\"");
    EXPECT_EQ(Call("ds_map_find_value", {response, "X"}), "string \"a: b\"");

    char* error = nullptr;
    FormatInternetError(6, "http_get", &error);
    // With no errorMessage hook installed, the text falls back to the error number and the name of
    // the calling function.
    EXPECT_STREQ(error, "Error -1 while formatting message for 6 in http_get\n");
    HttpHooks.errorMessage = [](int32_t) { return "Couldn't resolve host name"; };
    FormatInternetError(6, "http_get", &error);
    EXPECT_STREQ(error, "http_get: Couldn't resolve host name\n");
    // The hook table is global, so it is put back to its defaults to keep the lambda out of later
    // tests.
    HttpHooks = HttpHookTable{};
    MEM_FREE(error);
}

TEST_F(JsonCsvZipTest, DownloadCompletions)
{
    RegisterBufferBuiltins();
    const uint8_t body[] = {'a', 'b', 'c'};
    HttpRequestView request;
    request.id = 4;
    request.url = "http://example.invalid/x";
    request.httpStatus = 200;
    // The body has no closing zero, so dataSize alone says where it ends.
    request.data = body;
    request.dataSize = 3;

    const int buffer = Handle(Call("buffer_create", {2, 1, 1}));
    // One byte is already written, so the three downloaded ones follow it at offsets 1 to 3. That
    // makes four bytes in a buffer created with two, so it has to grow.
    Call("buffer_write", {buffer, 1, 9});
    // The reference is taken while the buffer is alive and passed again after its deletion, which
    // the completion has to notice.
    const BufferRef ref = Buffer_RefOf(buffer);
    int32_t map = -1;
    // The same 62 comes back for success and failure alike; the outcome is in the map whose handle
    // is stored in map.
    EXPECT_EQ(HttpRequestToBuffer_Finish(request, ref, &map), 62);
    EXPECT_EQ(Call("ds_map_find_value", {map, "status"}), "real 0");
    EXPECT_EQ(Call("ds_map_find_value", {map, "result"}), "real 4");
    EXPECT_EQ(Call("ds_map_find_value", {map, "sizeDownloaded"}), "real 3");
    // Offset 3 holds the last body byte, 'c', which is 99.
    EXPECT_EQ(Call("buffer_peek", {buffer, 3, 1}), "int32 99");
    // The buffer was deleted while the request ran: nothing is copied.
    Call("buffer_delete", {buffer});
    EXPECT_EQ(HttpRequestToBuffer_Finish(request, ref, &map), 62);
    EXPECT_EQ(Call("ds_map_find_value", {map, "status"}), "real -1");
    EXPECT_EQ(Call("ds_map_find_value", {map, "url"}), "string \"http://example.invalid/x\"");

    // A file download was streamed to its file by the worker: the event says
    // whether that file is whole.
    const std::string path = m_save + "dl/file.bin";
    // A fresh copy of the path goes in with every call and is not freed here. The boolean decides
    // the status, 0 or -1, while the result names the path either way.
    EXPECT_EQ(HttpGetFile_Finish(request, DuplicateString(path.c_str()), true, &map), 62);
    EXPECT_EQ(Call("ds_map_find_value", {map, "status"}), "real 0");
    EXPECT_EQ(Call("ds_map_find_value", {map, "result"}), "string \"" + path + "\"");
    EXPECT_EQ(HttpGetFile_Finish(request, DuplicateString(path.c_str()), false, &map), 62);
    EXPECT_EQ(Call("ds_map_find_value", {map, "status"}), "real -1");
    EXPECT_EQ(Call("ds_map_find_value", {map, "result"}), "string \"" + path + "\"");

    // The writer a download streams through: nothing reaches the target until the
    // commit, the bytes under way have no name another program (another copy's
    // start) could take or remove, and an abandoned write leaves the old file and
    // nothing else behind.
    ASSERT_TRUE(FileAreas_WriteWholeFile(path.c_str(), "old", 3));
    // Counts the names in the folder, so a temporary file visible beside the target would raise
    // the count from 1 to 2.
    auto entries = [&] {
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_save + "dl"))
            ++files;
        return files;
    };
    {
        // This writer leaves its scope without a commit, which is how a write is abandoned.
        FileAreaWriter writer(path.c_str());
        EXPECT_TRUE(writer.Write("new ", 4));
        EXPECT_TRUE(writer.Write("bytes", 5));
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(entries(), 1u);
    }
    EXPECT_EQ(ReadFile(path), "old");
    {
        FileAreaWriter writer(path.c_str());
        EXPECT_TRUE(writer.Write("new ", 4));
        EXPECT_TRUE(writer.Write("bytes", 5));
        EXPECT_TRUE(writer.Commit());
        // A commit closes the writer: later bytes are refused and do not reach the finished file.
        EXPECT_FALSE(writer.Write("x", 1));
    }
    EXPECT_EQ(ReadFile(path), "new bytes");
    EXPECT_EQ(entries(), 1u);
    Buffers_Shutdown();
}

} // namespace

namespace {

// The game's save file: a fixed buffer of a format byte, the room, the seeds, the
// win flag, the room times as JSON text with its zero, and a flag, saved under
// working_directory + "Saves\", then loaded and decoded again.
TEST_F(JsonCsvZipTest, TheGameSaveFileRoundTrips)
{
    RegisterBufferBuiltins();
    const int times = Handle(Call("ds_list_create"));
    // The first time differs from the rest, so the check of item 0 at the end also shows that the
    // order was kept.
    for (int i = 0; i < 30; ++i)
        Call("ds_list_add", {times, i == 0 ? "01.23" : "00.00"});
    const int root = Handle(Call("ds_map_create"));
    Call("ds_map_add_list", {root, "ROOT", times});
    const std::string text = Text(Call("json_encode", {root}));
    // The path names the game's folder and uses a backslash. Saving redirects it to m_save and
    // turns the backslash into a folder separator, and the same string finds the file again
    // afterwards.
    const std::string file = m_game + "Saves\\SprinSave.sav";
    EXPECT_EQ(Call("file_exists", {file}), "real 0");
    // The six extra bytes are the four leading ones, the zero that ends the text, and the flag
    // after it.
    const int b = Handle(Call("buffer_create", {static_cast<int>(text.size()) + 6, 0, 1}));
    for (int value : {0, 3, 5, 1})
        EXPECT_EQ(Call("buffer_write", {b, 1, value}), "real 0");
    EXPECT_EQ(Call("buffer_write", {b, 11, text}), "real 0");
    EXPECT_EQ(Call("buffer_write", {b, 1, 1}), "real 0");
    EXPECT_EQ(Call("buffer_save", {b, file}), "real 0");
    Call("buffer_delete", {b});
    // Both literals carry their length because they contain zero bytes. The zero in the last one
    // is the end of the text, written by the string write itself.
    EXPECT_EQ(ReadFile(m_save + "Saves/SprinSave.sav"), std::string("\0\3\5\1", 4) + text + std::string("\0\1", 2));

    EXPECT_EQ(Call("file_exists", {file}), "real 1");
    const int loaded = Handle(Call("buffer_load", {file}));
    for (const char* expected : {"int32 0", "int32 3", "int32 5", "int32 1"})
        EXPECT_EQ(Call("buffer_read", {loaded, 1}), expected);
    // Reading the string stops at its zero and steps over it, so the next one-byte read gets the
    // flag.
    const std::string read = Text(Call("buffer_read", {loaded, 11}));
    EXPECT_EQ(read, text);
    EXPECT_EQ(Call("buffer_read", {loaded, 1}), "int32 1");
    const int decoded = Handle(Call("json_decode", {read}));
    // The nested list is stored in the decoded map as its handle number.
    const int list = Handle(Call("ds_map_find_value", {decoded, "ROOT"}));
    EXPECT_EQ(Call("ds_list_size", {list}), "real 30");
    EXPECT_EQ(Call("ds_list_find_value", {list, 0}), "string \"01.23\"");
    Buffers_Shutdown();
}

} // namespace
