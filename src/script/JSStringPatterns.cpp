// The String.prototype methods that search with a pattern: match, search,
// replace and split. Every position here is a byte offset of the UTF-8 text.
#include "JSString.h"

#include "JSArray.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "ObjectAlloc.h"
#include "ScriptConvert.h"
#include "TextBuffer.h"
#include "ValueText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One pair of a PCRE match: its raw offsets from the vector and the bytes between them, cut out by
// Piece. MatchFrom fills a Match with one entry per reported pair, entry 0 being the whole match
// and entry n group n. A group that took no part has a negative start and empty text, and the raw
// offsets must go through Piece before they index the text.
struct Capture {
    int32_t start;
    int32_t end;
    std::string text;
};
using Match = std::vector<Capture>;

// The bytes [from, to) of a text of length bytes, held inside it: PCRE can report
// a start past the end (\K inside an assertion) and captures can end before the
// next match starts.
std::string Piece(const char* text, int32_t length, int32_t from, int32_t to)
{
    // The order matters: from is held inside the text first, so that to can then be held at or
    // above it and the size never goes negative. On 5 bytes, from 4 and to 2 give an empty text,
    // and so do from 7 and to 9.
    from = std::clamp(from, 0, length);
    to = std::clamp(to, from, length);
    return std::string(text + from, static_cast<size_t>(to - from));
}

void SetNull(ScriptValue* result)
{
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_NULL;
}

void Append(QZObjectBase* array, const std::string& text)
{
    // Writing at the current length adds the element after the last one. Only a successful write
    // has its cell's flags set, and the local value is released either way.
    QZObjectBase* store = JS_ElementStoreOf(array);
    const int32_t index = JS_ElementStoreLength(store);
    ScriptValue value;
    JS_MakeStringOfBytes(&value, text);
    if (JS_ElementStore_Set(store, static_cast<uint32_t>(index), &value))
        JS_ElementStoreCell(store, index)->flags = kAttrAll;
    ReleaseValue(&value);
}

// The text form of a replacement function's result, as string concatenation
// renders it (undefined raises its run-time error and adds nothing).
void AppendResultText(std::string& out, const ScriptValue* value)
{
    TextBuffer text;
    AppendValueText(&text, value);
    if (text.data)
        out.append(text.data, text.length);
    TextBuffer_Free(&text);
}

// Calls the replacement function with this the global object; false when an
// exception is pending afterwards.
bool CallReplacer(const ScriptValue* function, std::vector<ScriptValue>& arguments, std::string& out)
{
    ScriptValue answer;
    SetUndefined(&answer);
    // The cast is unchecked, so callers must have tested the value with JS_IsCallable first.
    JS_CallFunctionObject(g_GlobalObject, &answer, static_cast<CScriptRef*>(function->obj),
                          static_cast<int32_t>(arguments.size()), arguments.data());
    // The arguments are released here whether or not the call threw. Callers hand the vector's
    // values over and must not release or use them afterwards.
    for (ScriptValue& argument : arguments)
        ReleaseValue(&argument);
    if (JSException.pending) {
        ReleaseValue(&answer);
        return false;
    }
    AppendResultText(out, &answer);
    ReleaseValue(&answer);
    return true;
}

// The receiver has to release the value; the callers here put it in an argument vector, which
// CallReplacer empties of its references.
ScriptValue TextValue(const std::string& text)
{
    ScriptValue value;
    JS_MakeStringOfBytes(&value, text);
    return value;
}

// ---- replace with a plain-text pattern ----

void ExpandPlain(std::string& out, const std::string& r, const std::string& s, size_t at, size_t matchLength)
{
    // With s "abc", the match "b" at 1 and r "[$&$`$$]", out gains "[ba$]". A pair without a
    // meaning here, such as $1, keeps both characters, since a plain-text pattern has no groups.
    for (size_t i = 0; i < r.size(); ++i) {
        // A $ in last place has no partner and is copied as it stands; this test also keeps the
        // ++i below inside r.
        if (r[i] != '$' || i + 1 == r.size()) {
            out += r[i];
            continue;
        }
        const char next = r[++i];
        if (next == '$')
            out += '$';
        else if (next == '&')
            out.append(s, at, matchLength);
        else if (next == '`')
            out.append(s, 0, at);
        else if (next == '\'')
            out.append(s, at + matchLength);
        else
            (out += '$') += next;
    }
}

