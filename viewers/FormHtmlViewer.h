#pragma once

#include "base/String2.h"
#include "ui/Form.h"
#include "viewers/HtmlPageView.h"

#include <cstdint>

// Shows an HTML page or a text file with a scroll bar; the rotary keys move the link focus or
// scroll, ENTER follows a link, ESC goes back and closes at the first page.
class FormHtmlViewer : public Form
{
public:
    // A null path opens the help index of the settings' language.
    explicit FormHtmlViewer(const char* path);

    // The help index of the settings' language.
    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;
    // Takes the page renderer's answers; a page neither scrolled nor changed is not painted again.
    // False while an answer taken since the last paint is not on the screen yet.
    bool addViewState(ViewState& state) override;

    // Loads another page into the same screen; true when it has a document (its page is on its
    // way: one the renderer cannot read fails when its answer comes).
    bool open(const char* path);
    // The page opened when the first one fails (the help page in English), once.
    void fallBackTo(const char* path);
    // When the first page and its fallback fail: the status line shows "Error opening file" and
    // name for 3 seconds, and the screen closes (a help page, which opens only with a document).
    void closeWhenMissing(const char* name);
    bool hasDocument() const { return viewer.hasDocument(); }
    // The last paint shows what the viewer holds now.
    bool paintIsCurrent() const { return paintedState == viewer.viewState(); }
    // The page named under "Error opening file" when there is no document.
    const char* errorPath() const;

    HtmlPageView viewer;
    String2 path;
    bool pathGiven;
    uint32_t lastPaint;

private:
    void printScrollBar(DisplayAdapter* view);

    // Takes up the fallback, or closes, once the first page has failed.
    void checkFirstPage();

    // The viewer's state the last paint drew.
    uint64_t paintedState = 0;
    // While the first page is not laid out yet: the page to try when it fails, and the name
    // the status line gives when that fails too (the screen then closes).
    String2 fallback;
    String2 missingName;
    bool firstPagePending = true;
};
