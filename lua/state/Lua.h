#pragma once

#include "base/String.h"
#include "lua/state/LuaGate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class DisplayAdapter;
class FormComponent;
class FormLuaApp;
class Frame;
class Json;
class Model;
class SwitchItem;
class TimerTelemList;
struct JsonKeyValue;
struct LuaAppCfg;
struct lua_State;
struct lua_Debug;
struct luaL_Reg;
template <typename T>
class Vector;

// The console writers behind Lua's print and the manager's error lines.
void lua_writestring(const char* text, size_t length);
void lua_writeline();
void lua_writestringerror(const char* format, const void* argument);
void writestring(const char* text, bool error);
// Writes to standard output what it takes without waiting (a pipe whose reader lags: what fits).
void writeStandardOutput(const char* text, size_t length);

// The Lua application manager: one Lua state, the applications of the active model and every
// guarded call into their code. Static members only; everything runs on the firmware thread, but
// the full collection, which runs on a thread of its own while the state is lent to it.
class Lua
{
public:
    enum AppFunctions { APP_INIT = 0, APP_LOOP = 1, APP_DESTROY = 2 };

    static constexpr int kNoRef = -2;
    static constexpr unsigned kMaxApps = 10;
    static constexpr unsigned kMaxLogVars = 24;
    // The most CPU time one call into application code may take (a step's loop, a callback, a
    // collection's finalizers), whatever the code calls; past it the application is killed. All
    // application code of one firmware step together has one such bound too.
    static constexpr unsigned kTimeBoundMs = 50;
    // The wall time after which a call ends whatever its CPU time was.
    static constexpr unsigned kBackstopMs = 1000;

    struct DynamicParam;

    // A form an application registered (index 0 free).
    struct AppForm {
        uint8_t index = 0;
        uint8_t menu = 0;
        int32_t initRef = kNoRef;
        int32_t keyRef = kNoRef;
        int32_t printRef = kNoRef;
        int32_t closeRef = kNoRef;
        String title;
    };

    // A telemetry window an application registered (index 0 free); size 2 is the large window.
    struct AppTelemetry {
        uint8_t index = 0;
        uint8_t size = 0;
        int32_t printRef = kNoRef;
        String label;
    };
    typedef AppTelemetry TelemetryWindow;

    // One application: 0 running, 1 listed but not loaded, 2 stopped by an error, 4 killed.
    struct AppData {
        uint8_t status = 1;
        char fileName[15] = {};
        int32_t functionRefs[3] = {kNoRef, kNoRef, kNoRef};
        const char* name = nullptr;
        const char* author = nullptr;
        const char* version = nullptr;
        uint8_t maxCpu = 0;
        uint32_t appId = 0;
        AppForm forms[2];
        AppTelemetry telemetry[2];
        int32_t paramsRef = kNoRef;
        // Registry references keeping the three texts alive.
        int32_t textRefs[3] = {kNoRef, kNoRef, kNoRef};
        // Parameters kept while the record has no table of its own: a placeholder's from the
        // model, or a stopped application's table.
        DynamicParam* parked = nullptr;
        // The table's parameters as they were when the state was last lent, answered while it is
        // (a model save or a reload never waits for a collection), and when the copy is made
        // again before a lend: 0 not, 1 once, 2 at each (arrays in the table are the
        // application's own, changed without system.pSave).
        DynamicParam* paramsCopy = nullptr;
        uint8_t paramsCopyDue = 0;
        // The run of the application this record is (instanceOf).
        uint32_t instance = 0;
    };

    // One data-log variable (appId 0 free).
    struct AppLogVar {
        uint32_t appId = 0;
        int32_t callbackRef = kNoRef;
        char label[15] = {};
        char unit[5] = {};
    };

    // A fixed list of at most N items.
    template <typename T, unsigned N>
    struct FixedList {
        T items[N];
        unsigned n = 0;
        unsigned count() const { return n; }
        T& operator[](unsigned i) { return items[i]; }
        void clear()
        {
            for (unsigned i = 0; i < n; ++i)
                items[i] = T();
            n = 0;
        }
    };

