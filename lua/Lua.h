#pragma once

#include <cstdint>
#include <cstdio>

class DisplayAdapter;
class Frame;
class Json;
class Model;
class String;
class TimerTelemList;
struct JsonKeyValue;
struct LuaAppCfg;
template <typename T>
class Vector;

// The Lua application manager. Stand-ins until it lands: no runtime, nothing loaded or run.
class Lua
{
public:
    enum AppFunctions { APP_INIT = 0, APP_LOOP = 1, APP_DESTROY = 2 };

    // True while the Lua runtime exists.
    static bool isActive();
    // Re-initialises the applications for the new active model.
    static void init();
    // Calls one lifecycle function of every application; 3 when no runtime exists.
    static int runStep(AppFunctions which, int value);
    // Rebuilds the runtime with the model's applications; 0 or a result code.
    static int loadApps(Vector<LuaAppCfg>* list, bool backup);
    // Copies the running applications' saved parameters into the model's list.
    static void backupAppParams(Vector<LuaAppCfg>* list);
    static void close();

    // Raw sensor frames of the telemetry intake, for the applications' data stream.
    static void publishQVStream(const unsigned char* bytes, unsigned char length);
    // One telemetry window an application registered: its index (1 or 2), its size (0 and 1 one
    // slot, 2 double height, 3 and above a whole page) and its label.
    struct TelemetryWindow {
        uint8_t index;
        uint8_t size;
        String* label;
    };
    // The window of an application's id and window index, or null.
    static TelemetryWindow* getTelemetry(unsigned int id, unsigned char index);
    // Lets the application draw its window into the view.
    static void runPrintTelemetry(unsigned int id, unsigned char index, DisplayAdapter* view);
    // Appends the applications' telemetry windows to a chooser's two lists.
    static void appendLuaTelemetry(Vector<String*>& names, Vector<TimerTelemList>& items);

    // The applications' rows of the telemetry log: header rows of their log variables, and value
    // rows stamped with time (ms since the log was opened). 0 when written.
    static int runSaveLogfileHeader(String& buffer, FILE** file);
    static int runSaveLogfile(String& buffer, FILE** file, unsigned int time);

    // Switches of the stand-ins for tests: whether the runtime exists, and a writer for the value
    // rows (null writes nothing).
    typedef int (*LogfileWriter)(String& buffer, FILE** file, unsigned int time);
    static void setActiveStandIn(bool active);
    static void setLogfileWriterStandIn(LogfileWriter writer);

    // Adds the links the applications registered for a menu (main 1, fine tuning 2, timers 4,
    // system 6) to its frame.
    static void appendLuaLinks(Frame* frame, int menuId);
    // Opens the screen an application asked to show at once, when there is one.
    static void checkLuaImmediateForm();

    // The request to reload the applications; set from the window's thread, served by the step.
    static void setReloadRequest();
    static bool isReloadRequest();
    static void clearReloadRequest();

    // Writes the model's applications as the array of the open member "Lua".
    static void saveJson(Json& json, Vector<LuaAppCfg>* apps);
    // Reads one "Lua-Props" record into the model's application list; 0 lets the load go on.
    static int loadFromJson(Model* model, Vector<JsonKeyValue*>* object);

    // One parameter an application saved in the model; the list is linked through next.
    struct DynamicParam {
        uint8_t type = 0;
        DynamicParam* next = nullptr;
        DynamicParam* nested = nullptr;

        // Frees a list, nested tables first; accepts null.
        static void destroyList(DynamicParam* list);
    };
};
