#pragma once

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/FormComponent.h"

// A built-in picture in a frame or row; it takes no focus.
class Picture : public FormComponent
{
public:
    explicit Picture(const Image* picture) : FormComponent(false), image(picture)
    {
        setDimensions(static_cast<short>(picture->width), static_cast<short>(picture->height), 0);
    }
    void printComponent(DisplayAdapter* view, bool) override
    {
        if (isVisible())
            view->bitmap(*image, 0, 0, FONT_NORMAL);
    }

private:
    const Image* image;
};