    // True while the Lua runtime exists.
    static bool isActive();
    // Closes everything and, unless disabled, makes a new state with the libraries.
    static void init();
    // Calls one lifecycle function of every application; 3 when no runtime exists or disabled.
    static int runStep(AppFunctions which, int value);
    // Rebuilds the runtime with the model's applications; 0 or the code of the last failure. A
    // main chunk that waits for a collection is listed at once and loads at its next loop turns
    // (its init call then follows there; a failure lists it as not loaded).
    static int loadApps(Vector<LuaAppCfg>* list, bool backup);
    // The application files of "./Apps" a model names, read whole: any thread reads them (the
    // file worker, so the step never waits on the folder) and the firmware loads from memory.
    struct AppFiles {
        struct File {
            std::string path;
            unsigned appId = 0;
            std::string bytes;
            // False when it could not be read: its load fails as the file's would.
            bool read = false;
        };
        std::vector<File> files;
    };
    // The ids of the applications the list names (firmware thread).
    static std::vector<unsigned> appIdsOf(const Vector<LuaAppCfg>* list);
    // Reads the files of the applications wanted, in the folder's order; makes "./Apps" when
    // missing. File-system calls only: no state, any thread.
    static void readApps(const std::vector<unsigned>& wanted, AppFiles* out);
    // loadApps from files read before.
    static int loadApps(const AppFiles& files, Vector<LuaAppCfg>* list, bool backup);
    static int loadFileAppend(const char* path, unsigned appId);
    // The ID of "./Apps/<name>"; flags bit 0 loads it, bit 1 also runs its init. 0, 1 or 5.
    // bytes: the file as read before (on the file worker), so that loading reads nothing; null
    // reads the file here.
    static int loadSingleFile(const char* path, unsigned* appId, unsigned char flags,
                              const std::string* bytes = nullptr);
    // Copies the running applications' saved parameters into the model's list.
    static void backupAppParams(Vector<LuaAppCfg>* list);
    static void close();
    // The collection at the end of a step: the state is lent to the collection thread
    // (lua/state/LuaCollector.h) and taken back at the firmware thread's first look once it is over, or
    // at the start of the next step. Nothing while lent.
    static void doGC();
    // Within a firmware tick the step's collection waits for the tick's end, after its keys and
    // paints, and runs on its thread while the tick sleeps. One for the life of each tick.
    using TickCollection = LuaGate::Tick;
    // Asks for the next end-of-step collection (the idle state's rule does not put it off).
    static void requestCollection();
    // The heap in use; while the state is lent, as it was when lent.
    static int getMemUsed();
    static bool isDisabled() { return luaState == 255; }

    // Lookups of records (no Lua call).
    static AppData* getCurrentApp();
    static AppData* getApp(int position);
    static AppData* getAppById(unsigned id);
    static int getAppsCount();
    static AppForm* getForm(unsigned id, unsigned char formIndex, int* position);
    static FixedList<AppLogVar, kMaxLogVars>& getLoggedData() { return luaLoggedData; }

    // Calls into application code: 0 done, 1 no such application or registration, 3 disabled.
    // Formats: 'S' bytes and length, 's' text, 'd'/'i' int, 'b' boolean, 'f' double; a null format
    // takes a function int(lua_State*) pushing the arguments.
    static int runLuaCb(unsigned id, int ref, const char* format, ...);
    static int runInitForm(unsigned id, unsigned char formIndex, int a, int b);
    static int runKeypressed(unsigned id, unsigned char formIndex, int key);
    static int runPrintForm(unsigned id, unsigned char formIndex, DisplayAdapter* view);
    static int runCloseForm(unsigned id, unsigned char formIndex);
    static void destroyCallback(int ref);
    // Releases a reference now, or once the state is back from its collection.
    static void unrefWhenFree(int ref);

    // Raw sensor frames of the telemetry intake, for the applications' data stream.
    static void publishQVStream(const unsigned char* bytes, unsigned char length);
    // The window of an application's id and window index (1 or 2), or null.
    static TelemetryWindow* getTelemetry(unsigned int id, unsigned char index);
    // Lets the application draw its window into the view; 0, 1 or 3.
    static int runPrintTelemetry(unsigned int id, unsigned char index, DisplayAdapter* view);
    // Appends the applications' telemetry windows to a chooser's two lists.
    static void appendLuaTelemetry(Vector<String*>& names, Vector<TimerTelemList>& items);

    // The applications' rows of the telemetry log: description rows of their log variables, and
    // value rows stamped with time (ms since the log was opened). 0 when written.
    static int runSaveLogfileHeader(String& buffer, FILE** file);
    static int runSaveLogfile(String& buffer, FILE** file, unsigned int time);

