// The dialogs over a scripted dialog back end: the asynchronous queue shown one
// at a time in call order, each answer's async_load map, the login's buffers
// wiped, answers cut at a character boundary, the error dialog's buttons, and
// what happens when no window can be shown.
#include "DialogBackend.h"
#include "DialogBuiltins.h"
#include "Dialogs.h"
#include "FileDialogs.h"
#include "InteractionBuiltins.h"
#include "WindowBackend.h"

#include "AsyncRequests.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the back end was asked to show, and the edit texts the "user" typed.
struct Shown {
    // Position in g_shown plus one, so handle 1 is g_shown[0] and 0 stays free to mean that no
    // window opened.
    int32_t handle;
    std::string title, text;
    std::vector<std::string> edits;
    std::vector<bool> hidden;
    int32_t buttonCount;
};

std::vector<Shown> g_shown;
std::vector<int32_t> g_closed;
std::map<int32_t, DialogCommandFn> g_commands;
// Keyed by window handle and edit index. An edit without an entry here answers the text it was
// opened with.
std::map<std::pair<int32_t, int32_t>, std::string> g_typed;
std::vector<std::string> g_clipboard, g_setText;
// Presses a modal run makes, in order.
std::vector<int32_t> g_modalPresses;
bool g_canOpen = true;

// Copies the form's texts and button states, so a test can check them after the caller's form is
// gone, and keeps the command callback for later presses.
int32_t FakeOpen(const DialogForm& form, DialogCommandFn command)
{
    if (!g_canOpen)
        return 0;
    Shown s{static_cast<int32_t>(g_shown.size() + 1), form.title, form.text, {}, {}, form.buttonCount};
    for (int32_t i = 0; i < form.editCount; ++i)
        s.edits.push_back(form.editTexts[i]);
    for (int32_t i = 0; i < form.buttonCount; ++i)
        s.hidden.push_back(form.buttonHidden[i]);
    g_shown.push_back(s);
    g_commands[s.handle] = command;
    return s.handle;
}

// Hands out a fresh heap copy and keeps no pointer to it, so freeing it falls to the caller.
char* FakeEditText(int32_t window, int32_t edit, int32_t)
{
    auto typed = g_typed.find({window, edit});
    if (typed != g_typed.end())
        return strdup(typed->second.c_str());
    return strdup(g_shown[static_cast<size_t>(window - 1)].edits[static_cast<size_t>(edit)].c_str());
}

void FakeRunModal(int32_t window)
{
    for (int32_t button : g_modalPresses) {
        // A press that closes the window ends the run, and the presses after it are dropped. If
        // the list runs out first, the run returns with the window still open.
        if (std::find(g_closed.begin(), g_closed.end(), window) != g_closed.end())
            return;
        g_commands[window](window, button);
    }
}

// Plays the user on a dialog that does not block: the callback runs at once, on the test's own
// thread.
void Press(int32_t window, int32_t button)
{
    g_commands[window](window, button);
}

