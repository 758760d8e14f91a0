#pragma once

#include "base/Buffer128.h"
#include "base/FileVerdict.h"
#include "base/String.h"
#include "base/Vector.h"

#include <cstdint>
#include <string>

struct JsonKeyValue;

// Kind of a parsed value; JSON_MEMBER appears only on the writer's nesting stack.
enum JsonGrammar : int32_t {
    JSON_NONE = 0,
    JSON_INTEGER = 1,
    JSON_STRING = 2,
    JSON_ARRAY = 3,
    JSON_OBJECT = 4,
    JSON_MEMBER = 5,
};

// Result of the reader and writer. A filter may store any other non-zero code to stop a parse;
// the parse then returns that code unchanged.
typedef int32_t JsonError;
// The longest text the reader takes (and so the writer writes), in bytes.
constexpr size_t cMAX_TEXT_LENGTH = 63;
enum : int32_t {
    JSON_OK = 0,
    JSON_ERROR_IO = 2,      // the input cannot be opened, a write failed
    JSON_ERROR_LEXICAL = 3, // a byte or string the tokenizer rejects, input ending inside a token
    JSON_ERROR_SYNTAX = 4,  // a token out of place, too deep nesting, writer calls out of order
    JSON_ERROR_MEMORY = 5,  // a member or element could not be added
};

// Reader: start and size 0 begins (negative: cannot open; JSON_READER_TOO_LARGE: refused as
// too large, which the parse reports as JSON_ERROR_LEXICAL); size 128 fills the buffer and gives
// the byte count, or a negative number at the end or on error; start, size 0 and a null context
// end the input.
typedef int (*JsonReader)(unsigned char* buffer, int size, bool start, const void* context);
constexpr int JSON_READER_TOO_LARGE = -2;
// Writer: open begins (negative: cannot open); no flag writes the buffer's count bytes;
// close writes them and finishes; open and close together give the file up, keeping what was
// there before. Negative means failure; a failed close has already given the file up.
typedef int (*JsonWriter)(Buffer128* buffer, bool open, bool close, const void* context);
// Filter: called for every completed value with *error preset to 0; true keeps the value,
// false frees it. A non-zero *error stops the parse after this value.
typedef bool (*JsonFilter)(struct JsonValue* value, JsonError* error, void* context);

struct JsonValue
{
    JsonGrammar kind = JSON_NONE;
    int32_t integer = 0;
    // String* (string), Vector<JsonValue*>* (array) or Vector<JsonKeyValue*>* (object), owned.
    void* content = nullptr;

    JsonValue() = default;
    ~JsonValue();
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;

    String* getString();
    int* getInt();
    Vector<JsonValue*>* getArray();
    Vector<JsonKeyValue*>* getObject();
    // Frees the old content; an integer is copied from *data, other content is taken over.
    void setValue(JsonGrammar kind, void* data);
    void reset();
};

struct JsonKeyValue
{
    String key;
    JsonValue value;
};

class Json
{
public:
    Json();
    ~Json();
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

    // Parses one value into root. 0 or an error code, also kept in error.
    JsonError Parse(JsonReader reader, JsonFilter filter, const void* context, void* filterContext);
    // Parse over bytes in memory (ReadMemory).
    JsonError parseBytes(const std::string& bytes, JsonFilter filter = nullptr, void* filterContext = nullptr);

    // Members by key, compared like strcasecmp; the first lookup sorts the members in place.
    static String* findString(const char* key, Vector<JsonKeyValue*>* object);
    static int* findInt(const char* key, Vector<JsonKeyValue*>* object);
    static Vector<JsonValue*>* findArray(const char* key, Vector<JsonKeyValue*>* object);
    static Vector<JsonKeyValue*>* findObject(const char* key, Vector<JsonKeyValue*>* object);
    // Elements by index; null when out of range or of another kind.
    static String* findString(int index, Vector<JsonValue*>* array);
    static int* findInt(int index, Vector<JsonValue*>* array);
    static Vector<JsonValue*>* findArray(int index, Vector<JsonValue*>* array);
    static Vector<JsonKeyValue*>* findObject(int index, Vector<JsonValue*>* array);

