/*
 * Reads JSON text into a tree of values, looks members up in it, and writes JSON from that tree or
 * call by call. Both directions share one small buffer: a reader callback refills it while
 * nextToken, parseValue, parseArray and parseObject build the tree, and a writer callback empties
 * it as put fills it. The first write error sticks and stops further output. The callbacks further
 * down connect this to files, memory, strings and digests. Those for files must be called as open,
 * pieces, close, because they keep shared state under JsonFileLock from the open to the close.
 */
#include "base/Json.h"

#include "base/FileHelpers.h"
#include "base/JsonFileLock.h"
#include "base/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <strings.h>
#include <unistd.h>

namespace {

// In the place of a value parseValue turns TOKEN_ERROR into JSON_ERROR_LEXICAL, while TOKEN_END
// and misplaced punctuation become JSON_ERROR_SYNTAX.
enum Token {
    TOKEN_OPEN_ARRAY = 0,
    TOKEN_CLOSE_ARRAY = 1,
    TOKEN_OPEN_OBJECT = 2,
    TOKEN_CLOSE_OBJECT = 3,
    TOKEN_COLON = 4,
    TOKEN_COMMA = 5,
    TOKEN_STRING = 6,
    TOKEN_INTEGER = 7,
    TOKEN_END = 8,
    TOKEN_ERROR = 9,
};

// Deeper input is refused instead of recursing without a bound.
const int maxDepth = 64;

// The token text holds at most 63 bytes.
const int tokenCapacity = static_cast<int>(cMAX_TEXT_LENGTH) + 1;

// Deletes the content as the type its kind names, and with it the whole subtree, through the
// destructors of the elements and members. The kind must match the content, or it would be deleted
// as the wrong type or not at all.
void freeContent(JsonGrammar kind, void* content)
{
    if (!content)
        return;
    if (kind == JSON_STRING) {
        delete static_cast<String*>(content);
    } else if (kind == JSON_ARRAY) {
        Vector<JsonValue*>* array = static_cast<Vector<JsonValue*>*>(content);
        for (unsigned i = 0; i < array->count(); ++i)
            delete (*array)[i];
        delete array;
    } else if (kind == JSON_OBJECT) {
        Vector<JsonKeyValue*>* object = static_cast<Vector<JsonKeyValue*>*>(content);
        for (unsigned i = 0; i < object->count(); ++i)
            delete (*object)[i];
        delete object;
    }
}

// Case is ignored, so "type" and "Type" are one key. The sort and the binary search in findMember
// must use the same order, or the search would miss members that are there.
int compareKeys(const JsonKeyValue* a, const JsonKeyValue* b)
{
    return strcasecmp(a->key.c_str(), b->key.c_str());
}

// Sorts the object in place when it is not sorted yet, then searches by halves. A lookup can
// therefore change the order of the members, which a later Serialize writes out, and an index
// taken before it may name another member afterwards; pointers to members stay good. Among equal
// keys it returns whichever the search meets first.
JsonKeyValue* findMember(const char* key, Vector<JsonKeyValue*>* object)
{
    if (!object || !key)
        return nullptr;
    const int count = static_cast<int>(object->count());
    if (count == 0)
        return nullptr;
    if (!object->isSorted()) {
        // Shell sort with halving gaps; swaps walk back by the gap while the pair is out of order.
        for (int gap = count / 2; gap > 0; gap /= 2) {
            // With 5 members the gaps are 2 and then 1. The last pass, at gap 1, is a plain
            // insertion sort, so the order is complete whatever the earlier passes left.
            for (int i = gap; i < count; ++i) {
                for (int j = i - gap; j >= 0; j -= gap) {
                    // References to the slots of the vector, so the swap exchanges the stored
                    // pointers and copies no member.
                    JsonKeyValue*& left = (*object)[static_cast<unsigned>(j)];
                    JsonKeyValue*& right = (*object)[static_cast<unsigned>(j + gap)];
                    if (compareKeys(left, right) <= 0)
                        break;
                    JsonKeyValue* swap = left;
                    left = right;
                    right = swap;
                }
            }
        }
        object->markSorted();
    }
    int low = 0;
    int high = count - 1;
    // With keys a, c, e, g and a search for e, the range 0 to 3 looks at 1 (c, too low), then the
    // range 2 to 3 looks at 2 and finds it. A missing key ends with low above high.
    while (low <= high) {
        const int middle = (low + high) / 2;
        JsonKeyValue* member = (*object)[static_cast<unsigned>(middle)];
        const int order = strcasecmp(member->key.c_str(), key);
        if (order > 0)
            high = middle - 1;
        else if (order < 0)
            low = middle + 1;
        else
            return member;
    }
    return nullptr;
}

JsonValue* findElement(int index, Vector<JsonValue*>* array)
{
    if (!array || index < 0 || static_cast<unsigned>(index) >= array->count())
        return nullptr;
    return (*array)[static_cast<unsigned>(index)];
}

} // namespace

JsonValue::~JsonValue()
{
    freeContent(kind, content);
}

// The getters give null for a value of another kind and convert nothing: the number 5 is not found
// as the text "5".
String* JsonValue::getString()
{
    return kind == JSON_STRING ? static_cast<String*>(content) : nullptr;
}

int* JsonValue::getInt()
{
    return kind == JSON_INTEGER ? &integer : nullptr;
}

Vector<JsonValue*>* JsonValue::getArray()
{
    return kind == JSON_ARRAY ? static_cast<Vector<JsonValue*>*>(content) : nullptr;
}

