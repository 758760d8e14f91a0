/*
 * Lets the pilot choose a model's picture, colour profile and background, storing each choice in
 * the model at once and previewing it on the same screen. buildMenu fills a panel at the right
 * edge; its static callbacks get the form back through the context pointer and write between
 * Model::startEditing and finishEditing, and printForm paints from the stored values. Two things
 * outside the form change while it is open: the manager's backgroundDisabled flag and the colour
 * profile in use. Outside the wizard, remove() or the destructor puts them back; inside it they
 * stay changed until the wizard resets them.
 */
#include "screens/setup/FormImageSettings.h"

#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "graphics/Media.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"

#include <algorithm>
#include <new>

namespace {

constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_COLOR_PROFILE = 619;
constexpr int cMESSAGE_SELECT_IMAGE = 624;
constexpr int cMESSAGE_BACKGROUND = 625;
constexpr int cMESSAGE_TRANSPARENCY = 626;
constexpr int cMESSAGE_TITLE = 627;
constexpr int cHELP_PAGE = 49;
constexpr unsigned cPREVIEW_FRAME_COLOUR = 0xFF777777u;
constexpr int cPREVIEW_TOP = 10;

// A message the locale does not have adds nothing, so the result is then just the tail, or empty
// when the tail is null too.
String messageWith(int message, const char* tail)
{
    String text;
    if (String* m = locale.get(message))
        text.append(*m);
    if (tail)
        text.append(tail);
    return text;
}

void setBackgroundDisabled(bool disabled)
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->backgroundDisabled = disabled;
}

} // namespace

// The fallback to the active model is written twice because the parameter itself stays null: once
// for the WizardPage base and once for the member. Both must name the same model, or the base and
// the edits would work on different ones.
FormImageSettings::FormImageSettings(Model* m)
    : WizardPage(m ? m : &config.model), model(m ? m : &config.model), restored(false), imageLink(nullptr), colorBox(nullptr), backgroundButton(nullptr),
      backgroundLink(nullptr), transparencyRow(nullptr), transparencyBox(nullptr)
{
    setPageKeys(this);
    setBackgroundDisabled(true);
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    flags |= FLAG_WIDGETS_ON_TOP;
    auto* frame = new Frame(PanelWidth, static_cast<short>(height), 5, true, true);
    // Puts the panel against the right edge; printForm leaves the same PanelWidth free when it
    // centres the model picture.
    frameX = static_cast<int16_t>(width - PanelWidth);
    setComponent(frame);
    buildMenu();
}

FormImageSettings::~FormImageSettings()
{
    // Closed without remove() (all screens at once): the interface still gets its state back.
    if (!wizard)
        restore();
}

Form* FormImageSettings::instance(void*)
{
    return new (std::nothrow) FormImageSettings(nullptr);
}

// Clamps first, so the result stays within 0 to 255 and fits the unsigned char printForm casts it
// to. The integer division rounds the subtracted part down: 0 gives 255, 30 gives 255 - 76 = 179,
// and 100 gives 0.
int FormImageSettings::backgroundOpacity(int transparency)
{
    const int t = std::min(std::max(transparency, 0), 100);
    return 255 - (255 * t) / 100;
}

void FormImageSettings::buildMenu()
{
    Frame* frame = getComponent();
    frame->clearComponents();
    const short inner = PanelWidth - 10;

    imageLink = new LinkSmall(messageWith(cMESSAGE_SELECT_IMAGE, " >>"), inner, false, 2, FONT_BOLD);
    imageLink->setCallback(selectedIndexChanged, this);
    frame->addComponent(imageLink);

    auto* title = new Label(messageWith(cMESSAGE_COLOR_PROFILE, nullptr), FONT_BOLD);
    title->setCenterAlignment(true);
    frame->addComponent(title);

    auto* row = new Row(1);
    colorBox = new CharSelectbox(ColorProfileNames(config.getLanguage()), COLOR_PROFILE_COUNT, FONT_NORMAL);
    // A stored number outside the list shows as entry 0 without changing the model. The callback
    // is attached after this, so filling in the box cannot count as an edit by the pilot.
    colorBox->setIndex(model->colorProfile < COLOR_PROFILE_COUNT ? model->colorProfile : 0);
    colorBox->setCallback(colorIndexChanged, this);
    row->addComponent(colorBox);
    frame->addComponent(row);
    // Shows the edited model's own profile from the start. In the wizard this is not the active
    // model, so the interface changes its colours here.
    config.setColorProfile(model->colorProfile);

    frame->addComponent(new Spacer(inner, 10));
    frame->addComponent(new Spacer(inner, 8));

    // Just the value 1 counts as on; the toggle and printForm use the same test.
    const bool on = model->backgroundImageOn == 1;
    row = new Row(2);
    auto* label = new Label(messageWith(cMESSAGE_BACKGROUND, nullptr), FONT_BOLD);
    label->setCenterAlignment(true);
    row->addComponent(label, 140);
    backgroundButton = new Buttonbox(on ? &Images::ConfirmSmall : &Images::RejectSmall);
    backgroundButton->setCallback(buttonIndexChanged, this);
    row->addComponent(backgroundButton, -1);
    frame->addComponent(row);

    backgroundLink = new LinkSmall(messageWith(cMESSAGE_SELECT_IMAGE, " >>"), inner, false, 10, FONT_NORMAL);
    backgroundLink->setCallback(selectedIndexChanged, this);
    frame->addComponent(backgroundLink);

    transparencyRow = new Row(2);
    transparencyRow->addComponent(new Label(messageWith(cMESSAGE_TRANSPARENCY, nullptr), false, 10, FONT_NORMAL), 110);
    transparencyBox = new Intbox(0, 100, model->backgroundTransparency, 1, 3, locale.get(cMESSAGE_PERCENT),
                                 FONT_NORMAL);
    transparencyBox->setCallback(transparencyIndexChanged, this);
    transparencyRow->addComponent(transparencyBox, -1);
    frame->addComponent(transparencyRow);
    showBackgroundRows(on);
}