    // Adds the links the applications registered for a menu (main 1, fine tuning 2, timers 4,
    // system 6) to its frame.
    static void appendLuaLinks(Frame* frame, int menuId);
    // Opens the screen an application asked to show at once, when there is one.
    static void checkLuaImmediateForm();

    // The application screen the form library works on (one at a time), and its binding.
    static FormLuaApp* formPtr;
    static void enableForm(FormLuaApp* form);
    static void disableForm();
    // On close: the open screen is asked to close and unbound, no question may open.
    static void releaseOpenForm();
    // Set while a question of the form library is open (and by close).
    static bool questionOpen;
    // Counts the states made: references and records of an older one are gone.
    static unsigned getGeneration();
    // The running instance of the application `appId`: a number that grows with every load of an
    // application, so that a reload, or a start again in the same state, is a new instance whose
    // shares (of the picture loaders) nothing of an earlier one takes. For none loaded, the latest.
    static unsigned instanceOf(unsigned appId);
    // The change hook of an application screen's widgets; context is the item index.
    static void formItemChanged(void* context, FormComponent* sender);
    // Element index of the table held by listRef, or of the table the previous read left on the
    // stack; the table and the element stay on the stack. Null when missing or not a string.
    LUA_NEEDS_STATE static const char* getTableOption(lua_State* L, int listRef, int index);
    LUA_NEEDS_STATE static const char* getTableOptionNext(lua_State* L, int index);
    LUA_NEEDS_STATE static int luaopen_form(lua_State* L);
    static const luaL_Reg formlib[];

    class LuaSelectbox;
    class LuaFormSelectbox;
    class LuaLink;

    // The request to reload the applications; set from the window's thread, served by the step.
    static void setReloadRequest();
    static bool isReloadRequest();
    static void clearReloadRequest();

    // The console ring: age 10 the newest line, 0 the oldest; the error flag follows the text.
    static const char* getTextLine(int age);
    static void clearTextLines();
    static void setGCDebug(bool on) { GCDebugAllowed = on; }
    static bool getGCDebug() { return GCDebugAllowed; }
    static void putInRing(const char* text, bool error);

    // Writes the model's applications as the array of the open member "Lua".
    static void saveJson(Json& json, Vector<LuaAppCfg>* apps);
    // Reads one "Lua-Props" record into the model's application list; 0 lets the load go on.
    static int loadFromJson(Model* model, Vector<JsonKeyValue*>* object);

    // One parked parameter, a node of a list; one pool block holds the node, the switch copy,
    // the key and the text. Elements of an array have no key.
    struct DynamicParam {
        enum Type : uint8_t { TypeInt = 0, TypeString = 1, TypeSwitch = 2, TypeArray = 3 };

        uint8_t type;
        const char* key;
        uint32_t appId;
        union {
            int32_t integer;
            const char* text;
            SwitchItem* item;
            DynamicParam* first;
        } value;
        DynamicParam* next;

        // Each gives the new node (next null), or null when the pool has no room.
        static DynamicParam* fromInt(uint32_t appId, const char* key, int32_t value);
        static DynamicParam* fromString(uint32_t appId, const char* key, const char* text);
        static DynamicParam* fromSwitch(uint32_t appId, const char* key, const SwitchItem& item);
        static DynamicParam* fromArray(uint32_t appId, const char* key, DynamicParam* firstElement);
        static DynamicParam* fromInt(uint32_t appId, int32_t value);
        static DynamicParam* fromString(uint32_t appId, const char* text);
        // Frees every node and the elements of array nodes; accepts null.
        static void destroyList(DynamicParam* list);
        // A copy of a list; nodes the pool cannot hold are left out.
        static DynamicParam* copyList(const DynamicParam* list);
    };

    // The text rule of keys and stored texts: below 64 bytes, no byte below 32.
    static bool checkString(const char* text);
    static bool checkString(const char* text, size_t length);
    static unsigned getIdFromString(const char* name);
    // The list made from an application's parameters, or null.
    static DynamicParam* appDataToDynamic(AppData& record);

