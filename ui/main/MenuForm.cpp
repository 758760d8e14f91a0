/*
 * Gives menu screens a frame of links and a remembered cursor row. A derived constructor adds its
 * rows and then restores the focus; after that each focus move reaches focusMoved, which passes
 * the row to rowFocused and so to the state kept in MenuState.
 */
#include "ui/main/MenuForm.h"

#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/MenuState.h"

MenuForm::MenuForm(int titleMessage, bool softKeys)
{
    setTitle(locale.get(titleMessage));
    if (!softKeys)
        setDisableButtons(true);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    getComponent()->setCallback(focusMoved, this);
}

Link* MenuForm::addRow(int message, const Image* icon, FormFactory factory, bool watch)
{
    String* text = locale.get(message);
    auto* link = text ? new Link(*text, -1, factory, icon) : new Link("", -1, factory, icon);
    if (watch)
        link->setCallback(rowClosed, this);
    // A non-zero result means the frame did not take the link, so it is deleted here and the
    // caller gets null.
    if (frame()->addComponent(link) != 0) {
        delete link;
        return nullptr;
    }
    return link;
}

void MenuForm::rowClosed(void* context, FormComponent*)
{
    static_cast<MenuForm*>(context)->changed = true;
}

Model& MenuForm::activeModel()
{
    return config.model;
}

bool MenuForm::modelLoaded()
{
    return config.model.state != 0;
}

void MenuForm::restoreSubMenuRow()
{
    const signed char row = TGetMenu(1);
    if (row < 0)
        TSetMenu(1, 0);
    else if (!frame()->setFocus(true, row))
        frame()->setFocus(true, 0);
}

void MenuForm::rowFocused(int row)
{
    TSetMenu(1, row);
}

void MenuForm::focusMoved(void* context, FormComponent*)
{
    auto* menu = static_cast<MenuForm*>(context);
    menu->rowFocused(menu->frame()->getFocusIndex());
}

void MenuForm::rebuild(void (*build)(MenuForm*))
{
    // The row is read before the focus is dropped and the components are cleared, as the index
    // would be lost afterwards.
    const int row = frame()->getFocusIndex();
    frame()->setFocus(false);
    frame()->clearComponents();
    build(this);
    if (row < 0 || !frame()->setFocus(true, row))
        frame()->setFocus(true, 0);
}

void MenuForm::requestClose()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->closeRequested = true;
}