// The link and the transparency row mean something only with the background on, so they appear and
// vanish together. The on/off button itself stays visible.
void FormImageSettings::showBackgroundRows(bool on)
{
    backgroundLink->setVisible(on);
    transparencyRow->setVisible(on);
}

bool FormImageSettings::buttonClicked(ButtonCode key, int)
{
    if (!leaveKey(key))
        return false;
    remove();
    return true;
}

// Can be reached twice, from remove() and again from the destructor, so the flag lets only the
// first call act. The profile comes from config.model, not from the edited model, because the
// interface follows the active one.
void FormImageSettings::restore()
{
    if (restored)
        return;
    restored = true;
    setBackgroundDisabled(false);
    config.setColorProfile(config.model.colorProfile);
}

void FormImageSettings::remove()
{
    // Inside the wizard neither the background flag nor the profile is given back here: the next
    // page follows, and FormModelType resets both when the wizard ends or is left.
    if (!wizard)
        setBackgroundDisabled(false);
    removeForm();
    if (!wizard)
        restore();
}

void FormImageSettings::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormImageSettings*>(context);
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // Serves as the starting folder and, passed by address, as the place the chosen file is read
    // from once the dialog returns 1.
    String path("./Img");
    manager->addForm(new (std::nothrow) FormSelectFile(&path, "jpg,jpeg,png", true, false, false, true), true);
    if (manager->lastReturnValue != 1)
        return;
    // Editing starts only after the dialog has been confirmed, so cancelling returns without
    // leaving an edit open. The sender tells which of the two links was used, and so which field
    // gets the path.
    Model::startEditing();
    if (sender == form->imageLink)
        form->model->image.assign(path);
    else if (sender == form->backgroundLink)
        form->model->backgroundImage.assign(path);
    form->model->finishEditing(false);
}

void FormImageSettings::colorIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormImageSettings*>(context);
    const int index = static_cast<CharSelectbox*>(sender)->selectedIndex();
    // Rejects an index outside the profile list before the cast to uint8_t, where -1 would become
    // 255.
    if (index < 0 || index >= COLOR_PROFILE_COUNT)
        return;
    Model::startEditing();
    form->model->colorProfile = static_cast<uint8_t>(index);
    form->model->finishEditing(false);
    config.setColorProfile(static_cast<unsigned char>(index));
}

void FormImageSettings::buttonIndexChanged(void* context, FormComponent* sender)
{
    auto* button = static_cast<Buttonbox*>(sender);
    // The button is used as a push button: its selection is cleared on each press so the next
    // press is seen again, while the real state lives in backgroundImageOn and is shown by the
    // icon.
    if (!button->selected)
        return;
    button->selected = false;
    auto* form = static_cast<FormImageSettings*>(context);
    Model::startEditing();
    // Anything other than 1 turns into 1, so an unexpected stored value becomes "on" with the
    // first press.
    form->model->backgroundImageOn = form->model->backgroundImageOn == 1 ? 0 : 1;
    const bool on = form->model->backgroundImageOn == 1;
    form->model->finishEditing(false);
    button->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
    form->showBackgroundRows(on);
}

void FormImageSettings::transparencyIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormImageSettings*>(context);
    Model::startEditing();
    // The box was created with the limits 0 and 100, which fit into a uint8_t. The preview picks
    // up the new value the next time printForm runs.
    form->model->backgroundTransparency = static_cast<uint8_t>(static_cast<Intbox*>(sender)->selectedValue());
    form->model->finishEditing(false);
}

void FormImageSettings::printForm(DisplayAdapter* view)
{
    const int w = view->getWidth();
    const int h = view->getHeight();
    // The background is centred on the whole view, panel included, and is painted first so the
    // model picture lies over it. A picture that cannot be loaded is simply left out.
    if (!model->backgroundImage.isEmpty() && model->backgroundImageOn == 1) {
        Media::MediaImage* bg = GetBgImage(model->backgroundImage);
        if (bg && bg->pixels) {
            setColor(view, CR_BACKGROUND);
            const int bw = static_cast<int>(bg->width);
            const int bh = static_cast<int>(bg->height);
            view->bitmap(bg->pixels, (w - bw) / 2, (h - bh) / 2, bw, bh,
                         static_cast<unsigned char>(backgroundOpacity(model->backgroundTransparency)), bg->bpp);
        }
    }
    if (model->image.isEmpty())
        return;
    Media::MediaImage* picture = GetModelImage(model->image, 1);
    view->setColor(cPREVIEW_FRAME_COLOUR);
    // Stays 0 when the picture cannot be loaded, which moves the file name up to cPREVIEW_TOP.
    // With a picture 120 high the name is drawn at 130, directly below it.
    int ph = 0;
    if (picture && picture->pixels) {
        const int pw = static_cast<int>(picture->width);
        ph = static_cast<int>(picture->height);
        // Centres in the space left of the panel: on a view 480 wide, a picture 200 wide starts at
        // (480 - 200 - 170) / 2 = 55.
        const int x = (w - pw - PanelWidth) / 2;
        view->bitmap(picture->pixels, x, cPREVIEW_TOP, pw, ph, 255, picture->bpp);
        view->rectangle(x, cPREVIEW_TOP, static_cast<unsigned>(pw), static_cast<unsigned>(ph));
    }
    const int textWidth = Font::getFontWidth(FONT_MINI, model->image.c_str(), -1);
    view->string((w - textWidth - PanelWidth) / 2, ph + cPREVIEW_TOP, model->image, FONT_MINI);
}
