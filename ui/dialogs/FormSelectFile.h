#pragma once

#include "base/Vector.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>
#include <functional>
#include <memory>

class String;

// One listed item: a folder (value -1), a file (its size, or its date word with dates shown), or
// the "None" entry (name "...", value 0), which always comes first.
struct FileEntry
{
    static constexpr int cNAME_SIZE = 15;

    char name[cNAME_SIZE];
    int32_t value;

    bool isFolder() const { return value == -1; }
    bool isNone() const;
    // "None", then folders, then files, each group by name ignoring case.
    bool operator>(const FileEntry& other) const;
    bool operator==(const FileEntry& other) const;
    void set(const char* text, int32_t v);
};

// "Select a file": one folder of the data folder at a time in pages of 20, files filtered by
// extension, sub-folders entered and left, files deleted after a question. The opener's String
// follows the folder shown and at the end holds the chosen file's path (empty for "None").
// The chooser never reaches outside the data folder.
class FormSelectFile : public Form
{
public:
    static constexpr int cPAGE = 20;
    static constexpr int cMAX_ENTRIES = 500;
    enum : uint8_t { OPT_DELETE = 1, OPT_HIDE_EXT = 2, OPT_DATES = 4, OPT_FOLDERS = 8 };

    FormSelectFile(String* path, const char* extensions, bool allowDelete, bool hideExtensions, bool showDates,
                   bool browseFolders);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    // Lists the folder on the file worker (the step does not wait for it); then, once the list
    // came, builds the page and runs shown. Keys wait meanwhile, but for closing.
    void loadFiles(std::function<void()> shown = nullptr);
    void buildMenu();
    void buildPath(const char* name);
    void checkButtons();

    int16_t pageStart;
    Vector<FileEntry> entries;
    Vector<FileEntry> path;
    FileEntry remembered;
    int64_t result;
    char filter[32];
    uint8_t filterCount;
    String* target;
    uint8_t options;

private:
    struct Listing;
    // A folder's entries as the chooser shows them; false when it cannot be listed.
    static bool readFolder(const char* folder, const char* filter, int filterCount, uint8_t options, bool inSubfolder,
                           Vector<FileEntry>* entries);
    static bool passesFilter(const char* name, const char* filter, int filterCount);
    void showListing(Listing& listing);
    ScreenRead<Listing> listing;
    // The entry index of the focused row; -1 for the back and next rows.
    int focusedEntry() const;
    int lastRow() const;
    void deleteFocused();
    void enter(int index);
};