// Takes the finished request with id off the list and answers its map as text.
std::map<std::string, std::string> Deliver(int32_t id)
{
    std::map<std::string, std::string> values;
    HTTP_REQ_CONTEXT* found = nullptr;
    {
        // The lock covers the search and the unlinking only. It is released before the completion
        // runs, because that call can open the next queued dialog.
        MutexHold http(HttpMutex());
        // Walks the links rather than the nodes, so taking off the head needs no case of its own.
        for (HTTP_REQ_CONTEXT** link = &AsyncRequestHead; *link; link = &(*link)->next) {
            if ((*link)->id == id) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    if (!found) {
        // A marker instead of a crash: the caller's at("status") then throws and fails the test.
        values["missing"] = "1";
        return values;
    }
    EXPECT_EQ(found->status.load(), kAsyncStatusFinished);
    int32_t map = -1;
    // The completion builds the map and passes its id back through the last argument. The 63 it
    // returns is also the number in the event entry of DialogGame.cpp.
    EXPECT_EQ(found->completion(found, found->userData, &map), 63);
    CDS_Map* m = DsMap_Lookup(map);
    for (DsMapPair* pair = m ? m->FindFirst() : nullptr; pair; pair = m->FindNext(&pair->key)) {
        const std::string key = pair->key.str->text;
        if (pair->value.kind == VALUE_STRING)
            values[key] = pair->value.str && pair->value.str->text ? pair->value.str->text : "";
        else
            values[key] = std::to_string(static_cast<int64_t>(pair->value.real));
    }
    // The request is already off the list, so AsyncRequests_FreeAll in TearDown cannot reach it
    // and it has to be deleted here, after the map has been read.
    DsMap_Destroy(map);
    delete found;
    return values;
}

// Looks at the whole buffer and not just up to the first zero, so remains of an answer behind a
// terminator are found too.
bool AllZero(const char* buffer, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (buffer[i])
            return false;
    return true;
}

class DialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        g_closed.clear();
        g_commands.clear();
        g_typed.clear();
        g_clipboard.clear();
        g_setText.clear();
        g_modalPresses.clear();
        g_canOpen = true;
        // Kept for TearDown, since a test may switch the global itself, as HeadlessShowsNothing
        // does.
        m_headless = RunnerHeadless;
        RunnerHeadless = false;
        DialogBackend.open = &FakeOpen;
        DialogBackend.editText = &FakeEditText;
        DialogBackend.runModal = &FakeRunModal;
        DialogBackend.close = [](int32_t window) { g_closed.push_back(window); };
        DialogBackend.setText = [](int32_t, const char* text) { g_setText.push_back(text); };
        WindowBackend.clipboardSetText = [](const char* text) {
            g_clipboard.push_back(text);
            return true;
        };
    }
    void TearDown() override
    {
        // Dialogs and requests go first, while the fakes are still installed. Only then are the
        // back end tables emptied.
        Dialogs_Free();
        AsyncRequests_FreeAll();
        DialogBackend = DialogBackendTable{};
        WindowBackend = WindowBackendTable{};
        RunnerHeadless = m_headless;
    }
    bool m_headless = false;
};

TEST_F(DialogsTest, AsynchronousQueryAnswersItsTextAndNumber)
{
    const int32_t id = DialogRequest_InputQuery("Caption", "Name?", "Bob");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Caption");
    EXPECT_EQ(g_shown[0].text, "Name?");
    EXPECT_EQ(g_shown[0].edits, std::vector<std::string>{"Bob"});
    // The typed text replaces "Bob". The result keeps all of "12abc", while value takes only the
    // leading number, 12.
    g_typed[{1, 0}] = "12abc";
    Press(1, 0);
    EXPECT_EQ(g_closed, std::vector<int32_t>{1});
    const auto map = Deliver(id);
    EXPECT_EQ(map.at("id"), std::to_string(id));
    EXPECT_EQ(map.at("result"), "12abc");
    EXPECT_EQ(map.at("value"), "12");
    EXPECT_EQ(map.at("status"), "1");

    // Handles go on counting after a close, so this dialog is window 2. Button 1 cancels, and the
    // prefilled "Bob" must not come back as the result.
    const int32_t cancelled = DialogRequest_InputQuery("Caption", "Name?", "Bob");
    Press(2, 1);
    const auto empty = Deliver(cancelled);
    EXPECT_EQ(empty.at("result"), "");
    EXPECT_EQ(empty.at("value"), "0");
    EXPECT_EQ(empty.at("status"), "0");
}

TEST(DialogDecimalTest, OnlyDecimalTextCounts)
{
    // In "  -3.5e2x" the blanks are skipped, -3.5e2 gives -350 and the x ends the number. An
    // exponent without digits is dropped, so "1e+" is 1. Unlike strtod, hexadecimal, inf and nan
    // are not accepted: "0x1A" stops after its 0.
    const std::pair<const char*, double> cases[] = {
        {"12abc", 12}, {"  -3.5e2x", -350}, {"+.5", 0.5}, {"7e", 7}, {"1e+", 1}, {"abc", 0}, {"", 0},
        {"0x1A", 0}, {"inf", 0}, {"nan", 0}, {"-", 0}, {".", 0}, {"\t42", 42},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Dialog_DecimalValue(text), value) << text;
}

TEST_F(DialogsTest, QueuedDialogsOpenOneAfterAnotherInCallOrder)
{
    // Three requests are made before any answer, yet only the first has a window. The ids already
    // rise in call order while the other two wait.
    const int32_t a = DialogRequest_Message("C", "one");
    const int32_t b = DialogRequest_Question("C", "two?");
    const int32_t c = DialogRequest_Message("C", "three");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(Dialog_OpenRequestId(), a);
    Press(1, 0);
    // The next one opens only once the answer was delivered.
    EXPECT_EQ(g_shown.size(), 1u);
    // Delivery, not the press, lets the queue move on. A message's map has just two entries,
    // status among them, while the question's also carries result and value.
    const auto first = Deliver(a);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(first.at("status"), "1");
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[1].text, "two?");
    Press(2, 1);
    const auto second = Deliver(b);
    EXPECT_EQ(second.at("result"), "");
    EXPECT_EQ(second.at("value"), "0");
    EXPECT_EQ(second.at("status"), "0");
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[2].text, "three");
    Press(3, 0);
    EXPECT_EQ(Deliver(c).at("status"), "1");
    // With the last answer delivered and nothing waiting, no request is open, which is told as -1.
    EXPECT_EQ(Dialog_OpenRequestId(), -1);
}