    // Streaming writer of compact text. The first error is kept and the file given up.
    JsonError openFile(JsonWriter writer, const void* context);
    JsonError openObject();
    JsonError closeObject();
    JsonError openArray();
    JsonError closeArray();
    JsonError openObjectVar(const char* key);
    JsonError closeObjectVar();
    JsonError addString(const char* text);
    JsonError addInt(int value);
    // One object member: the key and its integer or string value.
    JsonError addIntMember(const char* key, int value);
    JsonError addStringMember(const char* key, const char* text);
    // One object member holding an array of count integers.
    template <typename T>
    JsonError addIntArrayMember(const char* key, const T* values, int count)
    {
        openObjectVar(key);
        openArray();
        for (int i = 0; i < count; ++i)
            addInt(static_cast<int>(values[i]));
        closeArray();
        return closeObjectVar();
    }
    JsonError closeFile();

    // Writes the tree under root indented.
    JsonError Serialize(JsonWriter writer, const void* context);

    void print();
    void printValue(JsonValue* value, int level);
    void printObject(Vector<JsonKeyValue*>* object, int level);
    void printArray(Vector<JsonValue*>* array, int level);

    int32_t line;
    uint8_t pretty;
    Buffer128 buffer;
    JsonValue root;
    JsonError error;

private:
    bool nextByte(unsigned char& c);
    void putBack(unsigned char c);
    int nextToken();
    JsonError parseValue(JsonValue* value, bool* closesArray);
    JsonError parseArray(Vector<JsonValue*>* array);
    JsonError parseObject(Vector<JsonKeyValue*>* object);

    JsonError checkNesting(bool memberKey);
    JsonError fail(JsonError code);
    void giveUpFile();
    void put(char c);
    void putText(const char* text);
    void putString(const char* text);
    void putInt(int value);
    void putIndent(int level);
    void serializeValue(JsonValue* value, int level);

    String token_;
    int lastToken_;
    JsonReader reader_;
    JsonFilter filter_;
    JsonWriter writer_;
    Vector<JsonGrammar> stack_;
    JsonGrammar lastItem_;
    const void* context_;
    void* filterContext_;
    int32_t number_;
    int depth_;
    bool writerOpen_;
};

// File callbacks over the one JSON file handle of the process; the context is the path. The
// reader takes regular files of at most cMAX_WHOLE_FILE_SIZE bytes.
int ReadChunk(unsigned char* buffer, int size, bool start, const void* context);
int WriteBuffer(Buffer128* buffer, bool open, bool close, const void* context);
// One JSON file session with what it read or wrote: the file as it then stood and a digest of its
// bytes (record, not known after a failure), and the system's error number of a failed write.
struct JsonFile
{
    const char* path = nullptr;
    // Writer: the name must not exist yet and is taken only with the whole content, never
    // replacing a file that appeared meanwhile.
    bool createNew = false;
    // Writer: the file at the path is replaced only while it holds these bytes (the version the
    // save judged); otherwise it stays as it is, and changedMeanwhile is set.
    bool expecting = false;
    FileDigest expected;
    bool changedMeanwhile = false;
    FileRecord record;
    int error = 0;

    // Sets the expectation from a save's verdict, where it knew the bytes it judged.
    void expectFound(const SaveDecision& decision)
    {
        expecting = decision.foundKnown;
        expected = decision.found;
    }
};
// As ReadChunk and WriteBuffer, with a JsonFile* as the context.
int ReadJsonFile(unsigned char* buffer, int size, bool start, const void* context);
int WriteJsonFile(Buffer128* buffer, bool open, bool close, const void* context);
// Writes bytes serialized already as the session's whole file, with the session's rules, through
// a writer of its own: it takes no JsonFileLock, so a write stuck on a folder that does not answer
// holds no other thread's JSON file. 0 done, -1 failed (as WriteJsonFile's close).
int WriteJsonBytes(JsonFile* session, const std::string& bytes);
// Bytes in memory: a reader over a JsonMemory*, and a writer that appends to a std::string*.
struct JsonMemory
{
    const char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};
int ReadMemory(unsigned char* buffer, int size, bool start, const void* context);
int WriteString(Buffer128* buffer, bool open, bool close, const void* context);
// A writer that keeps nothing but a digest of the bytes (64-bit FNV-1a) in *(uint64_t*)context,
// to tell whether content changed without writing it anywhere.
int DigestBuffer(Buffer128* buffer, bool open, bool close, const void* context);
// DigestBuffer's digest of bytes serialized already.
uint64_t digestOfBytes(const std::string& bytes);
// A text as the writer puts it, quotes and escapes, appended to *out; false for a text the
// reader would not take back (too long, or a control character without an escape).
bool quoteJsonText(const char* text, std::string* out);
