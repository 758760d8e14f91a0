#pragma once

class Form;
class FormComponent;
class Frame;

// The bordered menu that chess and gomoku paint over their board: the caller adds its first rows
// between `beginGameMenu` and `endGameMenu`, which adds the level row ("Level" and a box of 1 … 5
// starting at 2, calling back `changed` with `context`), "Quit " and a 30-pixel spacer, and makes
// the frame the form's root at (x, y) with the focus on `focusRow`.
Frame* beginGameMenu(short width, short height);
void endGameMenu(Form* form, Frame* menu, short x, short y, int focusRow,
                 void (*changed)(void* context, FormComponent* sender), void* context);

bool gameMenuShown(const Frame* menu);
// Hiding gives up the focus; a menu shown again takes it back on its last row, so the rotary
// keys reach its rows.
void showGameMenu(Frame* menu, bool shown);
