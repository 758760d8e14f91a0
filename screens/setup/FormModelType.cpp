#include "screens/setup/FormModelType.h"

#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"

#include <new>

FormModelType::FormModelType() : StandInScreen(-1, 0, true)
{
    Model* model = new (std::nothrow) Model(config.getChannels());
    if (!model)
        return;
    model->name.assign("Test");
    model->modelType = MODEL_AERO;
    model->newModelFlags |= Model::NEW_MODEL;
    config.setModel(model);
    delete model;
    // A new model never takes an existing file's name, so a file that failed to load stays.
    saveAll();
}

Form* FormModelType::instance(void*)
{
    return new FormModelType();
}
