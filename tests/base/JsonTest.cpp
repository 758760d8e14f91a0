/*
 * Feeds texts from memory to the Json reader and checks the result code, the line counter and the
 * tree it builds. Most tests go through parseText and compare the root in the short form that
 * compact gives, where a root without a value is "~". Later tests add a filter, which sees each
 * finished value and can drop it or stop the parse with a code of its own, and then use the find
 * functions on the tree. One Json may parse many times; each parse starts with a fresh line count
 * and replaces the old root.
 */
#include "base/Json.h"
#include "tests/support/JsonMemoryIo.h"

#include <gtest/gtest.h>

#include <string>
#include <strings.h>

namespace {

struct Case
{
    const char* name;
    std::string text;
    JsonError result;
    // Null skips the comparison, so that such a case checks the result code alone.
    const char* tree; // compact form of the root after the parse
};

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST(JsonReader, ResultsAndTreesOfSmallTexts)
{
    const std::string s63(63, 'x');
    // A number ends at the first byte that cannot belong to it, so "7" at the end of input gives 3
    // while "7\n" gives 7. The parse stops as soon as the root is complete: "1.5" at top level
    // yields 1 and the rest is not looked at, but in "[1.5]" the dot stands where a comma or
    // bracket is due, which gives 4. Integers wrap at 32 bits, so 4294967297, which is 2 to the
    // power of 32 plus 1, becomes 1.
    const Case cases[] = {
        {"empty array", "[]", 0, "[]"},
        {"comma before bracket", "[1,2,]", 0, "[1,2]"},
        {"empty object", "{}", 4, "~"},
        {"comma before brace", "{\"a\":1,}", 4, "~"},
        {"integer with line feed", "7\n", 0, "7"},
        {"integer at end of input", "7", 3, "~"},
        {"only a comment", "// note", 3, "~"},
        {"only a comment and line feed", "// note\n", 4, "~"},
        {"empty input", "", 4, "~"},
        {"blank input", " \r\n\t", 4, "~"},
        {"text after root never read", "[1]// no line feed", 0, "[1]"},
        {"garbage after root never read", "{\"a\":1}\x01\xff tail", 0, "{\"a\":1}"},
        {"true", "true", 3, "~"},
        {"null in array", "[null]", 3, "~"},
        {"single quote", "'a'", 3, "~"},
        {"fraction after member", "{\"a\":1.5}", 3, "~"},
        {"fraction after element", "[1.5]", 4, "~"},
        {"fraction at top level", "1.5", 0, "1"},
        {"lone minus", "[-,1]", 0, "[0,1]"},
        {"minus zero", "[-0]", 0, "[0]"},
        {"wrapping integer", "[4294967297]", 0, "[1]"},
        {"most negative", "[-2147483648,2147483647]", 0, "[-2147483648,2147483647]"},
        {"63-byte string", "\"" + s63 + "\"", 0, nullptr},
        {"64-byte string", "\"" + s63 + "x\"", 3, "~"},
        {"64-byte key", "{\"" + s63 + "x\":1}", 4, "~"},
        {"escape u stays", "\"\\u00e9\"", 0, "\"\\u00e9\""},
        {"tab in string", "\"a\tb\"", 3, "~"},
        {"line feed in string", "[\"a\nb\"]", 3, "~"},
        {"tab between tokens", "[\t1\t]", 0, "[1]"},
        {"utf-8 in string", "[\"\xc5\xbdlu\xc5\xa5\"]", 0, "[\"\xc5\xbdlu\xc5\xa5\"]"},
        {"byte above 0x7f between tokens", "[\xc3\xa9]", 3, "~"},
        {"zero byte", std::string("[1,\0", 4) + "]", 3, "~"},
        {"single slash", "[1/2]", 4, "~"},
        {"slash then other", "/x", 3, "~"},
        {"missing comma", "[1 2]", 4, "~"},
        {"key not a string", "{1:2}", 4, "~"},
        {"missing colon", "{\"a\" 1}", 4, "~"},
        {"bracket as member value", "{\"a\":]}", 4, "~"},
        {"brace closing array", "[1}", 4, "~"},
        {"duplicate keys kept", "{\"a\":1,\"A\":2,\"a\":3}", 0, "{\"a\":1,\"A\":2,\"a\":3}"},
        {"nested", "{\"a\":[{\"b\":\"c\"},[]],\"d\":-5}", 0, "{\"a\":[{\"b\":\"c\"},[]],\"d\":-5}"},
        {"comment between tokens", "[1,// one\n2 // two\n]", 0, "[1,2]"},
        {"truncated in string", "{\"a\":\"bc", 3, "~"},
        {"truncated in number", "[1,2", 3, "~"},
        {"truncated after number", "[1,2 ", 4, "~"},
        {"truncated after key", "{\"a\"", 4, "~"},
        {"truncated after comma", "[1,", 4, "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that no tree or error of an earlier case can pass for a
        // result of this one.
        Json json;
        EXPECT_EQ(parseText(json, c.text), c.result);
        EXPECT_EQ(json.error, c.result);
        if (c.tree) {
            EXPECT_EQ(compact(&json.root), c.tree);
        }
    }
}

TEST(JsonReader, EscapesAndTheStringLimitCountResolvedBytes)
{
    Json json;
    // In the JSON text the quote, backslash, n, r and t escapes each shrink to one byte, while the
    // unknown ones, slash and q, keep their backslash and stay two bytes long.
    ASSERT_EQ(parseText(json, "[\"q\\\"b\\\\n\\nr\\rt\\ts\\/x\\q\"]"), 0);
    EXPECT_STREQ(Json::findString(0, json.root.getArray())->c_str(), "q\"b\\n\nr\rt\ts\\/x\\q");

    // 62 plain bytes and one escape resolve to 63 bytes: accepted; an unknown escape keeps two.
    EXPECT_EQ(parseText(json, "\"" + std::string(62, 'a') + "\\n\""), 0);
    EXPECT_EQ(json.root.getString()->length(), 63);
    // 62 plain bytes plus the two kept bytes make 64, one more than the limit of 63.
    EXPECT_EQ(parseText(json, "\"" + std::string(62, 'a') + "\\/\""), 3);
}

TEST(JsonReader, LineCounterStopsAtTheFault)
{
    Json json;
    EXPECT_EQ(parseText(json, "[1,\n2,\r\n// c\n  x]"), 3);
    EXPECT_EQ(json.line, 4);
    // Here the input just ends after two line feeds, which leaves the counter at 3 and shows that
    // it started again from 1.
    EXPECT_EQ(parseText(json, "[1,\n2\n"), 4);
    EXPECT_EQ(json.line, 3);
    // The line feed that ends a number is counted once.
    EXPECT_EQ(parseText(json, "{\"a\":1\n,\"b\":2\n,x"), 4);
    // Both line feeds directly follow a number; counting each of them twice would give 5 instead
    // of 3.
    EXPECT_EQ(json.line, 3);
}

TEST(JsonReader, NestingIsLimitedTo64Levels)
{
    // 64 is the deepest nesting accepted and 65 the first refused. The depth of 100000 shows that
    // the limit acts while the text is read, before such a file can use up the stack.
    const struct
    {
        int depth;
        JsonError result;
    } cases[] = {{63, 0}, {64, 0}, {65, 4}, {100000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        Json json;
        EXPECT_EQ(parseText(json, repeat("[", c.depth) + repeat("]", c.depth)), c.result);
        std::string objects;
        for (int i = 0; i < c.depth; ++i)
            objects += "{\"a\":";
        objects += "1" + repeat("}", c.depth);
        EXPECT_EQ(parseText(json, objects), c.result);
        // A truncated deep file: too deep is found before the end.
        EXPECT_EQ(parseText(json, repeat("[", c.depth) + "1"), c.depth > 64 ? 4 : 3);
    }
}

TEST(JsonReader, EveryTokenSurvivesTheChunkEdge)
{
    const std::string document =
        "{\"Type\":\"Servo\",\"Name\":\"a\\\"b\\\\c\\u00e9\xc3\xa9\",// note\n"
        "\"List\":[1,-23,456789,-2147483648,[],{\"k\":\"v\"},],\r\n\t\"Last\":-0,\"End\":\"" +
        std::string(63, 'z') + "\"}";
    // The short form writes strings with their escapes resolved, so the quote and backslash stand
    // bare here. The comment and the comma before the bracket are gone, and -0 has become 0.
    const std::string expected =
        "{\"Type\":\"Servo\",\"Name\":\"a\"b\\c\\u00e9\xc3\xa9\",\"List\":[1,-23,456789,-2147483648,[],"
        "{\"k\":\"v\"}],\"Last\":0,\"End\":\"" +
        std::string(63, 'z') + "\"}";
    // Each step moves the document one byte further. With 131 offsets against chunks of 128 bytes,
    // each byte of the document comes to lie at a chunk edge at least once.
    for (int pad = 0; pad <= 130; ++pad) {
        SCOPED_TRACE(pad);
        // The shift is made once with blanks, once with a comment and once with line feeds, since
        // each is skipped in its own way. The comment is two bytes longer than pad; for pad 0 it
        // would be a single slash, which is a fault, so it is left empty.
        const std::string paddings[] = {
            std::string(static_cast<size_t>(pad), ' '),
            pad == 0 ? std::string() : "/" + std::string(static_cast<size_t>(pad), '/') + "\n",
            std::string(static_cast<size_t>(pad), '\n'),
        };
        for (const std::string& padding : paddings) {
            for (int chunk : {128, 1, 7}) {
                // Chunks of 1 and 7 bytes already have an edge every few bytes, so pads 0 to 8
                // cover each alignment and the larger ones would just cost time.
                if (chunk != 128 && pad > 8)
                    continue;
                Json json;
                ASSERT_EQ(parseText(json, padding + document, nullptr, nullptr, chunk), 0);
                EXPECT_EQ(compact(&json.root), expected);
            }
        }
        // A top-level number needs one more byte after it, wherever the chunk ends.
        Json json;
        EXPECT_EQ(parseText(json, std::string(static_cast<size_t>(pad), ' ') + "-1234567\n"), 0);
        EXPECT_EQ(*json.root.getInt(), -1234567);
        // Without the line feed the number is still open when the input ends, so the result is 3
        // for each pad, even where the digits end exactly with a chunk.
        EXPECT_EQ(parseText(json, std::string(static_cast<size_t>(pad), ' ') + "-1234567"), 3);
    }
}

TEST(JsonReader, ReaderIsBegunAndEndedOnce)
{
    MemoryInput input;
    input.text = "[1,2,3]";
    Json json;
    ASSERT_EQ(json.Parse(memoryReader, nullptr, &input, nullptr), 0);
    EXPECT_EQ(input.begins, 1);
    EXPECT_EQ(input.ends, 1);
    // The seven bytes fit into the first chunk and the root ends with its bracket, so the reader
    // is not asked again to learn that the input is over.
    EXPECT_EQ(input.reads, 1);
}

TEST(JsonReader, ReaderThatCannotStartGivesIoErrorOnLineOne)
{
    Json json;
    // Gives the object a tree first, so the checks below show that a parse which cannot start
    // still clears the old root and resets the line.
    ASSERT_EQ(parseText(json, "[1]"), 0);
    EXPECT_EQ(Json().Parse(
                  [](unsigned char*, int, bool, const void*) { return -1; }, nullptr, "x", nullptr),
              2);
    EXPECT_EQ(json.Parse([](unsigned char*, int, bool, const void*) { return -1; }, nullptr, "x", nullptr), 2);
    EXPECT_EQ(json.line, 1);
    EXPECT_EQ(json.root.kind, JSON_NONE);
}

namespace {

struct FilterLog
{
    // Kinds in the order of the filter calls, dropped and stopping values included, because the
    // entry is made before the decision.
    std::vector<JsonGrammar> kinds;
    JsonGrammar dropKind = JSON_NONE;
    // The default matches no parsed value, so a log left as it is never stops the parse.
    JsonGrammar stopKind = JSON_NONE;
    int stopCode = 0;
    int stopAt = 0; // stops at the stopAt-th value of stopKind
    int seen = 0;
};

bool logFilter(JsonValue* value, JsonError* error, void* context)
{
    FilterLog* log = static_cast<FilterLog*>(context);
    // The error is still clear on entry, which also proves that the filter is not called again
    // once a stop code is set.
    EXPECT_EQ(*error, 0);
    log->kinds.push_back(value->kind);
    // The counter moves just for values of stopKind, since the second test is skipped for other
    // kinds. With stopAt 0 the first such value stops the parse.
    if (value->kind == log->stopKind && log->seen++ == log->stopAt)
        *error = log->stopCode;
    return value->kind != log->dropKind;
}

} // namespace

TEST(JsonReader, FilterSeesEveryValueInnermostFirstAndTheRootLast)
{
    FilterLog log;
    Json json;
    ASSERT_EQ(parseText(json, "{\"a\":[1,\"s\"],\"b\":{\"c\":2}}", logFilter, &log), 0);
    // Traced through the text: 1, "s", then their array; 2, then the object around it; the outer
    // object at the end. A container is offered once its content is complete.
    const std::vector<JsonGrammar> expected = {JSON_INTEGER, JSON_STRING, JSON_ARRAY, JSON_INTEGER,
                                               JSON_OBJECT, JSON_OBJECT};
    EXPECT_EQ(log.kinds, expected);
    EXPECT_EQ(compact(&json.root), "{\"a\":[1,\"s\"],\"b\":{\"c\":2}}");
}

TEST(JsonReader, FilterDropsAndStops)
{
    {
        FilterLog log;
        log.dropKind = JSON_OBJECT;
        Json json;
        EXPECT_EQ(parseText(json, "[{\"a\":1},{\"b\":2},3]", logFilter, &log), 0);
        // Dropped elements leave no gap in the array, so 3 moves to the front.
        EXPECT_EQ(compact(&json.root), "[3]");
        EXPECT_EQ(parseText(json, "{\"a\":{\"b\":2}}", logFilter, &log), 0);
        // Both objects are dropped here, the inner one and then the root. That is no error: the
        // parse gives 0 with an empty root.
        EXPECT_EQ(json.root.kind, JSON_NONE);
    }
    {
        FilterLog log;
        log.stopKind = JSON_OBJECT;
        log.stopCode = 6;
        Json json;
        EXPECT_EQ(parseText(json, "[{\"a\":1},{\"b\":2}]", logFilter, &log), 6);
        EXPECT_EQ(json.error, 6);
        EXPECT_EQ(log.kinds.size(), 2u); // the member's integer, then the object that stopped it
        // The part of the array read so far is thrown away with the stop, and the second object is
        // never reached.
        EXPECT_EQ(json.root.kind, JSON_NONE);
    }
    {
        // A stop code on an array inside an array or object is not lost.
        for (const char* text : {"[[1],2]", "{\"a\":[1],\"b\":2}", "[{\"a\":[1]}]"}) {
            SCOPED_TRACE(text);
            FilterLog log;
            log.stopKind = JSON_ARRAY;
            log.stopCode = 21;
            Json json;
            // The code has to travel up through each enclosing container, two of them in the third
            // text, while the filter itself returned true for the array.
            EXPECT_EQ(parseText(json, text, logFilter, &log), 21);
        }
    }
    {
        // The root itself: dropped with a code, kept with a code.
        FilterLog log;
        log.dropKind = JSON_ARRAY;
        log.stopKind = JSON_ARRAY;
        log.stopCode = 9;
        Json json;
        EXPECT_EQ(parseText(json, "[1]", logFilter, &log), 9);
        EXPECT_EQ(json.root.kind, JSON_NONE);
        FilterLog keep;
        keep.stopKind = JSON_INTEGER;
        keep.stopCode = 7;
        EXPECT_EQ(parseText(json, "5\n", logFilter, &keep), 7);
        // A root that the filter keeps stays readable even though the parse reports a code. This
        // differs from a stop further inside, which leaves no root.
        EXPECT_EQ(compact(&json.root), "5");
    }
}

TEST(JsonReader, LookupIgnoresCaseAndSortsTheMembersInPlace)
{
    Json json;
    ASSERT_EQ(parseText(json, "{\"Type\":\"Servo\",\"zeta\":1,\"Alpha\":2,\"beta\":[3],\"GAMMA\":{\"x\":4},"
                              "\"_u\":5,\"delta\":-6}"),
              0);
    Vector<JsonKeyValue*>* object = json.root.getObject();
    ASSERT_NE(object, nullptr);
    // The parser leaves the members in the order of the file; sorting is put off until the first
    // lookup by key.
    EXPECT_FALSE(object->isSorted());
    ASSERT_NE(Json::findString("TYPE", object), nullptr);
    EXPECT_STREQ(Json::findString("TYPE", object)->c_str(), "Servo");
    // The lookup changed the object itself, so positions taken before it no longer name the same
    // members. The vector pointer stays valid.
    EXPECT_TRUE(object->isSorted());
    // The underscore comes first because letters compare as lower case: its code 0x5f is below 'a'
    // at 0x61, though above 'Z' at 0x5a.
    EXPECT_EQ(compact(&json.root),
              "{\"_u\":5,\"Alpha\":2,\"beta\":[3],\"delta\":-6,\"GAMMA\":{\"x\":4},\"Type\":\"Servo\",\"zeta\":1}");
    // The seven members are of four kinds, and each find function answers for its own kind alone,
    // so a key counts as found if one of them knows it.
    for (const char* key : {"_u", "alpha", "BETA", "Delta", "gamma", "type", "ZETA"})
        EXPECT_TRUE(Json::findString(key, object) || Json::findInt(key, object) || Json::findArray(key, object) ||
                    Json::findObject(key, object))
            << key;
    EXPECT_EQ(*Json::findInt("delta", object), -6);
    EXPECT_EQ(*Json::findInt(0, Json::findArray("beta", object)), 3);
    EXPECT_EQ(*Json::findInt("x", Json::findObject("gamma", object)), 4);
    // Missing keys, other kinds and null arguments.
    EXPECT_EQ(Json::findInt("Type", object), nullptr);
    EXPECT_EQ(Json::findString("alpha", object), nullptr);
    EXPECT_EQ(Json::findArray("gamma", object), nullptr);
    EXPECT_EQ(Json::findObject("beta", object), nullptr);
    // One letter too few and one too many: the whole key has to match, not a common start.
    EXPECT_EQ(Json::findInt("alph", object), nullptr);
    EXPECT_EQ(Json::findInt("alphaa", object), nullptr);
    EXPECT_EQ(Json::findInt(nullptr, object), nullptr);
    EXPECT_EQ(Json::findInt("a", nullptr), nullptr);
    Vector<JsonKeyValue*> empty;
    EXPECT_EQ(Json::findInt("a", &empty), nullptr);
}

TEST(JsonReader, LookupFindsEveryKeyOfLargeObjects)
{
    // The counts range from a single member to 257, so the search meets odd and even sizes and
    // hits at both ends.
    for (int count : {1, 2, 3, 9, 64, 257}) {
        SCOPED_TRACE(count);
        std::string text = "{";
        // Multiplying by 7919 modulo 1000 scatters the keys, for example K0, K919 and K838 for 0,
        // 1 and 2. No key repeats below 1000 members, as 7919 and 1000 share no factor, so each
        // lookup has one right answer.
        for (int i = count - 1; i >= 0; --i)
            text += "\"K" + std::to_string(i * 7919 % 1000) + "\":" + std::to_string(i) + (i ? "," : "}");
        Json json;
        ASSERT_EQ(parseText(json, text), 0);
        Vector<JsonKeyValue*>* object = json.root.getObject();
        for (int i = 0; i < count; ++i) {
            int* found = Json::findInt(("k" + std::to_string(i * 7919 % 1000)).c_str(), object);
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(*found, i);
        }
        // By now the lookups have sorted the members; neighbours are compared without case, in the
        // order the search relies on.
        for (unsigned i = 1; i < object->count(); ++i)
            EXPECT_LE(strcasecmp((*object)[i - 1]->key.c_str(), (*object)[i]->key.c_str()), 0);
    }
}

TEST(JsonReader, ElementsByIndex)
{
    Json json;
    ASSERT_EQ(parseText(json, "[1,\"a\",[2],{\"b\":3}]"), 0);
    Vector<JsonValue*>* array = json.root.getArray();
    EXPECT_EQ(*Json::findInt(0, array), 1);
    EXPECT_STREQ(Json::findString(1, array)->c_str(), "a");
    EXPECT_NE(Json::findArray(2, array), nullptr);
    EXPECT_NE(Json::findObject(3, array), nullptr);
    EXPECT_EQ(Json::findString(0, array), nullptr);
    // Indexes below zero and at the count are answered with null, like an element of another kind.
    EXPECT_EQ(Json::findInt(-1, array), nullptr);
    EXPECT_EQ(Json::findInt(4, array), nullptr);
    EXPECT_EQ(Json::findInt(0, nullptr), nullptr);
    EXPECT_EQ(array->count(), 4u); // lookups never grow the array
}

TEST(JsonReader, ValuesOwnTheirContent)
{
    JsonValue value;
    int seven = 7;
    value.setValue(JSON_INTEGER, &seven);
    EXPECT_EQ(*value.getInt(), 7);
    EXPECT_EQ(value.getString(), nullptr);
    // The string is handed over as a heap object and not deleted here: the value owns it from now
    // on and frees it when it gets new content.
    value.setValue(JSON_STRING, new String("text"));
    EXPECT_STREQ(value.getString()->c_str(), "text");
    EXPECT_EQ(value.getInt(), nullptr);
    auto* array = new Vector<JsonValue*>();
    array->append(new JsonValue());
    value.setValue(JSON_ARRAY, array);
    // The same pointer comes back, so the array is taken over and not copied. It must not be
    // deleted by the caller.
    EXPECT_EQ(value.getArray(), array);
    value.reset();
    EXPECT_EQ(value.kind, JSON_NONE);
    EXPECT_EQ(value.content, nullptr);
}