// Replaces the first occurrence only: "b" by "x" in "abcb" gives "axcb". An empty pattern is found
// at 0, so the replacement lands in front of the text. When a conversion or the call fails, result
// is not written.
void ReplacePlain(ScriptValue* result, const std::string& s, const ScriptValue* searchValue,
                  const ScriptValue* replaceValue)
{
    ScriptValue pattern;
    if (!JS_TextOf(searchValue, &pattern))
        return;
    const std::string p = ValueStringOrEmpty(&pattern);
    ReleaseValue(&pattern);
    const size_t at = s.find(p);
    if (at == std::string::npos) {
        JS_MakeStringOfBytes(result, s);
        return;
    }
    std::string out = s.substr(0, at);
    if (JS_IsCallable(replaceValue)) {
        // The function gets the matched text, its byte offset and the whole text, in that order.
        // The empty middle slot is filled by the SetReal below.
        std::vector<ScriptValue> arguments = {TextValue(p), {}, TextValue(s)};
        SetReal(&arguments[1], static_cast<double>(at));
        if (!CallReplacer(replaceValue, arguments, out))
            return;
    } else {
        ScriptValue replacement;
        if (!JS_TextOf(replaceValue, &replacement))
            return;
        ExpandPlain(out, ValueStringOrEmpty(&replacement), s, at, p.size());
        ReleaseValue(&replacement);
    }
    out.append(s, at + p.size());
    JS_MakeStringOfBytes(result, out);
}

// ---- replace with a RegExp ----

// One match from p into match; the next start position, or -1 for no match.
int32_t MatchFrom(QZObjectBase* regexp, const std::string& s, int32_t p, Match& match)
{
    const auto length = static_cast<int32_t>(s.size());
    std::vector<int> vector;
    // A start outside the text counts as no match. The global walk in ReplacePattern relies on
    // this: an empty match at the very end moves its position to length + 1.
    const int rc = p >= 0 && p <= length ? JS_RegExp_Match(regexp, s.c_str(), length, p, vector) : -1;
    if (rc < 0) {
        JS_RegExp_SetLastIndex(regexp, 0, false);
        return -1;
    }
    match.clear();
    for (int i = 0; i < rc; ++i)
        match.push_back({vector[2 * i], vector[2 * i + 1],
                         vector[2 * i] < 0 ? std::string() : Piece(s.c_str(), length, vector[2 * i], vector[2 * i + 1])});
    // The next start is the end of the last reported pair; without groups rc is 1 and that is
    // vector[1], the end of the match. This put may throw, and -1 then stands for the exception as
    // it does for no match, so callers must look at JSException to tell them apart.
    JS_RegExp_SetLastIndex(regexp, vector[2 * rc - 1], true);
    return JSException.pending ? -1 : vector[2 * rc - 1];
}

void ExpandPattern(std::string& out, const std::string& r, const std::string& s, const Match& match)
{
    const auto length = static_cast<int32_t>(s.size());
    const auto pairs = static_cast<int>(match.size());
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] != '$' || i + 1 == r.size()) {
            out += r[i];
            continue;
        }
        const char next = r[++i];
        if (next == '$') {
            out += '$';
        } else if (next == '&') {
            out += match[0].text;
        } else if (next == '`') {
            out += Piece(s.c_str(), length, 0, match[0].start);
        } else if (next == '\'') {
            out += Piece(s.c_str(), length, match[0].end, length);
        } else if (next >= '0' && next <= '9') {
            int n = next - '0';
            // Two digits are read only when the match has at least ten pairs, the whole match
            // included. With 12 pairs $11 is group 11; with 3 pairs it is group 1, and the second
            // 1 is copied as text by the next round.
            if (pairs >= 10 && i + 1 < r.size() && r[i + 1] >= '0' && r[i + 1] <= '9')
                n = 10 * n + (r[++i] - '0');
            // A capture the match does not have vanishes.
            if (n < pairs)
                out += match[static_cast<size_t>(n)].text;
        } else {
            (out += '$') += next;
        }
    }
}