Vector<JsonKeyValue*>* JsonValue::getObject()
{
    return kind == JSON_OBJECT ? static_cast<Vector<JsonKeyValue*>*>(content) : nullptr;
}

// Takes ownership of data for strings, arrays and objects, but copies an integer. The old content
// is freed first, so data must not point into this value; handed its own integer, it would end up
// as 0. A null pointer for an integer gives 0 too. For a kind without content data is ignored and
// stays the caller's.
void JsonValue::setValue(JsonGrammar newKind, void* data)
{
    freeContent(kind, content);
    content = nullptr;
    integer = 0;
    kind = newKind;
    if (newKind == JSON_INTEGER) {
        if (data)
            integer = *static_cast<int32_t*>(data);
    } else if (newKind == JSON_STRING || newKind == JSON_ARRAY || newKind == JSON_OBJECT) {
        content = data;
    }
}

void JsonValue::reset()
{
    freeContent(kind, content);
    kind = JSON_NONE;
    integer = 0;
    content = nullptr;
}

// writerOpen_ must start false, because the destructor calls writer_ when it is set, and writer_
// is still null here.
Json::Json()
    : line(1)
    , pretty(1)
    , buffer()
    , error(JSON_OK)
    , token_(tokenCapacity)
    , lastToken_(TOKEN_END)
    , reader_(nullptr)
    , filter_(nullptr)
    , writer_(nullptr)
    , lastItem_(JSON_NONE)
    , context_(nullptr)
    , filterContext_(nullptr)
    , number_(0)
    , depth_(0)
    , writerOpen_(false)
{
}

// A file that was opened for writing and not closed is given up here with one more call of the
// writer, so the context given to openFile must live until then.
Json::~Json()
{
    giveUpFile();
}

// Reader

bool Json::nextByte(unsigned char& c)
{
    // Once the reader has given 0 or less, end stays set and the reader is not called again. A
    // failed read and the end of the input look the same from here on.
    if (buffer.pos >= buffer.count) {
        if (buffer.end)
            return false;
        int n = reader_(reinterpret_cast<unsigned char*>(buffer.data), static_cast<int>(sizeof buffer.data), false, context_);
        if (n <= 0) {
            buffer.end = 1;
            buffer.pos = 0;
            buffer.count = 0;
            return false;
        }
        // Keeps pos inside the buffer even if a reader claims more bytes than it was offered.
        if (n > static_cast<int>(sizeof buffer.data))
            n = static_cast<int>(sizeof buffer.data);
        buffer.pos = 0;
        buffer.count = static_cast<int16_t>(n);
    }
    c = static_cast<unsigned char>(buffer.data[buffer.pos++]);
    if (c == '\n')
        ++line;
    return true;
}

// The byte just read is always still in the buffer, so it can be read again.
void Json::putBack(unsigned char c)
{
    // Needed after a number, whose end shows only in the byte that follows it. A newline is taken
    // off the line count again, or it would be counted twice.
    --buffer.pos;
    if (c == '\n')
        --line;
}

// Runs a state machine over the bytes until one token is complete, leaving a string in token_ and
// a number in number_. Each must be copied before a later token overwrites it. Input that ends
// between tokens gives TOKEN_END; input that ends inside a string, number or comment gives
// TOKEN_ERROR, so a number is complete only when a byte follows it.
int Json::nextToken()
{
    enum { Between, InString, Escape, InNumber, Slash, Comment } state = Between;
    bool negative = false;
    uint32_t value = 0;
    unsigned char c;
    for (;;) {
        if (!nextByte(c))
            return lastToken_ = (state == Between ? TOKEN_END : TOKEN_ERROR);
        switch (state) {
        case Between:
            switch (c) {
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                break;
            case '[':
                return lastToken_ = TOKEN_OPEN_ARRAY;
            case ']':
                return lastToken_ = TOKEN_CLOSE_ARRAY;
            case '{':
                return lastToken_ = TOKEN_OPEN_OBJECT;
            case '}':
                return lastToken_ = TOKEN_CLOSE_OBJECT;
            case ':':
                return lastToken_ = TOKEN_COLON;
            case ',':
                return lastToken_ = TOKEN_COMMA;
            case '"':
                token_.clear();
                state = InString;
                break;
            case '-':
                negative = true;
                value = 0;
                state = InNumber;
                break;
            case '/':
                state = Slash;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    negative = false;
                    value = c - '0';
                    state = InNumber;
                    break;
                }
                return lastToken_ = TOKEN_ERROR;
            }
            break;
        case InString:
            if (c == '"')
                return lastToken_ = TOKEN_STRING;
            // Control characters must come as escapes; quoteJsonText keeps to the same rule when
            // writing. Bytes from 0x80 up pass unchanged, so UTF-8 text comes through as it is.
            if (c < 0x20) {
                token_.clear();
                return lastToken_ = TOKEN_ERROR;
            }
            if (c == '\\') {
                state = Escape;
                break;
            }
            // A string that does not fit in token_ is an error and is not cut short.
            if (token_.append(static_cast<char>(c)))
                return lastToken_ = TOKEN_ERROR;
            break;
        case Escape: {
            char plain = 0;
            switch (c) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            default: break;
            }
            if (plain) {
                if (token_.append(plain))
                    return lastToken_ = TOKEN_ERROR;
            } else if (token_.append('\\') || token_.append(static_cast<char>(c))) {
                return lastToken_ = TOKEN_ERROR;
            }
            state = InString;
            break;
        }
        case InNumber:
            if (c >= '0' && c <= '9') {
                // Wraps like the 32-bit arithmetic the stored files were written against.
                value = value * 10u + static_cast<uint32_t>(c - '0');
                break;
            }
            // For "-12," value has reached 12 when the comma arrives; the comma goes back for the
            // next call and number_ becomes -12.
            putBack(c);
            // Negated as unsigned, so the lowest int, -2147483648, comes through without signed
            // overflow. Larger numbers wrap: 4294967295 is read as -1.
            number_ = static_cast<int32_t>(negative ? 0u - value : value);
            return lastToken_ = TOKEN_INTEGER;
        // Two slashes start a comment that runs to the end of the line; a single slash is an
        // error.
        case Slash:
            if (c != '/')
                return lastToken_ = TOKEN_ERROR;
            state = Comment;
            break;
        case Comment:
            if (c == '\n')
                state = Between;
            break;
        }
    }
}

