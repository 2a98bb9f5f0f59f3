// String methods and RegExp at sizes and on inputs the case tables do not reach:
// the Unicode 8.0 table's probes, texts past any fixed buffer, more matches than
// any fixed list, RegExp.prototype (which holds no pattern), a 10 MB case
// mapping, and random patterns and subjects.
#include "JSCaseMapping.h"
#include "JSString.h"
#include "JSWhiteSpace.h"
#include "ScriptTestSupport.h"

#include <random>
#include <string>
#include <vector>

namespace {

using namespace scripttest;

ScriptValue Str(const std::string& text)
{
    ScriptValue value;
    JS_MakeStringOfBytes(&value, text);
    return value;
}

class StringRegExp : public ScriptWorld {
protected:
    // A String object's stand-in for this: its text without the index
    // properties, so that a text of megabytes costs no more than its bytes.
    QZObjectBase* TextThis(const std::string& text)
    {
        QZObjectBase* object = JS_NewObject();
        JS_SetPrototype(object, JSPrototypes.string);
        object->className = "String";
        ScriptValue value = Str(text);
        object->AddValue("[[PrimitiveValue]]", &value, 0);
        ReleaseValue(&value);
        return object;
    }

    ScriptValue Call(QZObjectBase* self, const char* method, std::vector<ScriptValue> arguments)
    {
        ScriptValue function = Undef();
        JS_Object_Get(JSPrototypes.string, &function, method);
        EXPECT_TRUE(IsObjectValue(&function)) << method;
        ScriptValue result = Undef();
        JS_CallFunctionObject(self, &result, static_cast<CScriptRef*>(function.obj),
                              static_cast<int32_t>(arguments.size()), arguments.data());
        for (ScriptValue& argument : arguments)
            ReleaseValue(&argument);
        return result;
    }

    // text.method(arguments) as a string; "<kind>" for any other answer.
    std::string Text(const std::string& text, const char* method, std::vector<ScriptValue> arguments)
    {
        ScriptValue result = Call(TextThis(text), method, std::move(arguments));
        std::string answer = ValueKindOf(&result) == VALUE_STRING ? ValueStringOrEmpty(&result)
                                                                  : "<" + std::to_string(ValueKindOf(&result)) + ">";
        ReleaseValue(&result);
        return answer;
    }