TEST_F(DialogsTest, LoginAnswersNameAndPasswordAndWipesTheBuffers)
{
    const int32_t id = DialogRequest_Login("me", "");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Login");
    EXPECT_EQ(g_shown[0].edits, (std::vector<std::string>{"me", ""}));
    // Only the password edit is typed into, so the name comes from the prefilled "me".
    g_typed[{1, 1}] = "x";
    Press(1, 0);
    // Checked before delivery: the press itself must wipe the buffers, so the request has to carry
    // its own copy of name and password for the map.
    EXPECT_TRUE(AllZero(DialogAnswer, sizeof DialogAnswer));
    EXPECT_TRUE(AllZero(DialogPassword, sizeof DialogPassword));
    const auto map = Deliver(id);
    EXPECT_EQ(map.at("username"), "me");
    EXPECT_EQ(map.at("password"), "x");
    // An accepted login reports 3, where the other dialogs report 1. A cancelled one gives 0 like
    // them.
    EXPECT_EQ(map.at("status"), "3");

    const int32_t cancelled = DialogRequest_Login("me", "secret");
    EXPECT_EQ(g_shown[1].edits, (std::vector<std::string>{"me", "secret"}));
    // The prefilled "secret" must be gone after a cancel as well, from the buffer and from the
    // answer.
    Press(2, 1);
    EXPECT_TRUE(AllZero(DialogPassword, sizeof DialogPassword));
    const auto none = Deliver(cancelled);
    EXPECT_EQ(none.at("username"), "");
    EXPECT_EQ(none.at("password"), "");
    EXPECT_EQ(none.at("status"), "0");
}

TEST_F(DialogsTest, AnswersAreCutAtACharacterBoundary)
{
    // The size counts the terminator. "ab" with a 3-byte character needs 6 bytes, so in 5 the
    // whole character goes and "ab" remains, rather than a broken sequence.
    struct Case {
        const char* text;
        size_t size;
        const char* kept;
    } cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"ab\xE2\x82\xAC", 5, "ab"},           // a 3-byte character that would lose its last byte
        {"ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80x", 4, ""},          // a 4-byte character
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        Utf8_CutCopy(out, c.size, c.text);
        EXPECT_STREQ(out, c.kept) << c.text << " in " << c.size;
    }
    // An edit field's longest answer in 3-byte characters overruns the buffer.
    std::string typed = "a";
    // One byte and 4095 characters of 3 bytes make 12286 bytes. The expected answer keeps 2730 of
    // those characters, 1 + 8190 = 8191 bytes, and the comparison with the prefix shows that no
    // character was split.
    for (int i = 0; i < 4095; ++i)
        typed += "\xE2\x82\xAC";
    const int32_t id = DialogRequest_InputQuery("C", "P", "");
    g_typed[{1, 0}] = typed;
    Press(1, 0);
    const std::string result = Deliver(id).at("result");
    EXPECT_EQ(result.size(), 1u + 2730u * 3u);
    EXPECT_EQ(result, typed.substr(0, result.size()));
}

