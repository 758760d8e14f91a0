/*
 * Keeps two parallel lists, names and display texts, and ties file boxes to them. A stored name is
 * turned into an entry by find(), and storeChosen() turns the entry of a box back into a name.
 */
#include "ui/widgets/SoundFileChoice.h"

#include "ui/widgets/Selectbox.h"

#include <cstring>

SoundFileChoice::SoundFileChoice() : names(cCAPACITY), texts(cCAPACITY)
{
    prepare();
}

void SoundFileChoice::prepare()
{
    prepareAudioFiles(names, texts);
}

void SoundFileChoice::keep(const char* name)
{
    addAudioFile(names, texts, name);
}

int SoundFileChoice::find(const char* name)
{
    return findAudioFile(names, name);
}

FileSelectbox* SoundFileChoice::newBox(const char* stored, Font_Enum font)
{
    auto* box = new FileSelectbox(texts.begin(), count(), font);
    select(box, stored);
    return box;
}

void SoundFileChoice::select(FileSelectbox* box, const char* stored)
{
    // A name added after the box was made can lie past its fileCount; setIndex() then leaves the
    // box unchanged.
    if (box->fileCount > 0)
        box->setIndex(find(stored));
}

const char* SoundFileChoice::chosenName(const FileSelectbox* box)
{
    if (box->index < 0 || box->index >= static_cast<int>(box->fileCount))
        return nullptr;
    return box->index == 0 ? "" : box->selectedValue();
}

bool SoundFileChoice::storeChosen(const FileSelectbox* box, char (&file)[cAUDIO_FILE_MAX + 1])
{
    const char* name = chosenName(box);
    if (!name)
        return false;
    std::strncpy(file, name, cAUDIO_FILE_MAX);
    // strncpy() writes no terminator when the name fills the limit.
    file[cAUDIO_FILE_MAX] = '\0';
    return true;
}
