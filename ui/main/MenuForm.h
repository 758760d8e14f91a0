#pragma once

#include "ui/Form.h"
#include "ui/widgets/Link.h"

class Model;

// Common part of the menu screens: a full-screen list of links, one per row.
class MenuForm : public Form
{
public:
    MenuForm(int titleMessage, bool softKeys);

    // Appends a row: a message's text, a picture and the screen it opens; with watch, the row
    // marks the menu changed once its screen has closed.
    Link* addRow(int message, const Image* icon, FormFactory factory, bool watch = false);
    Frame* frame() const { return getComponent(); }

    // Whether the active model counts as loaded (its start-up state word is set).
    static bool modelLoaded();
    static Model& activeModel();

    bool changed = false;

    // Closes the menu through the form manager once the step is over.
    static void requestClose();

protected:
    // Sub-menus: restores level 1's row, or remembers row 0 when none is remembered.
    void restoreSubMenuRow();
    // Called when the rotary keys moved the focus; sub-menus remember the row for level 1.
    virtual void rowFocused(int row);
    // Rebuilds the rows with build(), keeping the focused row (row 0 when it cannot be focused).
    void rebuild(void (*build)(MenuForm*));

private:
    static void rowClosed(void* context, FormComponent* sender);
    static void focusMoved(void* context, FormComponent* sender);
};
