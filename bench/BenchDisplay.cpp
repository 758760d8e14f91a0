/*
 * Paints a form on the shared headless display through nested adapters, with top adding up the
 * height used by the title and the first row.
 */
#include "bench/BenchDisplay.h"

#include "graphics/DisplayAdapter.h"
#include "tests/support/HeadlessDisplay.h"
#include "ui/Form.h"
#include "ui/Row.h"

Display& benchDisplay()
{
    return headlessDisplay();
}

void paintForm(Form& form)
{
    Display& display = benchDisplay();
    DisplayAdapter root(&display);
    root.clear();
    DisplayAdapter view(&root);
    form.printTitle(&view);
    form.printButtons(&view);
    int top = Form::TITLE_HEIGHT;
    if (Row* first = form.getFirstRow()) {
        DisplayAdapter row(&view);
        row.setDimensions(0, static_cast<short>(top), form.width, static_cast<unsigned short>(first->getHeight()));
        first->printComponent(&row, false);
        top += first->getHeight();
    }
    // Moved down only now: the title, soft keys and first row are placed from the view's earlier
    // origin.
    view.setDimensions(0, static_cast<short>(top), form.width, form.height);
    DisplayAdapter content(&view);
    form.printComponent(&content);
    form.printForm(&content);
}
