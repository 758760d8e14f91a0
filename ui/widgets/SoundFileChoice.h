#pragma once

#include "base/Vector.h"
#include "graphics/Font.h"
#include "settings/AudioItem.h"
#include "settings/Filestr.h"

class FileSelectbox;

// The sound-file choice of a screen: "..." (no file) and the names the screen's records already
// hold, so a box shows its stored name and keeps it through edits of its row. Both lists are
// reserved once; the boxes borrow the pointer list, so every name is offered before the first
// box is made, and the boxes are made again after the names change.
class SoundFileChoice
{
public:
    static constexpr int cCAPACITY = 500;

    SoundFileChoice();
    SoundFileChoice(const SoundFileChoice&) = delete;
    SoundFileChoice& operator=(const SoundFileChoice&) = delete;

    // Back to "..." alone.
    void prepare();
    // Offers a stored name too; an empty name adds nothing.
    void keep(const char* name);
    // The entry of a name, without regard to case; 0 when empty or absent.
    int find(const char* name);
    int count() const { return static_cast<int>(texts.count()); }

    // A box over the choice set to the stored name.
    FileSelectbox* newBox(const char* stored, Font_Enum font);
    void select(FileSelectbox* box, const char* stored);
    // The name a box stands at: empty at entry 0, null when it has no selection.
    static const char* chosenName(const FileSelectbox* box);
    // Copies the chosen name into a record's file field; false (field unchanged) without a
    // selection.
    static bool storeChosen(const FileSelectbox* box, char (&file)[cAUDIO_FILE_MAX + 1]);

    Vector<Filestr> names;
    Vector<char const*> texts;
};