void ReplacePattern(ScriptValue* result, const std::string& s, QZObjectBase* regexp, const ScriptValue* replaceValue)
{
    const bool global = JS_RegExp_IsGlobal(regexp);
    const bool callable = JS_IsCallable(replaceValue);
    std::string r;
    // The replacement is converted once, ahead of the searches, so a failing conversion returns
    // before lastIndex is changed here.
    if (!callable) {
        ScriptValue replacement;
        if (!JS_TextOf(replaceValue, &replacement))
            return;
        r = ValueStringOrEmpty(&replacement);
        ReleaseValue(&replacement);
    }
    // Every match is kept, however many there are.
    std::vector<Match> matches;
    Match match;
    if (!global) {
        if (MatchFrom(regexp, s, 0, match) >= 0)
            matches.push_back(match);
    } else {
        JS_RegExp_SetLastIndex(regexp, 0, false);
        // All searches finish before the first replacement call, so a replacement function cannot
        // disturb the walk. An empty pattern on "ab" matches at 0, 1 and 2; p then becomes 3, past
        // the end, and MatchFrom answers -1.
        for (int32_t p = 0; !JSException.pending;) {
            const int32_t next = MatchFrom(regexp, s, p, match);
            if (next < 0)
                break;
            matches.push_back(match);
            // An empty match, or one whose last capture ends before the start,
            // moves on by a byte so that no search repeats.
            p = next <= p ? p + 1 : next;
        }
    }
    // The walk also ends on an exception, and the matches kept until then must not produce a
    // result.
    if (JSException.pending)
        return;
    if (matches.empty()) {
        JS_MakeStringOfBytes(result, s);
        return;
    }
    const auto length = static_cast<int32_t>(s.size());
    // The output is the text before the first match, then for each match its replacement and the
    // text up to the next match. Replacing /a/g by "x" in "aba" joins "", "x", "b", "x" and ""
    // into "xbx".
    std::string out = Piece(s.c_str(), length, 0, matches[0][0].start);
    for (size_t m = 0; m < matches.size(); ++m) {
        const Match& each = matches[m];
        if (callable) {
            // The function gets the whole match, the reported groups, the byte offset and the
            // whole text. The vector is built anew for each match because CallReplacer releases
            // its values.
            std::vector<ScriptValue> arguments;
            for (const Capture& capture : each)
                arguments.push_back(TextValue(capture.text));
            arguments.emplace_back();
            SetReal(&arguments.back(), each[0].start);
            arguments.push_back(TextValue(s));
            if (!CallReplacer(replaceValue, arguments, out))
                return;
        } else {
            ExpandPattern(out, r, s, each);
        }
        const int32_t to = m + 1 < matches.size() ? matches[m + 1][0].start : length;
        // Where the next match starts before this one ends, Piece gives an empty text.
        out += Piece(s.c_str(), length, each[0].end, to);
    }
    JS_MakeStringOfBytes(result, out);
}

// ---- split ----

void SplitText(QZObjectBase* array, const std::string& s, const std::string& r, int32_t limit)
{
    const size_t length = s.size();
    // The bound test comes first, so a separator never matches beyond the end. That keeps q from
    // jumping over length, which the q != length loop below depends on.
    const auto matchesAt = [&](size_t q) { return q + r.size() <= length && s.compare(q, r.size(), r) == 0; };
    // An empty text gives no elements when the separator is empty too, and otherwise one empty
    // element.
    if (length == 0) {
        if (!matchesAt(0))
            Append(array, s);
        return;
    }
    size_t p = 0;
    int32_t count = 0;
    // p is where the current piece starts and q where the separator is tried. For "a,b" the match
    // at q = 1 adds "a" and moves both to 2; the rest, "b", is added after the loop. A text ending
    // in its separator therefore gets an empty last piece.
    for (size_t q = 0; q != length;) {
        const size_t e = q + r.size();
        // e equals p only for an empty separator at the start of a piece. Stepping on there keeps
        // the loop moving and gives one-byte pieces: "abc" becomes "a", "b", "c".
        if (!matchesAt(q) || e == p) {
            ++q;
            continue;
        }
        Append(array, s.substr(p, q - p));
        // count is at least 1 here, so a negative limit never matches and means no limit.
        if (++count == limit)
            return;
        p = e;
        q = p;
    }
    Append(array, s.substr(p));
}

