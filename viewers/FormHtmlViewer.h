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
    bool addViewState(ViewState& state) override;

    // Loads another page into the same screen; true when it has a document.
    bool open(const char* path);
    bool hasDocument() const { return viewer.hasDocument(); }
    // The page named under "Error opening file" when there is no document.
    const char* errorPath() const;

    HtmlPageView viewer;
    String2 path;
    bool pathGiven;
    uint32_t lastPaint;

private:
    bool justPainted = false;
    void printScrollBar(DisplayAdapter* view);
};
