/*
 * Builds the shared rows of a paged list and moves between its pages. A caller starts a page with
 * the back row, appends its own entries and, where more follow, the next row. Page turning relies
 * on that layout: focus on row 0 means back, focus on the last row means next.
 */
#include "ui/dialogs/PagedList.h"

#include "base/String.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "graphics/Images.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"

namespace PagedList {

namespace {

constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_NEXT = 15;
constexpr int cMESSAGE_NONE = 16;

} // namespace

Row* newPageRow(bool next)
{
    String text("... ");
    text.append(*locale.get(next ? cMESSAGE_NEXT : cMESSAGE_BACK));
    auto* row = new Row(2);
    row->addComponent(new Label(text, false, 30, FONT_BOLD));
    row->addComponent(new Label(next ? ">>" : "<<", true, 20, FONT_BOLD));
    return row;
}

void startPage(Frame* frame, int pageStart)
{
    frame->clearComponents();
    Row* back = newPageRow(false);
    frame->addComponent(back);
    if (pageStart == 0)
        back->setVisible(false);
}

Row* newNoneRow(bool bold)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(cMESSAGE_NONE), bold ? FONT_BOLD : FONT_NORMAL), 220);
    auto* cross = new Buttonbox(&Images::RejectSmall);
    cross->disableFocus(true);
    row->addComponent(cross);
    return row;
}

bool turnPage(Frame* frame, int16_t* pageStart, void (*rebuild)(void* context), void* context)
{
    // Returns false for a row in between, so the caller can treat it as an entry.
    const int row = frame->getFocusIndex();
    const int last = frame->getComponentsCount() - 1;
    // The start never drops below 0: 40 becomes 20, 20 becomes 0.
    if (row == 0) {
        *pageStart = static_cast<int16_t>(*pageStart >= cPAGE ? *pageStart - cPAGE : 0);
        rebuild(context);
        // The count is read again because the rebuild replaced the rows.
        frame->setFocusBack(true, frame->getComponentsCount() - 1);
        return true;
    }
    // In an empty frame the last index is -1; the test for row > 0 keeps a focus index of -1 from
    // matching it.
    if (row == last && row > 0) {
        *pageStart = static_cast<int16_t>(*pageStart + cPAGE);
        rebuild(context);
        frame->setFocus(true, 0);
        return true;
    }
    return false;
}

} // namespace PagedList