void SplitPattern(QZObjectBase* array, const std::string& s, QZObjectBase* regexp, int32_t limit)
{
    const auto length = static_cast<int32_t>(s.size());
    std::vector<int> vector;
    if (length == 0) {
        if (JS_RegExp_Match(regexp, s.c_str(), 0, 0, vector) < 0)
            Append(array, s);
        return;
    }
    int32_t p = 0;
    int32_t count = 0;
    for (int32_t q = 0; q < length;) {
        const int rc = JS_RegExp_Match(regexp, s.c_str(), length, q, vector);
        // No match from q means none from any later start either.
        if (rc < 0)
            break;
        const int32_t e = vector[1];
        // A match ending where the current piece starts would split off nothing, so the search is
        // repeated a byte later.
        if (e == p) {
            ++q;
            continue;
        }
        Append(array, Piece(s.c_str(), length, p, vector[0]));
        if (++count == limit)
            return;
        // Groups go between the pieces and count towards the limit. Splitting "a1b" by /(\d)/
        // gives "a", "1", "b", and with limit 2 it stops after "1".
        for (int i = 1; i < rc; ++i) {
            Append(array, vector[2 * i] < 0 ? std::string() : Piece(s.c_str(), length, vector[2 * i], vector[2 * i + 1]));
            if (++count == limit)
                return;
        }
        p = e;
        // A match that ends before its search start (\K inside an assertion) moves on by a byte.
        q = e > q ? e : q + 1;
    }
    Append(array, Piece(s.c_str(), length, p, length));
}

} // namespace

// Without "global" the answer is whatever RegExp_exec gives. With it, RegExp_exec is repeated and
// element 0 of each answer is collected, or null is returned when nothing was found.
void String_match(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue subject;
    if (!JS_ThisText(self, &subject))
        return;
    ScriptValue holder;
    QZObjectBase* regexp = JS_RegExp_From(JS_ArgumentOrUndefined(count, arguments, 0), &holder);
    if (!regexp) {
        ReleaseValue(&subject);
        return;
    }
    if (!JS_RegExp_IsGlobal(regexp)) {
        RegExp_exec(result, reinterpret_cast<CInstance*>(regexp), nullptr, 1, &subject);
        ReleaseValue(&subject);
        return;
    }
    // The repeated calls share their position through lastIndex, so a value left by earlier use
    // has to be cleared first.
    JS_RegExp_SetLastIndex(regexp, 0, false);
    ScriptValue array;
    JS_CreateArrayObject(&array, nullptr, nullptr, 0, nullptr);
    int32_t previous = 0;
    int32_t found = 0;
    while (!JSException.pending) {
        ScriptValue r;
        SetUndefined(&r);
        RegExp_exec(&r, reinterpret_cast<CInstance*>(regexp), nullptr, 1, &subject);
        if (!IsObjectValue(&r))
            break;
        ScriptValue lastIndex;
        JS_Object_GetValue(regexp, &lastIndex, "lastIndex");
        // A lastIndex that is not of the number kind counts as 0 and so takes the move-on branch
        // below.
        const auto thisIndex = static_cast<int32_t>(ValueKindOf(&lastIndex) == VALUE_NUMBER ? lastIndex.real : 0);
        ReleaseValue(&lastIndex);
        // Where the last capture ends at or before the previous start, the next
        // search starts a byte later, so that the walk always moves on.
        if (thisIndex <= previous) {
            // An empty match at 0 leaves lastIndex at 0, which is not past previous; both become
            // 1, and the next call cannot find the same match again.
            JS_RegExp_SetLastIndex(regexp, previous + 1, false);
            previous = previous + 1;
        } else {
            previous = thisIndex;
        }
        QZObjectBase* store = JS_ElementStoreOf(r.obj);
        if (store && JS_ElementStoreLength(store) > 0) {
            ScriptValue element;
            CopyValue(&element, JS_ElementStoreCell(store, 0));
            if (JS_ElementStore_Set(JS_ElementStoreOf(array.obj), static_cast<uint32_t>(found), &element))
                JS_ElementStoreCell(JS_ElementStoreOf(array.obj), found)->flags = kAttrAll;
            ReleaseValue(&element);
        }
        // found is both the match count and the next array index.
        ++found;
    }
    ReleaseValue(&subject);
    if (JSException.pending)
        return;
    if (found == 0)
        SetNull(result);
    else
        *result = array;
}