TEST_F(DialogsTest, ErrorDialogCopiesClearsAndAborts)
{
    // Allocated with malloc because the test gives it back with std::free below. ErrorDialog_Run
    // leaves the text alive, as the second run shows it again.
    ErrorDialog.text = static_cast<char*>(std::malloc(16));
    std::strcpy(ErrorDialog.text, "the report");
    ErrorDialog.choice = 0;
    // Copy, clear, copy again, then abort. The second copy must add nothing to the clipboard, and
    // button 0 closes the dialog with the result 1.
    g_modalPresses = {2, 3, 2, 0};
    EXPECT_EQ(ErrorDialog_Run(), 1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Code Error");
    EXPECT_EQ(g_shown[0].text, "the report");
    EXPECT_EQ(g_shown[0].hidden, (std::vector<bool>{false, true, false, false}));
    // Copy before Clear only: the cleared form has no text to copy.
    EXPECT_EQ(g_clipboard, std::vector<std::string>{"the report"});
    EXPECT_EQ(g_setText, std::vector<std::string>{" "});

    // With choice set, button 1 is no longer hidden, and pressing it returns 0 instead of the
    // abort's 1.
    ErrorDialog.choice = 1;
    g_modalPresses = {1};
    EXPECT_EQ(ErrorDialog_Run(), 0);
    EXPECT_EQ(g_shown[1].hidden, (std::vector<bool>{false, false, false, false}));
    std::free(ErrorDialog.text);
    // Clears the global so that the freed text pointer is not left for a later test.
    ErrorDialog = ErrorDialogRequest{};
}

TEST_F(DialogsTest, ModalQueryAndQuestion)
{
    char* answer = nullptr;
    g_modalPresses = {0};
    g_typed[{1, 0}] = "Alice";
    EXPECT_TRUE(InputQuery_Modal("C", "Name?", "Bob", &answer));
    EXPECT_EQ(g_shown[0].edits, std::vector<std::string>{"Bob"});
    EXPECT_STREQ(answer, "Alice");
    // A cancelled query leaves the caller's pointer alone: answer still holds "Alice" from the
    // first run, so it is freed once, after both.
    g_modalPresses = {1};
    EXPECT_FALSE(InputQuery_Modal("C", "Name?", "Bob", &answer));
    EXPECT_STREQ(answer, "Alice");
    std::free(answer);
    g_modalPresses = {0};
    EXPECT_EQ(Question_Modal("C", "Sure?"), 1);
    EXPECT_EQ(g_shown.back().text, "Sure?");
    g_modalPresses = {1};
    EXPECT_EQ(Question_Modal("C", "Sure?"), 0);
}

TEST_F(DialogsTest, WithoutAWindowQuestionsSayNoQueriesCancelAndRequestsWait)
{
    // The fake now returns 0 for a window. Modal calls cannot wait for an answer then, so they
    // return at once as if cancelled, and answer stays null.
    g_canOpen = false;
    char* answer = nullptr;
    EXPECT_FALSE(InputQuery_Modal("C", "Name?", "Bob", &answer));
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(Question_Modal("C", "Sure?"), 0);
    // The request is neither refused nor finished: it remains the open one and stays on the list
    // unanswered until TearDown frees it.
    const int32_t id = DialogRequest_Message("C", "hello");
    EXPECT_EQ(Dialog_OpenRequestId(), id);
    // Held to the end of the test body, and so released before TearDown runs and frees the list.
    MutexHold http(HttpMutex());
    ASSERT_NE(AsyncRequestHead, nullptr);
    EXPECT_EQ(AsyncRequestHead->id, id);
    EXPECT_NE(AsyncRequestHead->status.load(), kAsyncStatusFinished);
}

TEST_F(DialogsTest, HeadlessShowsNothing)
{
    // Set while the fake could still open windows, so the empty g_shown is due to this flag alone.
    RunnerHeadless = true;
    DialogRequest_InputQuery("C", "P", "D");
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(Question_Modal("C", "Sure?"), 0);
}

// The built-ins through the function table.
class DialogBuiltinsTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // Empties the function table before registering, so that the names looked up below come
        // from this group.
        Code_Function_Free();
        RegisterInteractionGroup();
        char path[] = "/tmp/dialog_console_XXXXXX";
        // mkstemp creates the file and fills in the X's of path, so the name is read only
        // afterwards. The descriptor is closed because the console is given the file by name.
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_console = path;
        Console_SetFile(0, m_console);
    }
    void TearDown() override
    {
        // The console lets go of the file before it is removed, and the base class is torn down
        // last, the reverse of SetUp.
        Console_SetFile(0, "");
        std::remove(m_console.c_str());
        Code_Function_Free();
        Splash = SplashSettings{};
        DialogsTest::TearDown();
    }
    std::string Console() const
    {
        std::ifstream in(m_console);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Arguments are numbers, or texts where given.
    ScriptValue Call(const char* name, std::vector<double> numbers, std::vector<const char*> texts = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // The count of numbers sets the count of arguments, so a text needs a placeholder number
        // at its index: {0, 5} with {"Count?"} passes "Count?" and 5.
        std::vector<ScriptValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (i < texts.size() && texts[i])
                MakeStringValue(&args[i], texts[i]);
            else
                SetReal(&args[i], numbers[i]);
        }
        ScriptValue result;
        SetUndefined(&result);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                             args.data());
        // The arguments are released here, but the result passes to the caller, who has to free
        // its payload when it is a string.
        for (ScriptValue& arg : args)
            FreeValuePayload(&arg);
        return result;
    }
    std::string m_console;
};

