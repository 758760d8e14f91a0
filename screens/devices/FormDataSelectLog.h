#pragma once

#include "base/FileFolder.h"
#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>
#include <functional>
#include <memory>

// The log chooser of the data analyzer: the day folders of "./Log", then the logs of one day,
// ten to a page, newest first. Entries can be deleted; the chosen log's path goes into the
// opener's String and returnValue() is then 1.
class FormDataSelectLog : public Form
{
public:
    static constexpr int cPAGE = 10;

    explicit FormDataSelectLog(String* result);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return chosen; }

    // Lists the folder on the file worker (the step does not wait for it); then, once the page
    // came, builds its rows and runs shown. Keys wait meanwhile, but for leaving.
    void buildMenu(std::function<void()> shown = nullptr);
    void checkButtons();

    // True when a comes before b: files before folders, then names descending, case ignored.
    static bool displayedBefore(const FileFolder& a, const FileFolder& b);
    // The text shown for an entry's name.
    static void displayName(const FileFolder& entry, String& out);

    Vector<FileFolder> page;
    int32_t pageStart;
    FileFolder cursor;
    bool forward;
    struct RootState
    {
        int32_t pageStart = 0;
        FileFolder cursor;
        bool forward = true;
        int focusRow = 0;
    } rootState;
    bool atRoot;
    String folderPath;
    String* target;
    int64_t chosen;
    int32_t total;

private:
    struct Listing;
    // One page of the folder from the cursor, with each log's first-line note; on the worker.
    static void listFolder(Listing* out);
    static void place(Vector<FileFolder>& page, bool forward, const FileFolder& entry);
    void showListing(Listing& done);
    ScreenRead<Listing> listing;
    void restart();
    void previousPage();
    void nextPage();
    void enter(int index);
    void leaveFolder();
    void deleteFocused();
    // The page index of the focused row, -1 on the back and next rows.
    int focusedEntry() const;
    int lastRow() const;
    const char* listedFolder() const;
};