// closesArray tells that the value position held ']', which ends an array early ("[]", "[1,]").
JsonError Json::parseValue(JsonValue* value, bool* closesArray)
{
    // The first token decides the kind, and containers recurse through parseArray and parseObject.
    // After an error value holds no content.
    switch (nextToken()) {
    case TOKEN_OPEN_ARRAY: {
        // depth_ counts the containers already open around this one, so 64 nested levels are read
        // and the 65th is refused.
        if (depth_ >= maxDepth)
            return JSON_ERROR_SYNTAX;
        Vector<JsonValue*>* array = new (std::nothrow) Vector<JsonValue*>();
        if (!array)
            return JSON_ERROR_MEMORY;
        // value owns the array before it is filled, so the reset after an error also frees the
        // elements read so far.
        value->setValue(JSON_ARRAY, array);
        ++depth_;
        const JsonError result = parseArray(array);
        --depth_;
        if (result)
            value->reset();
        return result;
    }
    case TOKEN_OPEN_OBJECT: {
        if (depth_ >= maxDepth)
            return JSON_ERROR_SYNTAX;
        Vector<JsonKeyValue*>* object = new (std::nothrow) Vector<JsonKeyValue*>();
        if (!object)
            return JSON_ERROR_MEMORY;
        value->setValue(JSON_OBJECT, object);
        ++depth_;
        const JsonError result = parseObject(object);
        --depth_;
        if (result)
            value->reset();
        return result;
    }
    case TOKEN_STRING: {
        // Copies the text, since token_ is used again for the next string.
        String* text = new (std::nothrow) String(token_);
        if (!text)
            return JSON_ERROR_MEMORY;
        value->setValue(JSON_STRING, text);
        return JSON_OK;
    }
    case TOKEN_INTEGER:
        value->setValue(JSON_INTEGER, &number_);
        return JSON_OK;
    case TOKEN_ERROR:
        return JSON_ERROR_LEXICAL;
    // An error for every caller but parseArray, which passes closesArray and takes it as the end
    // of its list.
    case TOKEN_CLOSE_ARRAY:
        if (closesArray)
            *closesArray = true;
        return JSON_ERROR_SYNTAX;
    default:
        return JSON_ERROR_SYNTAX;
    }
}

// Reads elements up to the closing bracket. The filter sees an element after everything inside it,
// because parseValue returns only when the whole subtree is read. An element it refuses is deleted
// at once, so a long list can be worked through without being held in memory. A stop code ends the
// parse even when the element was kept.
JsonError Json::parseArray(Vector<JsonValue*>* array)
{
    for (;;) {
        JsonValue* element = new (std::nothrow) JsonValue();
        if (!element)
            return JSON_ERROR_MEMORY;
        bool closes = false;
        JsonError result = parseValue(element, &closes);
        if (result) {
            delete element;
            // In "[1,]" the second round meets the bracket where a value would stand: the unused
            // element is deleted and the array ends with its one entry.
            return closes ? JSON_OK : result;
        }
        JsonError stop = JSON_OK;
        const bool keep = filter_ ? filter_(element, &stop, filterContext_) : true;
        if (keep) {
            // A non-zero result means the array did not take the element, so it is still to be
            // deleted here.
            if (array->append(element)) {
                delete element;
                return JSON_ERROR_MEMORY;
            }
        } else {
            delete element;
        }
        if (stop)
            return stop;
        const int token = nextToken();
        if (token == TOKEN_CLOSE_ARRAY)
            return JSON_OK;
        if (token != TOKEN_COMMA)
            return JSON_ERROR_SYNTAX;
    }
}

// Each round must begin with a string key, so "{}" and a comma before the closing brace are syntax
// errors. Duplicate keys are not looked for and stay as separate members. The filter is given the
// member's value without its key.
JsonError Json::parseObject(Vector<JsonKeyValue*>* object)
{
    for (;;) {
        if (nextToken() != TOKEN_STRING)
            return JSON_ERROR_SYNTAX;
        JsonKeyValue* member = new (std::nothrow) JsonKeyValue();
        if (!member)
            return JSON_ERROR_MEMORY;
        if (member->key.assign(token_)) {
            delete member;
            return JSON_ERROR_MEMORY;
        }
        if (nextToken() != TOKEN_COLON) {
            delete member;
            return JSON_ERROR_SYNTAX;
        }
        JsonError result = parseValue(&member->value, nullptr);
        if (result) {
            delete member;
            return result;
        }
        JsonError stop = JSON_OK;
        const bool keep = filter_ ? filter_(&member->value, &stop, filterContext_) : true;
        if (keep) {
            if (object->append(member)) {
                delete member;
                return JSON_ERROR_MEMORY;
            }
        } else {
            delete member;
        }
        if (stop)
            return stop;
        const int token = nextToken();
        if (token == TOKEN_CLOSE_OBJECT)
            return JSON_OK;
        if (token == TOKEN_ERROR)
            return JSON_ERROR_LEXICAL;
        if (token != TOKEN_COMMA)
            return JSON_ERROR_SYNTAX;
    }
}