TEST_F(DialogBuiltinsTest, PrintOnlyMembersSayWhatTheyAre)
{
    // A result of -1 stands for undefined, which works because none of the numbers returned here
    // is negative. The texts are compared byte for byte, so their odd spelling and spacing belong
    // to the expected output.
    struct Case {
        const char* name;
        int32_t arguments;
        const char* text;
        double result; // -1: none
    } cases[] = {
        {"show_info", 0, "show_info(str) not supported\n", -1},
        {"load_info", 1, "load_info(str) not supported\n", 0},
        {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", 1},
        {"message_size", 2, "message_size(w,h)not impleneted\n", -1},
        {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", 0},
        {"get_color", 1, "get_color(def) is not implemented\n", 0},
    };
    std::string expected;
    for (const Case& c : cases) {
        ScriptValue r = Call(c.name, std::vector<double>(static_cast<size_t>(c.arguments), 0.0));
        expected += c.text;
        if (c.result < 0) {
            EXPECT_EQ(r.kind, VALUE_UNDEFINED) << c.name;
        } else {
            EXPECT_EQ(r.kind, VALUE_NUMBER) << c.name;
            EXPECT_EQ(r.real, c.result) << c.name;
        }
    }
    ScriptValue directory = Call("get_directory", {0}, {"x"});
    EXPECT_EQ(directory.kind, VALUE_STRING);
    FreeValuePayload(&directory);
    expected += "get_directory(dname) not implemented.\n";
    // Compared once for all the calls, so a missing, doubled or reordered line fails as well.
    EXPECT_EQ(Console(), expected);
}

TEST_F(DialogBuiltinsTest, SplashSettersStoreWhatTheyAreGiven)
{
    Call("splash_set_caption", {0}, {"Hello"});
    Call("splash_set_size", {320, 200});
    Call("splash_set_scale", {1.5});
    Call("splash_set_color", {255});
    Call("splash_set_border", {1});
    Call("splash_set_stop_mouse", {1});
    Call("splash_set_interrupt", {0});
    EXPECT_EQ(Splash.caption, "Hello");
    EXPECT_EQ(Splash.width, 320);
    EXPECT_EQ(Splash.height, 200);
    EXPECT_EQ(Splash.scale, 1.5);
    EXPECT_EQ(Splash.colour, 255);
    EXPECT_TRUE(Splash.border);
    EXPECT_TRUE(Splash.stopMouse);
    EXPECT_FALSE(Splash.interrupt);
    // Argument 1 goes to fullScreen and argument 2 replaces the colour 255 set above. show_text
    // clears main and show_image sets it, so the two calls are told apart by that field.
    Call("show_text", {0, 1, 0x00FF00, 0}, {"f.txt"});
    EXPECT_TRUE(Splash.fullScreen);
    EXPECT_FALSE(Splash.main);
    EXPECT_EQ(Splash.colour, 0x00FF00);
    Call("show_image", {0, 0, 0}, {"f.png"});
    EXPECT_FALSE(Splash.fullScreen);
    EXPECT_TRUE(Splash.main);
}

TEST_F(DialogBuiltinsTest, GetIntegerReadsTheLeadingNumber)
{
    g_modalPresses = {0};
    g_typed[{1, 0}] = "12abc";
    // The default 5 is turned into text to fill the edit, and the typed "12abc" is read back as
    // 12.
    ScriptValue r = Call("get_integer", {0, 5}, {"Count?"});
    EXPECT_EQ(g_shown[0].edits, std::vector<std::string>{"5"});
    EXPECT_EQ(r.kind, VALUE_NUMBER);
    EXPECT_EQ(r.real, 12);
    // A cancelled get_integer gives undefined, not the default 5, whereas a cancelled get_string
    // gives an empty string, not "Bob".
    g_modalPresses = {1};
    r = Call("get_integer", {0, 5}, {"Count?"});
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
    r = Call("get_string", {0, 0}, {"Name?", "Bob"});
    EXPECT_EQ(r.kind, VALUE_STRING);
    EXPECT_STREQ(r.str->text, "");
    FreeValuePayload(&r);
}

} // namespace
