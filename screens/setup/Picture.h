#pragma once

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/FormComponent.h"
#include "ui/widgets/WidgetPaint.h"

// A built-in picture in a frame or row; it takes no focus.
class Picture : public FormComponent
{
public:
    explicit Picture(const Image* picture) : FormComponent(false), image(picture)
    {
        setDimensions(static_cast<short>(picture->width), static_cast<short>(picture->height), 0);
    }
    // One-bit pictures take the drawing colour, set here rather than left from whatever was
    // drawn before: the screen's text colour, or in a focused row that of the row's text.
    void printComponent(DisplayAdapter* view, bool focused) override
    {
        if (isVisible())
            view->bitmap(*image, 0, 0, WidgetPaint::useTextRole(view, FONT_NORMAL, focused));
    }

private:
    const Image* image;
};