// Opens the reader, reads one root value and closes the reader; text after the root is not looked
// at. The old tree is freed first, so pointers from earlier lookups end here. A parse error leaves
// root empty, and a filter gets root last, its stop code becoming the result. The buffer and
// context_ also serve the writers, so this must not run while this object has a file open for
// writing.
JsonError Json::Parse(JsonReader reader, JsonFilter filter, const void* context, void* filterContext)
{
    reader_ = reader;
    filter_ = filter;
    context_ = context;
    filterContext_ = filterContext;
    line = 1;
    error = JSON_OK;
    depth_ = 0;
    lastToken_ = TOKEN_END;
    buffer.pos = 0;
    buffer.count = 0;
    buffer.end = 0;
    root.reset();
    const int opened = reader ? reader(reinterpret_cast<unsigned char*>(buffer.data), 0, true, context) : -1;
    if (opened < 0) {
        // No closing call follows a failed open, so a reader has to release what it took before it
        // returns a negative number, as ReadChunk does.
        error = opened == JSON_READER_TOO_LARGE ? JSON_ERROR_LEXICAL : JSON_ERROR_IO;
        return error;
    }
    JsonError result = parseValue(&root, nullptr);
    if (result) {
        root.reset();
    } else if (filter) {
        JsonError stop = JSON_OK;
        if (!filter(&root, &stop, filterContext))
            root.reset();
        result = stop;
    }
    error = result;
    // Made after a failed parse as well: with the file readers this call closes the file and
    // releases JsonFileLock.
    reader(reinterpret_cast<unsigned char*>(buffer.data), 0, true, nullptr);
    return error;
}

JsonError Json::parseBytes(const std::string& bytes, JsonFilter filter, void* filterContext)
{
    JsonMemory input;
    input.data = bytes.data();
    input.size = bytes.size();
    return Parse(ReadMemory, filter, &input, filterContext);
}

// Lookups

String* Json::findString(const char* key, Vector<JsonKeyValue*>* object)
{
    // Null stands alike for a null object, a missing key and a value of another kind. The result
    // belongs to the tree and is good only until that value is set again or freed.
    JsonKeyValue* member = findMember(key, object);
    return member ? member->value.getString() : nullptr;
}

int* Json::findInt(const char* key, Vector<JsonKeyValue*>* object)
{
    JsonKeyValue* member = findMember(key, object);
    return member ? member->value.getInt() : nullptr;
}

Vector<JsonValue*>* Json::findArray(const char* key, Vector<JsonKeyValue*>* object)
{
    JsonKeyValue* member = findMember(key, object);
    return member ? member->value.getArray() : nullptr;
}

Vector<JsonKeyValue*>* Json::findObject(const char* key, Vector<JsonKeyValue*>* object)
{
    JsonKeyValue* member = findMember(key, object);
    return member ? member->value.getObject() : nullptr;
}

String* Json::findString(int index, Vector<JsonValue*>* array)
{
    // Elements go by position from 0; a negative index or one past the end gives null.
    JsonValue* element = findElement(index, array);
    return element ? element->getString() : nullptr;
}

int* Json::findInt(int index, Vector<JsonValue*>* array)
{
    JsonValue* element = findElement(index, array);
    return element ? element->getInt() : nullptr;
}

Vector<JsonValue*>* Json::findArray(int index, Vector<JsonValue*>* array)
{
    JsonValue* element = findElement(index, array);
    return element ? element->getArray() : nullptr;
}

Vector<JsonKeyValue*>* Json::findObject(int index, Vector<JsonValue*>* array)
{
    JsonValue* element = findElement(index, array);
    return element ? element->getObject() : nullptr;
}

// Writers

void Json::giveUpFile()
{
    if (!writerOpen_)
        return;
    // Cleared so that the writer gets one give-up call at most for each open. Both flags set
    // together tell it to drop the output.
    writerOpen_ = false;
    writer_(&buffer, true, true, context_);
}

// Keeps the first error, so the cause is not covered by what follows from it, and gives up the
// output at once.
JsonError Json::fail(JsonError code)
{
    if (!error)
        error = code;
    giveUpFile();
    return error;
}

// All output of the writers passes through here, so this one test of error turns every later write
// into nothing. The buffer is handed on as soon as it is full, which leaves room for at least one
// byte at each entry.
void Json::put(char c)
{
    if (error)
        return;
    buffer.data[buffer.count++] = c;
    if (buffer.count < static_cast<int>(sizeof buffer.data))
        return;
    const int written = writer_(&buffer, false, false, context_);
    buffer.count = 0;
    if (written < 0)
        fail(JSON_ERROR_IO);
}

void Json::putText(const char* text)
{
    while (*text)
        put(*text++);
}

