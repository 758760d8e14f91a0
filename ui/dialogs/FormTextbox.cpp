/*
 * Edits a working copy of a text by picking symbols from a grid, and writes it back to the
 * opener's String only on confirmation. Keys move either the cursor or the selected symbol;
 * setChar() puts that symbol at the cursor, and checkButtons() then brings the selection, mode
 * label and OK colour in line with the new state. The cursor counts characters while the limits
 * count bytes, so the two must not be mixed once accented letters are present. A timer pulses the
 * underline that printForm() draws below the cursor position.
 */
#include "ui/dialogs/FormTextbox.h"

#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "settings/Locale.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"

#include <cstdio>
#include <cstring>

// 26 letters, 4 signs and 10 digits: index 0 is A, 26 the space and 30 the digit 0. Only capitals
// are stored; restoreShift() derives the small letters.
const char TextChars[FormTextbox::SYMBOL_COUNT + 1] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ .-'0123456789";

// After the forty: ç for French and Portuguese, ß for German (which has no capital in use, so
// the capitals keep it too).
const char* const UtfCharsLow[FormTextbox::ACCENTED_COUNT] = {
    "à", "á", "â", "ã", "ä", "å", "è", "é", "ê", "ë", "ě", "ì", "í", "î", "ï", "ñ", "ò", "ó", "ô", "õ",
    "ö", "ù", "ú", "û", "ü", "ů", "ý", "ć", "č", "ď", "đ", "ľ", "ň", "ŕ", "ř", "š", "ţ", "ť", "ż", "ž",
    "ç", "ß",
};

// Must keep the order of UtfCharsLow, so that changing case leaves the selection on the same
// letter.
const char* const UtfCharsUp[FormTextbox::ACCENTED_COUNT] = {
    "À", "Á", "Â", "Ã", "Ä", "Å", "È", "É", "Ê", "Ë", "Ě", "Ì", "Í", "Î", "Ï", "Ñ", "Ò", "Ó", "Ô", "Õ",
    "Ö", "Ù", "Ú", "Û", "Ü", "Ů", "Ý", "Ć", "Č", "Ď", "Đ", "Ľ", "Ň", "Ŕ", "Ř", "Š", "Ţ", "Ť", "Ż", "Ž",
    "Ç", "ß",
};

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cCOUNTER_WIDTH = 30;
constexpr int cROWS = 4;

const char* const cTwoCaseLabels[2] = {"a/A", "A/a"};
// Indexed by caseMode. Each label starts with the current mode, followed by those the next presses
// bring.
const char* const cFourCaseLabels[4] = {"a/A/á", "A/á/Á", "á/Á/a", "Á/a/A"};

} // namespace

FormTextbox::FormTextbox(String* t, int max, bool twoCaseOnly)
    : target(t), maximum(max), selectedSymbol(0), cursor(0), caseMode(0), confirmed(0), modified(0),
      cursorAlpha(255), rising(0), twoCase(twoCaseOnly ? 1 : 0)
{
    init();
    checkButtons();
}

FormTextbox::~FormTextbox() = default;

void FormTextbox::init()
{
    if (target)
        text.assign(*target);
    // The cursor starts one past the last character, where setChar() appends instead of replacing.
    cursor = text.utfSize();
    selectedSymbol = 0;
    // An empty text starts in capitals; KEY_ENTER drops back to small letters after the first
    // character.
    caseMode = text.isEmpty() ? 1 : 0;
    modified = 0;
    confirmed = 0;
    currentChar.clear();
    restartPulse();

    setButtonIcon(0, &Images::ButtonLeft);
    setButtonIcon(1, &Images::ButtonRight);
    setButtonText(2, &modeLabel);
    setButtonIcon(3, &Images::Backspace);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_EDIT));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
}

bool FormTextbox::withinMaximum() const
{
    // Both sides are bytes, and a text exactly at the maximum still passes.
    return maximum < 0 || maximum - text.length() >= 0;
}

void FormTextbox::restartPulse()
{
    cursorAlpha = 255;
    rising = 0;
}