// Searches once from 0, without reading "global" or touching lastIndex here. The result is the
// byte offset of the match, or -1.
void String_search(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue subject;
    if (!JS_ThisText(self, &subject))
        return;
    ScriptValue holder;
    QZObjectBase* regexp = JS_RegExp_From(JS_ArgumentOrUndefined(count, arguments, 0), &holder);
    if (!regexp) {
        ReleaseValue(&subject);
        return;
    }
    const char* text = ValueStringOrEmpty(&subject);
    std::vector<int> vector;
    const int rc =
        JS_RegExp_Match(regexp, text, static_cast<int32_t>(std::strlen(text)), 0, vector, "unknown error\n");
    SetReal(result, rc < 0 ? -1 : vector[0]);
    // text was taken from subject, so the release has to wait until the match is done.
    ReleaseValue(&subject);
}

// Only a RegExp object goes to the pattern routine; other search values, objects included, are
// converted to text. s is a copy, so subject can be released before either routine runs script
// code.
void String_replace(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue subject;
    if (!JS_ThisText(self, &subject))
        return;
    const std::string s = ValueStringOrEmpty(&subject);
    ReleaseValue(&subject);
    const ScriptValue* searchValue = JS_ArgumentOrUndefined(count, arguments, 0);
    const ScriptValue* replaceValue = JS_ArgumentOrUndefined(count, arguments, 1);
    if (IsObjectValue(searchValue) && JS_IsRegExpObject(searchValue->obj))
        ReplacePattern(result, s, searchValue->obj, replaceValue);
    else
        ReplacePlain(result, s, searchValue, replaceValue);
}

void String_split(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue subject;
    if (!JS_ThisText(self, &subject))
        return;
    const std::string s = ValueStringOrEmpty(&subject);
    ReleaseValue(&subject);
    int32_t limit = -1;
    // An undefined limit is treated like a missing one and leaves -1, no limit.
    if (count >= 2 && ValueKindOf(&arguments[1]) != VALUE_UNDEFINED) {
        ScriptValue number;
        SetReal(&number, 0);
        F_JS_ToUint32(&number, &arguments[1]);
        if (JSException.pending)
            return;
        // Limits from 2147483648 up turn negative, 4294967295 becoming -1, and so act as no limit
        // in the split routines.
        limit = static_cast<int32_t>(static_cast<uint32_t>(number.real));
    }
    const ScriptValue* separator = JS_ArgumentOrUndefined(count, arguments, 0);
    ScriptValue array;
    JS_CreateArrayObject(&array, nullptr, nullptr, 0, nullptr);
    if (ValueKindOf(separator) == VALUE_UNDEFINED) {
        Append(array.obj, s);
        *result = array;
        return;
    }
    QZObjectBase* regexp = IsObjectValue(separator) && JS_IsRegExpObject(separator->obj) ? separator->obj : nullptr;
    std::string r;
    if (!regexp) {
        ScriptValue text;
        if (!JS_TextOf(separator, &text))
            return;
        r = ValueStringOrEmpty(&text);
        ReleaseValue(&text);
    }
    // Zero has to be handled here: the split routines compare the limit only after adding an
    // element, when count is already 1, and would never stop at 0.
    if (limit != 0) {
        if (regexp)
            SplitPattern(array.obj, s, regexp, limit);
        else
            SplitText(array.obj, s, r, limit);
    }
    if (!JSException.pending)
        *result = array;
}