// Checks the whole text before appending, so out is unchanged when the answer is false. The limit
// applies to the text before escaping, as the reader counts it after undoing the escapes: 63 quote
// marks are accepted and become 128 characters with the outer quotes. A null text is written as an
// empty string.
bool quoteJsonText(const char* text, std::string* out)
{
    // Only what the reader takes back: texts of at most cMAX_TEXT_LENGTH bytes, no control characters but
    // the three that have escapes.
    size_t length = 0;
    for (const char* p = text ? text : ""; *p; ++p, ++length) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    if (length > cMAX_TEXT_LENGTH)
        return false;
    out->push_back('"');
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '\t': out->append("\\t"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        default: out->push_back(*p); break;
        }
    }
    out->push_back('"');
    return true;
}

void Json::putString(const char* text)
{
    std::string quoted;
    // One text that the reader would refuse gives up the whole output, so no file is left that
    // could not be read back.
    if (!quoteJsonText(text, &quoted)) {
        fail(JSON_ERROR_LEXICAL);
        return;
    }
    putText(quoted.c_str());
}

// Collects the digits from the lowest up and writes them backwards: 305 is stored as 5, 0, 3. The
// do loop gives 0 its one digit. The magnitude is unsigned because the lowest int has no positive
// counterpart; its ten digits fit.
void Json::putInt(int value)
{
    char digits[12];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        put('-');
    while (n > 0)
        put(digits[--n]);
}

// Starts a new line with two spaces for each level. With pretty off it writes nothing, and the
// output stays on one line.
void Json::putIndent(int level)
{
    if (!pretty)
        return;
    put('\n');
    for (int i = 0; i < level; ++i)
        putText("  ");
}

JsonError Json::openFile(JsonWriter writer, const void* context)
{
    // Must come before writer_ and context_ are replaced, because the file to give up still
    // belongs to the old ones.
    giveUpFile();
    stack_.clear();
    error = JSON_OK;
    lastItem_ = JSON_NONE;
    buffer.pos = 0;
    buffer.count = 0;
    buffer.end = 0;
    writer_ = writer;
    context_ = context;
    if (!writer || writer(&buffer, true, false, context) < 0) {
        error = JSON_ERROR_IO;
        return error;
    }
    writerOpen_ = true;
    return JSON_OK;
}

// Checks that a value (or a member key) may be written here and writes the comma before it.
JsonError Json::checkNesting(bool memberKey)
{
    if (error)
        return error;
    if (!writerOpen_)
        return fail(JSON_ERROR_IO);
    // Outside any container one value is allowed; lastItem_ is JSON_NONE only until that root has
    // been written.
    if (stack_.count() == 0) {
        if (memberKey || lastItem_ != JSON_NONE)
            return fail(JSON_ERROR_SYNTAX);
        return JSON_OK;
    }
    // The top of the stack is the innermost open level. An object takes only keys, an array only
    // values, and a member (the default case) exactly one value without a comma.
    switch (stack_[stack_.count() - 1]) {
    case JSON_OBJECT:
        if (!memberKey)
            return fail(JSON_ERROR_SYNTAX);
        break;
    case JSON_ARRAY:
        if (memberKey)
            return fail(JSON_ERROR_SYNTAX);
        break;
    default:
        if (memberKey || lastItem_ != JSON_NONE)
            return fail(JSON_ERROR_SYNTAX);
        return JSON_OK;
    }
    // The opening calls set lastItem_ to JSON_NONE and each finished item sets it to its kind, so
    // a comma precedes every item but the first: adding 1 and 2 to an array gives [1,2].
    if (lastItem_ != JSON_NONE)
        put(',');
    return error;
}

// The kind goes on the stack so that closeObject can check that it closes the innermost level;
// lastItem_ starts afresh for the content.
JsonError Json::openObject()
{
    if (checkNesting(false))
        return error;
    put('{');
    if (stack_.append(JSON_OBJECT))
        return fail(JSON_ERROR_MEMORY);
    lastItem_ = JSON_NONE;
    return error;
}

// A closed object counts as an item of the level around it, so lastItem_ is set for the next comma
// there.
JsonError Json::closeObject()
{
    if (error)
        return error;
    if (stack_.count() == 0 || stack_[stack_.count() - 1] != JSON_OBJECT)
        return fail(JSON_ERROR_SYNTAX);
    put('}');
    stack_.setSize(stack_.count() - 1);
    lastItem_ = JSON_OBJECT;
    return error;
}

JsonError Json::openArray()
{
    if (checkNesting(false))
        return error;
    put('[');
    if (stack_.append(JSON_ARRAY))
        return fail(JSON_ERROR_MEMORY);
    lastItem_ = JSON_NONE;
    return error;
}

JsonError Json::closeArray()
{
    if (error)
        return error;
    if (stack_.count() == 0 || stack_[stack_.count() - 1] != JSON_ARRAY)
        return fail(JSON_ERROR_SYNTAX);
    put(']');
    stack_.setSize(stack_.count() - 1);
    lastItem_ = JSON_ARRAY;
    return error;
}

// Writes the key and opens a level of its own for the value; closeObjectVar must follow before the
// next key. The calls openObject, openObjectVar("a"), addInt(1), closeObjectVar, closeObject write
// {"a":1}.
JsonError Json::openObjectVar(const char* key)
{
    if (checkNesting(true))
        return error;
    putString(key);
    put(':');
    if (stack_.append(JSON_MEMBER))
        return fail(JSON_ERROR_MEMORY);
    lastItem_ = JSON_NONE;
    return error;
}

