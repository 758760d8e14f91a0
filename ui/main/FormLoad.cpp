#include "ui/main/FormLoad.h"

#include "base/Random.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"

FormLoad::FormLoad()
{
    powerFormDisabled = true;
}

FormLoad::~FormLoad()
{
    powerFormDisabled = false;
}

bool FormLoad::buttonClicked(ButtonCode, int)
{
    return false;
}

bool FormLoad::timerCallback()
{
    initSystem();
    config.setStartCaught();
    Form::removeForm();
    return false;
}

int FormLoad::getTimeout()
{
    return 500;
}

int64_t FormLoad::returnValue()
{
    return 0;
}

void FormLoad::printForm(DisplayAdapter* view)
{
    setColor(view, CR_BACKGROUND);
    view->filledRectangle(0, 0, view->getWidth(), view->getHeight());
}

// Stand-in for the start-up sequence: settings, calibration and the configured model, each
// failure shown in the status line; the start-up question, the repair screens, the new-model
// wizard and the Lua applications come with the start-up screen itself.
void FormLoad::initSystem()
{
    config.control.detectControls();
    seedrnd(Config::getTimestamp());
    int result = config.load();
    if (result != 0)
        result = config.load();
    if (result != 0)
        Form::setStatusMessage(locale.get(result == 5 ? 448 : cRESULT_MESSAGE_BASE + result), 3);
    result = config.control.load();
    if (result != 0)
        Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), 3);
    if (config.model.state != 0)
        return;
    Model* loaded = new Model(config.getChannels());
    result = loaded->load(config.getModelFile(), false);
    if (result == 0) {
        Model::startEditing();
        config.model = *loaded;
        config.model.finishEditing(false);
    } else {
        Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), 3);
    }
    delete loaded;
}

// Stand-in for the wait screen: the title, the text and the wait picture, closed after the one
// paint and step.
FormWaitLoad::FormWaitLoad(String* titleText, String* waitText) : text(waitText)
{
    if (titleText)
        setTitle(titleText);
    setButton(4, BUTTON_TEXT, locale.get(10));
}

bool FormWaitLoad::buttonClicked(ButtonCode, int)
{
    return false;
}

bool FormWaitLoad::timerCallback()
{
    return false;
}

int FormWaitLoad::getTimeout()
{
    return 0;
}

int64_t FormWaitLoad::returnValue()
{
    return 0;
}

void FormWaitLoad::printForm(DisplayAdapter* view)
{
    setColor(view, CR_BACKGROUND);
    view->filledRectangle(0, 0, view->getWidth(), view->getHeight());
    setColor(view, CR_TEXT);
    if (const Image* wait = getInternalImage(":wait"))
        view->bitmap(*wait, (view->getWidth() - wait->width) / 2, (view->getHeight() - wait->height) / 2,
                     FONT_NORMAL);
    if (text)
        view->string(5, 5, *text, FONT_NORMAL);
    removeForm();
}