void FormTextbox::checkButtons()
{
    // A mode with fewer symbols keeps the selection on its last one.
    if (selectedSymbol >= symbolCount())
        selectedSymbol = symbolCount() - 1;
    modeLabel.assign(twoCase ? cTwoCaseLabels[caseMode & 1] : cFourCaseLabels[caseMode & 3]);
    restartPulse();
    setButtonText(4, locale.get(cMESSAGE_OK), withinMaximum() ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

char FormTextbox::restoreShift(char c) const
{
    // In ASCII a small letter lies 32 above its capital: A is 65, a is 97. Signs and digits pass
    // unchanged.
    return (caseMode == 0 && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

int FormTextbox::symbolCount() const
{
    return caseMode >= 2 ? ACCENTED_COUNT : SYMBOL_COUNT;
}

int FormTextbox::gridColumns() const
{
    // Rounds up so that four rows hold every symbol: 40 give 43 / 4 = 10 columns, 42 give 45 / 4 =
    // 11.
    return (symbolCount() + cROWS - 1) / cROWS;
}

const char* FormTextbox::symbolText(int i, char* buffer) const
{
    // An index outside the current mode falls back to the first symbol, so the tables are never
    // read past their ends.
    if (i < 0 || i >= symbolCount())
        i = 0;
    if (caseMode == 2)
        return UtfCharsLow[i];
    if (caseMode == 3)
        return UtfCharsUp[i];
    // Only the plain modes use the buffer, so their result lasts until the caller reuses it;
    // accented symbols point into the constant tables.
    buffer[0] = restoreShift(TextChars[i]);
    buffer[1] = '\0';
    return buffer;
}

void FormTextbox::readCurrentChar()
{
    text.utfSubstringAt(&currentChar, cursor, 1);
}

// Writes the selected symbol at the cursor without moving it. Turning the control therefore
// appends once and then replaces: in an empty text the first KEY_UP gives B, the next turns it
// into C, and KEY_ENTER keeps C and steps on. False means the text is as it was.
bool FormTextbox::setChar()
{
    char buffer[2];
    const char* symbol = symbolText(selectedSymbol, buffer);
    const int symbolBytes = static_cast<int>(std::strlen(symbol));
    if (cursor >= text.utfSize()) {
        // Tested before the symbol's size is added, so a two-byte letter can overshoot: at 9 of 10
        // bytes é gives 11, and withinMaximum() then refuses OK until the text is shorter.
        if (maximum >= 0 && text.length() >= maximum)
            return false;
        if (text.length() + symbolBytes > String::MaxLength || text.append(symbol) != 0)
            return false;
    } else {
        String replaced;
        text.utfSubstringAt(&replaced, cursor, 1);
        // The replaced character's bytes are given back first, since the old and new symbols may
        // differ in size.
        if (text.length() - replaced.length() + symbolBytes > String::MaxLength)
            return false;
        // The old character is removed before the new one goes in, so a failed insertion needs
        // this copy to restore it.
        String before(text);
        text.utfRemoveAt(cursor, 1);
        if (text.utfInsertAt(symbol, cursor) != 1) {
            text.assign(before);
            return false;
        }
    }
    currentChar.assign(symbol);
    return true;
}

void FormTextbox::moveSymbol(Move move)
{
    const int count = symbolCount();
    if (move == MOVE_NEXT)
        selectedSymbol = selectedSymbol >= count - 1 ? 0 : selectedSymbol + 1;
    else if (move == MOVE_PREVIOUS)
        selectedSymbol = selectedSymbol <= 0 ? count - 1 : selectedSymbol - 1;
    // When the text takes no more, the result is ignored: the selection still moves and the text
    // stays.
    setChar();
}

void FormTextbox::moveCursor(Move move)
{
    // The cursor may stand at utfSize(), one past the last character; this is the append position.
    if (move == MOVE_RIGHT && cursor < text.utfSize())
        ++cursor;
    else if (move == MOVE_LEFT && cursor > 0)
        --cursor;
    readCurrentChar();
    restartPulse();
}

bool FormTextbox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        moveCursor(MOVE_LEFT);
        return true;
    case KEY_2:
        moveCursor(MOVE_RIGHT);
        return true;
    case KEY_3:
        caseMode = static_cast<uint8_t>((caseMode + 1) % (twoCase ? 2 : 4));
        checkButtons();
        return true;
    case KEY_4:
        // Past the end there is nothing to remove and the press only steps back. With "abc" and
        // cursor 3, the first press moves to 2 and the second removes c and moves to 1.
        if (cursor < text.utfSize())
            text.utfRemoveAt(cursor, 1);
        modified = 1;
        if (cursor > 0)
            --cursor;
        checkButtons();
        readCurrentChar();
        return true;
    case KEY_5:
        if (!withinMaximum())
            return false;
        if (target)
            target->assign(text);
        confirmed = 1;
        removeForm();
        return false;
    case KEY_ESC:
        // A text over the maximum cannot be applied, so the form closes without asking and the
        // opener's text stays.
        if (modified && withinMaximum()) {
            FormManager* manager = FormManager::instance(nullptr);
            if (manager) {
                manager->addForm(
                    new FormYesNo(locale.get(cMESSAGE_APPLY_CHANGES), nullptr, nullptr, 0, false, 0), true);
                // Read after the question has closed: 1 applies the edit just as OK does, while 0
                // leaves the opener's text and confirmed alone.
                if (manager->lastReturnValue == 1 && target) {
                    target->assign(text);
                    confirmed = 1;
                }
            }
        }
        removeForm();
        return true;
    case KEY_ENTER:
        if (setChar()) {
            ++cursor;
            readCurrentChar();
        }
        modified = 1;
        // After the first character capitals give way to small letters, mode 1 to 0 and 3 to 2.
        // Both modes of a pair have the same symbol count, so the selection holds.
        if (cursor == 1) {
            if (caseMode == 1)
                caseMode = 0;
            else if (caseMode == 3)
                caseMode = 2;
        }
        checkButtons();
        return true;
    case KEY_UP:
        moveSymbol(MOVE_NEXT);
        checkButtons();
        return true;
    case KEY_DOWN:
        moveSymbol(MOVE_PREVIOUS);
        checkButtons();
        return true;
    case KEY_MENU:
        FormComponent::preventDefault();
        return false;
    default:
        return false;
    }
}

bool FormTextbox::timerCallback()
{
    if (rising) {
        cursorAlpha += 30;
        if (cursorAlpha > 254) {
            cursorAlpha = 255;
            rising = 0;
        }
    } else {
        // Falls by 1 from 255 to 247, which holds the underline near full strength for 8 ticks,
        // then by 30 down to 7, where it turns. It climbs back in 9 ticks, so a cycle takes 25
        // ticks of 50 ms, or 1.25 seconds.
        cursorAlpha -= cursorAlpha < 248 ? 30 : 1;
        if (cursorAlpha <= 29)
            rising = 1;
    }
    return true;
}

int FormTextbox::getTimeout()
{
    return 50;
}

int64_t FormTextbox::returnValue()
{
    return confirmed;
}

void FormTextbox::printForm(DisplayAdapter* view)
{
    const int viewWidth = view->getWidth();
    const int h = Font::getFontHeight(FONT_BIG);
    int boxWidth = viewWidth;
    if (maximum >= 0) {
        const int remaining = maximum - text.length();
        char counter[16];
        std::snprintf(counter, sizeof counter, "%2d", remaining);
        // The colour changes already at 0 bytes left, although OK is refused only below 0.
        setColor(view, remaining <= 0 ? CR_EDIT : CR_TEXT);
        view->string(viewWidth - Font::getFontWidth(FONT_BOLD, counter, -1), 11, counter, FONT_BOLD);
        boxWidth = viewWidth - cCOUNTER_WIDTH;
    }

    setColor(view, CR_TEXT);
    view->rectangle(0, 5, static_cast<unsigned>(boxWidth), static_cast<unsigned>(h + 6));
    view->string(10, 7, text, FONT_BIG);

    const unsigned alpha = static_cast<unsigned>(cursorAlpha < 0 ? 0 : (cursorAlpha > 255 ? 255 : cursorAlpha));
    // Keeps the highlight's colour and replaces its top byte with the pulse: 255 becomes
    // 0xFF000000, fully opaque.
    view->setColor((GetColor(CR_HIGHLIGHT) & 0x00FFFFFFu) | (alpha << 24));
    if (cursor < text.utfSize()) {
        const int x = 10 + Font::getFontWidth(FONT_BIG, text.c_str(), static_cast<short>(cursor));
        const int w = Font::getFontWidth(FONT_BIG, currentChar.c_str(), -1);
        view->filledRectangle(x, h + 5, static_cast<unsigned>(w), 3);
    } else {
        // No character stands here to measure, so a bar 10 wide marks where the next one goes.
        view->filledRectangle(11 + Font::getFontWidth(FONT_BIG, text.c_str(), -1), h + 5, 10, 3);
    }

    const int count = symbolCount();
    const int columns = gridColumns();
    const int cellWidth = viewWidth / columns;
    const int rowHeight = h + 2;
    const int top = h + 22;
    setColor(view, CR_TEXT);
    for (int i = 0; i < columns; ++i)
        view->line(i * cellWidth, top, i * cellWidth, top + cROWS * rowHeight);
    // Whole-number cell widths can leave a remainder, so the right border is drawn at the view's
    // edge: 320 / 11 gives 29, and 11 cells end at 319.
    view->line(viewWidth - 1, top, viewWidth - 1, top + cROWS * rowHeight);
    for (int r = 0; r <= cROWS; ++r)
        view->line(0, top + r * rowHeight, viewWidth, top + r * rowHeight);
    char buffer[2];
    for (int r = 0; r < cROWS; ++r) {
        for (int i = 0; i < columns; ++i) {
            const int index = r * columns + i;
            // The last row may be short: with 42 symbols in 11 columns it starts at 33 and ends
            // after 9 cells.
            if (index >= count)
                break;
            const char* symbol = symbolText(index, buffer);
            const int x = i * cellWidth + (cellWidth - Font::getFontWidth(FONT_BIG, symbol, -1)) / 2 + 1;
            const int y = top + r * rowHeight + 1;
            if (index == selectedSymbol) {
                setColor(view, CR_HIGHLIGHT);
                // Starts one pixel inside the cell so that the grid lines stay visible around the
                // selection.
                view->filledRectangle(i * cellWidth + 1, y, static_cast<unsigned>(cellWidth - 1),
                                      static_cast<unsigned>(rowHeight - 1));
                setColor(view, CR_HIGHLIGHT_TEXT);
                view->string(x, y, symbol, FONT_BIG | FONT_REVERSED);
                setColor(view, CR_TEXT);
            } else {
                view->string(x, y, symbol, FONT_BIG);
            }
        }
    }
}