JsonError Json::closeObjectVar()
{
    if (error)
        return error;
    // A member without a value would leave text that no reader accepts.
    if (stack_.count() == 0 || stack_[stack_.count() - 1] != JSON_MEMBER || lastItem_ == JSON_NONE)
        return fail(JSON_ERROR_SYNTAX);
    stack_.setSize(stack_.count() - 1);
    lastItem_ = JSON_MEMBER;
    return error;
}

JsonError Json::addString(const char* text)
{
    if (checkNesting(false))
        return error;
    putString(text);
    lastItem_ = JSON_STRING;
    return error;
}

JsonError Json::addInt(int value)
{
    if (checkNesting(false))
        return error;
    putInt(value);
    lastItem_ = JSON_INTEGER;
    return error;
}

// Hands over the rest of the buffer together with the close, which is when a file writer commits.
// After an earlier error the file has already been given up, and that error is returned again.
JsonError Json::closeFile()
{
    if (error)
        return error;
    if (!writerOpen_)
        return fail(JSON_ERROR_IO);
    // An unbalanced file is not kept: the old one stays.
    if (stack_.count() != 0)
        return fail(JSON_ERROR_SYNTAX);
    // Cleared before the call, since the writer ends its session on close even when it fails; no
    // give-up call may follow.
    writerOpen_ = false;
    if (writer_(&buffer, false, true, context_) < 0)
        error = JSON_ERROR_IO;
    buffer.count = 0;
    return error;
}

// level is the indent of the items inside, so the closing bracket stands one level further out.
// With pretty on, {"a":1} at level 1 becomes a brace, a line with two spaces and "a":1, and a line
// with the closing brace. The loops stop at the first error.
void Json::serializeValue(JsonValue* value, int level)
{
    if (Vector<JsonKeyValue*>* object = value->getObject()) {
        put('{');
        const unsigned count = object->count();
        for (unsigned i = 0; i < count && !error; ++i) {
            JsonKeyValue* member = (*object)[i];
            putIndent(level);
            putString(member->key.c_str());
            put(':');
            serializeValue(&member->value, level + 1);
            if (i + 1 < count)
                put(',');
        }
        putIndent(level - 1);
        put('}');
    } else if (Vector<JsonValue*>* array = value->getArray()) {
        put('[');
        const unsigned count = array->count();
        for (unsigned i = 0; i < count && !error; ++i) {
            putIndent(level);
            serializeValue((*array)[i], level + 1);
            if (i + 1 < count)
                put(',');
        }
        putIndent(level - 1);
        put(']');
    } else if (String* text = value->getString()) {
        putString(text->c_str());
    } else if (int* number = value->getInt()) {
        putInt(*number);
    }
}

// Uses the same buffer and writer calls as the call-by-call output but leaves stack_ empty: the
// recursion itself closes each container it opens.
JsonError Json::Serialize(JsonWriter writer, const void* context)
{
    if (openFile(writer, context))
        return error;
    serializeValue(&root, 1);
    if (pretty)
        put('\n');
    // The failing put or putString has already given the file up, so there is nothing left to
    // close.
    if (error)
        return error;
    writerOpen_ = false;
    if (writer_(&buffer, false, true, context_) < 0)
        error = JSON_ERROR_IO;
    buffer.count = 0;
    return error;
}

// Debug output

void Json::print()
{
    // Goes straight to standard output without the buffer or the writer, so an output in progress
    // is not disturbed. Texts are printed without escapes.
    printValue(&root, 1);
    fputc('\n', stdout);
    fflush(stdout);
}

void Json::printValue(JsonValue* value, int level)
{
    if (Vector<JsonKeyValue*>* object = value->getObject())
        printObject(object, level);
    else if (Vector<JsonValue*>* array = value->getArray())
        printArray(array, level);
    else if (String* text = value->getString())
        printf("\"%s\"", text->c_str());
    else if (int* number = value->getInt())
        printf("%d", *number);
}

void Json::printObject(Vector<JsonKeyValue*>* object, int level)
{
    fputc('{', stdout);
    for (unsigned i = 0; i < object->count(); ++i) {
        // An empty text with a width prints only padding, two spaces for each level.
        printf("\n%*s\"%s\":", 2 * level, "", (*object)[i]->key.c_str());
        printValue(&(*object)[i]->value, level + 1);
        if (i + 1 < object->count())
            fputc(',', stdout);
    }
    printf("\n%*s}", 2 * (level - 1), "");
}

void Json::printArray(Vector<JsonValue*>* array, int level)
{
    fputc('[', stdout);
    for (unsigned i = 0; i < array->count(); ++i) {
        printf("\n%*s", 2 * level, "");
        printValue((*array)[i], level + 1);
        if (i + 1 < array->count())
            fputc(',', stdout);
    }
    printf("\n%*s]", 2 * (level - 1), "");
}

// File callbacks. The handle and flags below are touched only by the thread that holds
// JsonFileLock.

namespace {

FILE* rwFile = nullptr;
bool ropened = false;
bool wopened = false;
// Bytes moved in the current session, counted to hold both directions to cMAX_WHOLE_FILE_SIZE.
unsigned readTotal = 0;
unsigned writeTotal = 0;
SafeFile writtenFile;
// Grows with each piece written, so the record of a saved file needs no second reading.
FileDigester writtenDigest;

// Leaves JsonFileLock alone: after a failed read the file is closed here while the lock waits for
// the closing call.
void closeReadFile()
{
    if (ropened) {
        closeFile(&rwFile);
        rwFile = nullptr;
        ropened = false;
    }
}

} // namespace

