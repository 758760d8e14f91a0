#pragma once

#include "base/Vector.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>
#include <memory>

class FormComponent;

// "Select Model": one page of the model files in "./Model", moving and deleting entries, and
// loading the focused entry's file or one chosen in the host's file dialog into the active model.
class FormSelectModel : public Form
{
public:
    explicit FormSelectModel(bool saveOnOpen);
    ~FormSelectModel() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    void printForm(DisplayAdapter* view) override;

    // Asks the file worker for the page (and first saves the active model when the screen was
    // opened to); the rows are built when it arrives.
    void buildMenu();
    void checkButtons();
    static void selectedIndexChanged(void* context, FormComponent* sender);

    // Asks for the code when the transmitter is locked; when it stays locked the screen
    // closes (false), else the message shows for that many seconds.
    static bool unlockTransmitter(int message, int seconds);
    // With the RC switch feature on, the next receiver check powers the receiver off.
    static void forceReceiverOff();
    // Makes the active model from a model file read on the file worker (readModel) and names
    // modelFile (none when null) in the settings; 0 or the load's result code, or cKEPT when the
    // active model holds changes that could not be saved and the pilot kept it.
    struct ReadModel
    {
        ModelFileBytes file;
        // Another file than the one read has the read file's name in "./Model".
        bool nameTaken = false;
    };
    static void readModel(const char* path, ReadModel* out);
    static int loadModel(const ReadModel& read, const char* path, const char* modelFile);
    static constexpr int cKEPT = -1;

    Vector<ModelListItem>* list;
    int total;
    int pageStart;
    ModelListItem previousEntry;
    ModelListItem nextEntry;
    bool rescan;
    bool rebuildPending;
    int focusMode;
    bool firstBuild;
    bool saveOnOpen;

private:
    // A page read on the file worker.
    struct Listing
    {
        Vector<ModelListItem>* list = nullptr;
        int total = 0;
        ModelListItem previous;
        ModelListItem next;
        ~Listing() { delete list; }
    };
    // Builds the rows from a page that arrived.
    void showListing(Listing& page);
    ScreenRead<Listing> listing;
    // The save on open failed: its message stays when the page came. Shared with the save.
    std::shared_ptr<bool> saveFailed = std::make_shared<bool>(false);
    // A page arrived since the last timer: the screen is painted anew.
    bool arrived = false;
    // F5 asked the window for a file; its answer is taken in timerCallback.
    bool awaitingFile = false;
    // A model file read on the file worker; alive is cleared when the screen closes first.
    struct Load
    {
        bool alive = true;
        bool arrived = false;
        String path;
        // Empty for a file from outside "./Model".
        String modelFile;
        ReadModel read;
    };
    std::shared_ptr<Load> pendingLoad;
    // Reads the file on the file worker; the model is made once it arrived.
    void startLoad(const char* path, const char* modelFile);
    // Makes the model from the file that arrived.
    void takeLoad();

    bool isActive(const ModelListItem& item) const;
    // The entry of a row, or null for the back and next rows.
    ModelListItem* entryOf(int row);
    int rowCount() const;
    bool moveDown(int row);
    bool moveUp(int row);
    bool deleteEntry(int row);
    // Exchanges two rows and their files on the file worker, the steps going on meanwhile: the
    // result, or cFILE_WORK_NOT_AWAITED when the pilot left the wait.
    int swapRows(ModelListItem& a, ModelListItem& b);
    // True (and said) when either row is a file whose name is too long to move.
    static bool refusedMove(const ModelListItem& a, const ModelListItem& b);
    bool awaitedMove();
    // ENTER: the back and next rows turn the page, an entry loads its file, and with no row to
    // take focus the file dialog opens.
    bool select(int row);
    // F5: a model file from anywhere, chosen in the host's file dialog.
    bool load();
    bool finishLoad(int result);
};
