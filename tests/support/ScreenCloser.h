#pragma once

#include "ui/ButtonCode.h"
#include "ui/Form.h"
#include "ui/Frame.h"
#include "ui/widgets/Link.h"

#include <cstdint>
#include <cstring>

// Chooses, key by key, what closes the screen on top: escape, then F1 and enter for screens that
// close only that way (a calibration under way, for one). A game closes through its menu: escape
// shows or hides it, the rotary keys move to its "Quit " row and enter closes.
class ScreenCloser
{
public:
    // The index of a frame's "Quit " row, or -1.
    static int quitRow(Frame* frame)
    {
        for (int i = 0; frame && i < frame->getComponentsCount(); ++i) {
            auto* link = dynamic_cast<LinkSmall*>(frame->getComponent(i));
            if (link && std::strcmp(link->text.c_str(), "Quit ") == 0)
                return i;
        }
        return -1;
    }

    // The next key for the screen on top.
    uint32_t nextKey(Form* form)
    {
        stuck_ = form == last_ ? stuck_ + 1 : 0;
        last_ = form;
        Frame* frame = form ? form->getComponent() : nullptr;
        quit_ = quitRow(frame);
        if (quit_ < 0 || stuck_ >= 40)
            return stuck_ < 10 ? KEY_ESC : stuck_ < 20 ? KEY_1 : KEY_ENTER;
        const int focus = frame->getFocusIndex();
        uint32_t key;
        if (!frame->isVisible()) {
            key = KEY_ESC;
        } else if (focus == quit_) {
            key = KEY_ENTER;
        } else {
            if (focus == lastFocus_ || (lastFocus_ >= 0 && (focus - lastFocus_) * (quit_ - lastFocus_) < 0))
                towards_ = towards_ == KEY_DOWN ? KEY_UP : KEY_DOWN;
            key = towards_;
        }
        lastFocus_ = frame->isVisible() ? focus : -1;
        return key;
    }

    // Keys in a row the screen on top has stayed, and its "Quit " row (-1 for none).
    int stuck() const { return stuck_; }
    int quit() const { return quit_; }

private:
    int stuck_ = 0;
    Form* last_ = nullptr;
    uint32_t towards_ = KEY_DOWN;
    int lastFocus_ = -1;
    int quit_ = -1;
};