// Takes three sorts of call: start with a path opens the file, no start reads the next piece, and
// start with a null context ends the session. The calling thread holds JsonFileLock from the open
// to the end, since the handle is shared by all readers.
int ReadChunk(unsigned char* buffer, int size, bool start, const void* context)
{
    if (start && !context) {
        // Only the thread with a read session can end it; otherwise this call changes nothing.
        if (JsonFileLock::heldSession() == JsonFileLock::Reading) {
            closeReadFile();
            JsonFileLock::release();
        }
        return -1;
    }
    if (start) {
        // Waits while another thread has a JSON file open; a write open on this thread refuses.
        if (JsonFileLock::acquire() == JsonFileLock::Writing)
            return -1;
        // A thread that opens a second file while reading loses the first, as there is only one
        // handle.
        closeReadFile();
        const int opened = openWholeFileRead(static_cast<const char*>(context), &rwFile);
        if (opened != 0) {
            rwFile = nullptr;
            JsonFileLock::release();
            // Parse reports a file that is too large as JSON_ERROR_LEXICAL and other failed opens
            // as JSON_ERROR_IO.
            return opened == 4 ? JSON_READER_TOO_LARGE : -1;
        }
        ropened = true;
        readTotal = 0;
        JsonFileLock::setSession(JsonFileLock::Reading);
        return 0;
    }
    if (JsonFileLock::heldSession() != JsonFileLock::Reading || !ropened)
        return -1;
    if (size <= 0)
        return 0;
    int count = 0;
    // A file that grows while it is read stops at the limit too.
    if (readFile(reinterpret_cast<char*>(buffer), size, &rwFile, &count) != 0 || count <= 0
        || (readTotal += static_cast<unsigned>(count)) > cMAX_WHOLE_FILE_SIZE) {
        // The end of the file also comes here, as a count of 0. The lock stays held until the
        // closing call.
        closeReadFile();
        return -1;
    }
    return count;
}

namespace {

// Does one step of a file save. Both flags give the file up, open alone starts it, neither adds a
// piece, and close alone adds the last piece and commits. The result is 0 for a file started,
// committed or given up, 1 for a piece taken and -1 for a failure. With a null session no record
// or error is kept.
int writeBufferTo(Buffer128* buffer, bool open, bool close, const char* path, bool createNew, JsonFile* session)
{
    if (open && close) {
        if (JsonFileLock::heldSession() == JsonFileLock::Writing) {
            writtenFile.abort();
            wopened = false;
            JsonFileLock::release();
        }
        return 0;
    }
    if (open) {
        // Waits while another thread has a JSON file open; on this thread one file at a time.
        if (JsonFileLock::acquire() != JsonFileLock::None)
            return -1;
        if (session) {
            session->record = FileRecord();
            session->error = 0;
            session->changedMeanwhile = false;
        }
        if (writtenFile.open(path) != 0) {
            if (session)
                session->error = writtenFile.systemError();
            // Released here because Json makes no give-up call for a file whose open failed.
            JsonFileLock::release();
            return -1;
        }
        wopened = true;
        writeTotal = 0;
        writtenDigest.reset();
        JsonFileLock::setSession(JsonFileLock::Writing);
        return 0;
    }
    if (JsonFileLock::heldSession() != JsonFileLock::Writing || !wopened)
        return -1;
    const int pending = buffer ? buffer->count : 0;
    // A file larger than the reader takes is given up.
    writeTotal += static_cast<unsigned>(pending);
    int result = writeTotal > cMAX_WHOLE_FILE_SIZE ? 1 : pending > 0 ? writtenFile.write(buffer->data, pending) : 0;
    if (!result && pending > 0)
        writtenDigest.add(buffer->data, pending);
    if (!close) {
        // The file is not aborted yet: Json answers -1 with a give-up call, which aborts it and
        // releases the lock.
        if (result && session)
            session->error = writtenFile.systemError();
        return result ? -1 : 1;
    }
    // The expected digest matters only when a file is replaced; commitNew is for a path that must
    // still be free.
    if (!result && session && session->expecting && !createNew)
        writtenFile.expect(session->expected);
    if (!result)
        result = createNew ? writtenFile.commitNew() : writtenFile.commit();
    else
        writtenFile.abort();
    if (session) {
        // The record is filled only after the commit succeeded, so after a failed save known stays
        // false and the new content is not taken for what is on disk.
        if (!result) {
            session->record.known = true;
            session->record.stamp = writtenFile.committedStamp();
            session->record.digest = writtenDigest.result();
        } else {
            session->error = writtenFile.systemError();
            session->changedMeanwhile = result == 6;
        }
    }
    wopened = false;
    JsonFileLock::release();
    return result ? -1 : 0;
}

} // namespace

// For callers that have only a path: the commit makes no comparison with an expected digest, and
// no record comes back.
int WriteBuffer(Buffer128* buffer, bool open, bool close, const void* context)
{
    return writeBufferTo(buffer, open, close, static_cast<const char*>(context), false, nullptr);
}

