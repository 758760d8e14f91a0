#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"

struct Image;

// A button with a caption and/or a picture. KEY_ENTER lets the container check its buttons:
// in a row the plain buttons form a radio group; a toggle button flips on its own.
class Buttonbox : public FormComponent
{
public:
    explicit Buttonbox(const Image* image);
    Buttonbox(const String& caption, const Image* image, Font_Enum font);
    ~Buttonbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;
    void check(FormComponent* pressed) override;

    Font_Enum font;
    String* caption;
    const Image* image;
    bool selected;
    bool toggle;
};