    // Library openers of the firmware's own libraries.
    LUA_NEEDS_STATE static int luaopen_io(lua_State* L);
    LUA_NEEDS_STATE static int luaopen_system(lua_State* L);
    LUA_NEEDS_STATE static int luaopen_gpio(lua_State* L);
    LUA_NEEDS_STATE static int luaopen_serial(lua_State* L);
    LUA_NEEDS_STATE static void luaopen_dir(lua_State* L);
    // The drawing library: its functions, the Renderer's methods (ended by an empty entry).
    LUA_NEEDS_STATE static int luaopen_lcd(lua_State* L);
    static const luaL_Reg lcdlib[];
    static const luaL_Reg renderer_meta[];
    // The gps library and its pixels of zoom 21 in the Web Mercator projection.
    LUA_NEEDS_STATE static int luaopen_gps(lua_State* L);
    static double LonToX(double lon);
    static double LatToY(double lat);
    static double XToLon(double x);
    static double YToLat(double y);
    // The receive callback's argument: every byte held by the serial ring as one string.
    LUA_NEEDS_STATE static int rxCb(lua_State* L);
    // The application that owns the serial port (0 none) and its receive callback.
    static uint32_t SerialAppID;
    static int32_t SerialRef;

    // Library event sources served by every step.
    static void serialTimerTick();
    static void LuaQvBusTick();
    static void checkExternalLink();
    // The data-stream hooks; nothing is kept, so retrieve always gives 0 (no frame).
    static void setQVStream(bool enabled);
    static int retrieveQVStream(unsigned char* buffer);
    // Empties the Lua stack.
    static void clearStack();
    // Releases one registry reference.
    static void unrefLuaCb(int ref);

    static uint8_t luaState;
    static bool luaAppsInitialized;
    // The watchdog counter of the call in progress (held in the call's watch, lua/state/LuaBudget.h).
    static int& instructionsPercent;
    static DisplayAdapter* lcd;
    static FixedList<AppData, kMaxApps> luaScriptData;
    static FixedList<AppLogVar, kMaxLogVars> luaLoggedData;
    static AppForm immediateForm;
    static uint32_t immediateAppID;
    static bool formDisabled;
    static bool GCDebugAllowed;
    static uint32_t usedData;
    static const char* const App_Functions_Labels[3];

    static char lines[11][62];
    static uint8_t currentLine;
    static uint8_t currentChar;

    // Runs body inside one protected call; when it raises, writes the error lines, disables the
    // manager and answers false.
    static bool protect(void (*body)(lua_State*, void*), void* context);
    LUA_NEEDS_STATE static void hook(lua_State* L, lua_Debug* ar);

    // Pushes a call's arguments; answers how many.
    typedef int (*PushArgs)(lua_State* L, void* context);
    // One guarded call of the application at a position with the drawing view set; 3 when
    // disabled, else 0 (a full collection after it when asked). A call with a view draws: it is
    // the step's work, skipped once the step's budget is spent.
    static int runGuardedCall(unsigned position, int ref, DisplayAdapter* view, PushArgs push, void* context,
                              bool collect);
    // One guarded sequence running body; false when the state was closed or disabled meanwhile.
    static bool runGuardedBody(void (*body)(lua_State*, void*), void* context);
    // Inside a sequence: calls one application; true with nresults values pushed when it ran.
    LUA_NEEDS_STATE static bool callAppWithResults(lua_State* L, unsigned position, int ref, int nresults, PushArgs push,
                                   void* context);
    // Releases every reference of a record; its status, texts and registrations stay.
    static void freeAppRecord(AppData& record) { freeApp(record); }

    // Before a lend, inside the gate: makes again the copies of the parameters that are due.
    LUA_NEEDS_STATE static void copyParamsForLend(lua_State* L);

private:
    // A table made from a parked list; its registry reference, or kNoRef.
    static int dynamicToLuaTable(const DynamicParam* list);
    // Writes the triples of a record's parameters into the open array.
    static void saveAppData(Json& json, AppData& record);
    // Keeps a record's table as its parked list before the reference goes.
    static void parkParams(AppData& record);
    // bytes: the file's, read before; null reads it here.
    static int load(const char* path, AppData& record, const std::string* bytes);
    static int loadAppend(const char* path, unsigned appId, const std::string* bytes);
    static void freeApp(AppData& record);
    static void sortApps();
    // Called by Lua, which holds the state.
    LUA_NEEDS_STATE static void* allocator(void* ud, void* ptr, size_t osize, size_t nsize);
    LUA_NEEDS_STATE static int custom_lua_atpanic(lua_State* L);
};