// Saves finished bytes in one go, under the same rules for expected content and new files as
// WriteJsonFile. It has a SafeFile of its own and does not take JsonFileLock, so an open JSON
// session is not touched. Too many bytes give -1 with session->error still 0.
int WriteJsonBytes(JsonFile* session, const std::string& bytes)
{
    session->record = FileRecord();
    session->error = 0;
    session->changedMeanwhile = false;
    if (bytes.size() > cMAX_WHOLE_FILE_SIZE)
        return -1;
    SafeFile file;
    int result = file.open(session->path);
    if (!result)
        result = file.write(bytes.data(), static_cast<int>(bytes.size()));
    if (!result && session->expecting && !session->createNew)
        file.expect(session->expected);
    if (!result)
        result = session->createNew ? file.commitNew() : file.commit();
    if (result) {
        session->error = file.systemError();
        session->changedMeanwhile = result == 6;
        return -1;
    }
    FileDigester digester;
    digester.add(bytes.data(), static_cast<int>(bytes.size()));
    session->record.known = true;
    session->record.stamp = file.committedStamp();
    session->record.digest = digester.result();
    return 0;
}

int WriteJsonFile(Buffer128* buffer, bool open, bool close, const void* context)
{
    // The callback type hands context over as const, but the session takes the record and the
    // error, so the JsonFile passed in must not itself be const.
    auto* session = static_cast<JsonFile*>(const_cast<void*>(context));
    if (!session)
        return -1;
    return writeBufferTo(buffer, open, close, session->path, session->createNew, session);
}

// Adds a record of the file to what ReadChunk does. Only the opening call differs; the closing
// call from Parse has a null context and goes straight through.
int ReadJsonFile(unsigned char* buffer, int size, bool start, const void* context)
{
    auto* session = static_cast<JsonFile*>(const_cast<void*>(context));
    if (!start || !session)
        return ReadChunk(buffer, size, start, session ? session->path : nullptr);
    session->record = FileRecord();
    const int opened = ReadChunk(buffer, size, start, session->path);
    if (opened != 0)
        return opened;
    // The bytes are taken whole at the start, without moving the reader's position, so the record
    // holds the file even where the parse stops early.
    const int fd = fileno(rwFile);
    FileDigester digester;
    char block[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A failure here costs only the record, which stays not known; the file is open and the
        // parse goes on.
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        digester.add(block, static_cast<int>(n));
        offset += n;
        if (static_cast<unsigned long>(offset) > cMAX_WHOLE_FILE_SIZE)
            return 0;
    }
    session->record.known = true;
    // Taken from the open descriptor, like the digest, so both describe the file being parsed even
    // if another has since been put at its path.
    session->record.stamp = FileStamp::ofDescriptor(fd);
    session->record.digest = digester.result();
    return 0;
}

// Keeps its place in the JsonMemory itself and needs no lock. The end of the data is -1, as with
// ReadChunk; the closing call from Parse has a null context and its result is not used.
int ReadMemory(unsigned char* buffer, int size, bool start, const void* context)
{
    auto* input = static_cast<JsonMemory*>(const_cast<void*>(context));
    if (!input)
        return -1;
    if (start) {
        input->position = 0;
        return 0;
    }
    const size_t left = input->size - input->position;
    if (left == 0 || size <= 0)
        return -1;
    const size_t count = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
    std::memcpy(buffer, input->data + input->position, count);
    input->position += count;
    return static_cast<int>(count);
}

// Collects the output in the caller's string. A give-up call leaves the part written so far, so
// the text counts only when the Json call that closed it gave no error.
int WriteString(Buffer128* buffer, bool open, bool close, const void* context)
{
    auto* text = static_cast<std::string*>(const_cast<void*>(context));
    if (!text)
        return -1;
    if (open && close)
        return 0;
    if (open) {
        text->clear();
        return 0;
    }
    if (buffer && buffer->count > 0)
        text->append(buffer->data, static_cast<size_t>(buffer->count));
    return close ? 0 : 1;
}

namespace {

constexpr uint64_t cDIGEST_START = 14695981039346656037ULL;

// 64-bit FNV-1a: each byte is xored in before the multiplication, which wraps. The digest is the
// whole state, so pieces may be cut anywhere: "ab" and then "c" gives the same as "abc".
void addToDigest(uint64_t* digest, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        *digest ^= static_cast<unsigned char>(data[i]);
        *digest *= 1099511628211ULL;
    }
}

} // namespace

// A writer that keeps only the digest of the output, so a tree can be compared with earlier
// content without storing its text. After the close it equals digestOfBytes of the same bytes.
int DigestBuffer(Buffer128* buffer, bool open, bool close, const void* context)
{
    auto* digest = static_cast<uint64_t*>(const_cast<void*>(context));
    if (!digest)
        return -1;
    if (open && close)
        return 0;
    if (open) {
        *digest = cDIGEST_START;
        return 0;
    }
    addToDigest(digest, buffer ? buffer->data : nullptr, buffer ? static_cast<size_t>(buffer->count) : 0);
    return close ? 0 : 1;
}

uint64_t digestOfBytes(const std::string& bytes)
{
    uint64_t digest = cDIGEST_START;
    addToDigest(&digest, bytes.data(), bytes.size());
    return digest;
}

// The first two results can be dropped because an error sticks: the later calls do nothing and
// closeObjectVar returns it.
JsonError Json::addIntMember(const char* key, int value)
{
    openObjectVar(key);
    addInt(value);
    return closeObjectVar();
}

JsonError Json::addStringMember(const char* key, const char* text)
{
    openObjectVar(key);
    addString(text);
    return closeObjectVar();
}
