/*
 * Prints one line of text, either as given or built from a template at paint time. Both classes
 * end in printAligned(), which places the finished string by the alignment flags, the padding and
 * the font height. The template class first runs getFormattedText(), which copies plain characters
 * and puts the result of evaluate() in place of braced expressions. The hook and its context start
 * out null, so set them with setExprParser() before painting a template whose expressions use
 * names.
 */
#include "ui/widgets/Label.h"

#include "base/Expr.h"
#include "graphics/DisplayAdapter.h"
#include "ui/widgets/WidgetPaint.h"

using namespace WidgetPaint;

namespace {

int evaluate(String* expression, LabelExprParser parser, void* context)
{
    Expr expr(parser, context);
    const int value = expr.parseString(expression);
    // A failed parse counts as 0, so the label shows a zero there and the rest of the template
    // still prints.
    return expr.error ? 0 : value;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Label::Label(const String& t, Font_Enum f) : Label(t.c_str(), false, 10, f) {}

Label::Label(const char* t, Font_Enum f) : Label(t, false, 10, f) {}

Label::Label(const String& t, bool right, short p, Font_Enum f) : Label(t.c_str(), right, p, f) {}

Label::Label(const char* t, bool right, short p, Font_Enum f)
    : FormComponent(false), text(t), font(f), alignRight(right ? 1 : 0), alignCenter(0), enableScroll(0)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), p);
}

Label::~Label() = default;

void Label::setLabel(const String& t)
{
    text.assign(t);
}

void Label::setLabel(const char* t)
{
    text.assign(t ? t : "");
}

void Label::setCenterAlignment(bool center)
{
    alignCenter = center ? 1 : 0;
    alignRight = center ? 0 : 1;
}

bool Label::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    returnFocus();
    return true;
}

void Label::printAligned(DisplayAdapter* view, bool focused, const char* shown)
{
    const int tw = textWidth(font, shown);
    const int viewWidth = view->getWidth();
    int x = padding;
    // alignRight is tested first and wins when both flags are set. With a view 128 wide, padding
    // 10 and a text 40 wide, x is 78 right-aligned, 44 centred and 10 otherwise.
    if (alignRight)
        x = viewWidth - padding - tw;
    else if (alignCenter)
        x = (viewWidth - tw) / 2;
    const int y = (height - Font::getFontHeight(font)) / 2;
    view->string(x, y, shown, useTextRole(view, font, focused));
}

void Label::printComponent(DisplayAdapter* view, bool focused)
{
    if (isVisible())
        printAligned(view, focused, text.c_str());
}

LabelFormatted::LabelFormatted(const String& t, Font_Enum f) : LabelFormatted(t.c_str(), false, 10, f) {}

LabelFormatted::LabelFormatted(const char* t, Font_Enum f) : LabelFormatted(t, false, 10, f) {}

LabelFormatted::LabelFormatted(const String& t, bool right, short p, Font_Enum f) : LabelFormatted(t.c_str(), right, p, f)
{
}

LabelFormatted::LabelFormatted(const char* t, bool right, short p, Font_Enum f)
    : Label(t, right, p, f), parser(nullptr), parserContext(nullptr)
{
}

LabelFormatted::~LabelFormatted() = default;

void LabelFormatted::setExprParser(LabelExprParser p, void* ctx)
{
    parser = p;
    parserContext = ctx;
}

void LabelFormatted::getFormattedText(String& out)
{
    // One buffer serves all labels, so the hook must not format another template while its
    // expression is being evaluated.
    static String expression(String::MaxLength + 1);
    // out must not be the template itself, since it is emptied before text is read.
    out.clear();
    const int length = text.length();
    int i = 0;
    while (i < length) {
        const char c = text.at(i);
        if (c != '{') {
            out.append(c);
            ++i;
            continue;
        }
        const int close = [&] {
            for (int j = i + 1; j < length; ++j) {
                if (text.at(j) == '}')
                    return j;
            }
            return -1;
        }();
        // Without a closing brace the output ends here: the open brace and what follows it are
        // dropped.
        if (close < 0)
            break;
        expression.clear();
        for (int j = i + 1; j < close; ++j)
            expression.append(text.at(j));
        const int value = evaluate(&expression, parser, parserContext);
        i = close + 1;
        int n = 0;
        // Each digit replaces the one before, so n stays within 0 to 9, and is 0 when no digit
        // follows.
        while (i < length && isDigit(text.at(i)))
            n = text.at(i++) - '0';
        if (i < length && (text.at(i) == 'X' || text.at(i) == 'x')) {
            ++i;
            unsigned bits = static_cast<unsigned>(value);
            // Keeps the low n hexadecimal digits: value -1 with n = 2 is masked with 0xFF and
            // leaves FF. From n = 8 on there is nothing to cut from 32 bits, and a shift by the
            // full width would be undefined.
            if (n > 0 && n < 8)
                bits &= (1u << (4 * n)) - 1u;
            out.hex2string(bits, static_cast<unsigned char>(n), n > 0);
        } else {
            out.int2string(value, static_cast<unsigned char>(n), 0, '.', false);
        }
    }
}

void LabelFormatted::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    static String shown(String::MaxLength + 1);
    getFormattedText(shown);
    printAligned(view, focused, shown.c_str());
}
