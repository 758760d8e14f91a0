#pragma once

#include "ui/Frame.h"
#include "ui/dialogs/FormSelectFile.h"

#include <string>

// The entry the file chooser's focus is on; empty for the back and next rows.
inline std::string focusedEntry(FormSelectFile* chooser)
{
    const int index = chooser->pageStart + chooser->rootFrame->getFocusIndex() - 1;
    return index >= 0 && index < static_cast<int>(chooser->entries.count())
               ? std::string(chooser->entries[static_cast<unsigned>(index)].name)
               : std::string();
}