    ScriptValue NewRegExp(const std::string& pattern, const std::string& flags)
    {
        ScriptValue arguments[2] = {Str(pattern), Str(flags)};
        ScriptValue result = Undef();
        RegExp_Construct(&result, nullptr, nullptr, 2, arguments);
        ReleaseValue(&arguments[0]);
        ReleaseValue(&arguments[1]);
        return result;
    }
};

TEST_F(StringRegExp, TheCaseTableAndWhiteSpaceAreUnicode8)
{
    EXPECT_EQ(JS_ToUpperCodePoint(0x13F8), 0x13F0u);
    EXPECT_EQ(JS_ToLowerCodePoint(0x13F0), 0x13F8u);
    EXPECT_EQ(JS_ToUpperCodePoint(0xAB70), 0x13A0u);
    EXPECT_EQ(JS_ToLowerCodePoint(0xA7AE), 0xA7AEu);
    EXPECT_EQ(JS_ToUpperCodePoint(0x026A), 0x026Au);
    EXPECT_EQ(JS_ToUpperCodePoint('a'), static_cast<uint32_t>('A'));
    EXPECT_EQ(JS_ToLowerCodePoint(0x10400), 0x10428u);
    EXPECT_EQ(JS_ToUpperCodePoint(0x110000), 0x110000u);
    EXPECT_TRUE(JS_IsWhiteSpace(0x3000));
    EXPECT_TRUE(JS_IsWhiteSpace(0xFEFF));
    EXPECT_EQ(Text("\xf0\x90\x90\x80", "toLowerCase", {}), "\xf0\x90\x90\xa8");
}

TEST_F(StringRegExp, PlainReplaceBuildsPastAnyFixedBuffer)
{
    const std::string before(20000, 'a');
    const std::string after(20000, 'c');
    const std::string replacement(30000, 'x');
    EXPECT_EQ(Text(before + "b" + after, "replace", {Str("b"), Str(replacement + "$&")}),
              before + replacement + "b" + after);
}

TEST_F(StringRegExp, AGlobalReplacementReplacesEveryMatch)
{
    std::string subject;
    std::string expected;
    for (int i = 0; i < 150; ++i) {
        subject += "ab";
        expected += "[a]b";
    }
    EXPECT_EQ(Text(subject, "replace", {NewRegExp("a", "g"), Str("[$&]")}), expected);
    ScriptValue pieces = Call(TextThis(subject), "split", {NewRegExp("(a)", "")});
    ASSERT_TRUE(IsObjectValue(&pieces));
    EXPECT_EQ(JS_ElementStoreLength(JS_ElementStoreOf(pieces.obj)), 301);
}

// RegExp.prototype passes the class test but holds no pattern: every call ends,
// as no match.
TEST_F(StringRegExp, RegExpPrototypeFindsNothingAndEveryCallEnds)
{
    ScriptValue prototype = Obj(JSPrototypes.regexp);
    ScriptValue exec = Undef();
    JS_Object_Get(JSPrototypes.regexp, &exec, "exec");
    ScriptValue subject = Str("abc");
    ScriptValue result = Undef();
    JS_CallFunctionObject(JSPrototypes.regexp, &result, static_cast<CScriptRef*>(exec.obj), 1, &subject);
    EXPECT_EQ(ValueKindOf(&result), VALUE_NULL);
    ReleaseValue(&subject);

    ScriptValue position = Call(TextThis("abc"), "search", {prototype});
    EXPECT_EQ(NumberOf(position), -1);
    EXPECT_EQ(Text("abc", "replace", {prototype, Str("x")}), "abc");
    EXPECT_EQ(Text("abc", "replace", {Obj(JSPrototypes.regexp), Str("x")}), "abc");
    ScriptValue matched = Call(TextThis("abc"), "match", {prototype});
    EXPECT_EQ(ValueKindOf(&matched), VALUE_NULL);
}

// A repeated group over a long subject would take the matcher deeper than any
// stack: the match fails with a line on the console and the call ends.
TEST_F(StringRegExp, ADeepMatchEndsInsteadOfOverflowingTheStack)
{
    const std::string subject = std::string(1000000, 'x') + "ab";
    ScriptValue position = Call(TextThis(subject), "search", {NewRegExp("(a|x)*b", "")});
    EXPECT_EQ(NumberOf(position), -1);
    ScriptValue shallow = Call(TextThis(std::string(100, 'x') + "ab"), "search", {NewRegExp("(a|x)*b", "")});
    EXPECT_EQ(NumberOf(shallow), 0);
}

TEST_F(StringRegExp, TenMegabytesChangeCase)
{
    std::string text;
    std::string upper;
    while (text.size() < (10u << 20)) {
        text += "abc \xc3\xa9\xd0\xb6\xe1\x8f\xb8 ";
        upper += "ABC \xc3\x89\xd0\x96\xe1\x8f\xb0 ";
    }
    const std::string answer = Text(text, "toUpperCase", {});
    EXPECT_EQ(answer.size(), text.size());
    EXPECT_TRUE(answer == upper);
    EXPECT_EQ(Text(text, "trim", {}).size(), text.size() - 1);
}

// Random patterns from the characters that shape a pattern, on random subjects:
// each call ends, and under the sanitizers no byte outside a vector or a text is
// read. Positions and pieces stay inside the subject.
TEST_F(StringRegExp, RandomPatternsAndSubjectsEndCleanly)
{
    const std::string pieces[] = {"a", "b", "c", "x", ".", "*", "+", "?", "|", "(", ")", "(?:", "(?=", "(?!",
                                  "(?<=a)", "[", "]", "^", "$", "\\", "\\d", "\\b", "\\G", "\\K", "{", "}",
                                  "{2}", "{1,}", "1", "\xc3\xa9", "*?", "-", "\\1", " "};
    const std::string subjectBytes = "abcx1 \xc3\xa9";
    std::mt19937 random(81);
    const char* flagSets[] = {"", "g", "gi", "gm", "i"};
    int compiled = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string pattern;
        for (int n = static_cast<int>(random() % 8); n >= 0; --n)
            pattern += pieces[random() % std::size(pieces)];
        std::string subject;
        for (int n = static_cast<int>(random() % 12); n > 0; --n)
            subject += subjectBytes[random() % subjectBytes.size()];
        ScriptValue regexp = NewRegExp(pattern, flagSets[random() % std::size(flagSets)]);
        if (JSException.pending) {
            JS_ClearException();
            continue;
        }
        ++compiled;
        const char* methods[] = {"match", "search", "replace", "split"};
        const char* method = methods[round % 4];
        std::vector<ScriptValue> arguments = {regexp};
        if (round % 4 == 2)
            arguments.push_back(Str((round & 8) ? "[$&|$1|$`|$'|$12]" : "$$"));
        ScriptValue result = Call(TextThis(subject), method, std::move(arguments));
        EXPECT_FALSE(JSException.pending) << pattern << " on " << subject;
        JS_ClearException();
        if (round % 4 == 1) {
            EXPECT_GE(NumberOf(result), -1);
            EXPECT_LE(NumberOf(result), static_cast<double>(subject.size()));
        }
        ReleaseValue(&result);
        if (round % 2000 == 1999)
            GC_FrameCollect();
    }
    EXPECT_GT(compiled, 10000);
}

} // namespace
