#pragma once

#include "app/DataFolder.h"
#include "model/Model.h"
#include "settings/Config.h"

#include <QFile>
#include <QString>

#include <cstring>

// Prepares a data folder (entering it, as the program does) holding one model, "Tester" in
// 0001Test.jsn, saved with the controls as the firmware will see them, so that its start-up finds
// no input error to warn about. False when the folder or the model could not be made.
inline bool prepareFolderWithTester(const QString& folder)
{
    if (!DataFolder::prepare(folder))
        return false;
    config.load();
    config.control.load();
    config.control.detectControls();
    Model model(24);
    model.name.assign("Tester");
    std::strcpy(model.fileName, "0001Test.jsn");
    model.state = 1;
    return model.save(true) == 0 && QFile::exists(folder + "/Model/0001Test.jsn");
}
