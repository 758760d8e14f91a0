/*
 * Evaluates integer expressions from a String by recursive descent, reading characters with one
 * character of push-back and holding one token of lookahead. parseString primes that lookahead,
 * and an operand or operator that is accepted is replaced in `token` by the token after it.
 * Precedence comes from binary calling itself one level higher until factor takes over. Failure is
 * a sticky flag: once `error` is set, binary and factor return 0 on entry, so the recursion
 * unwinds by itself. The value means something only while `error` is still 0 afterwards.
 */
#include "base/Expr.h"

#include "base/String.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Plain comparisons hold for any int, including the -1 at the end of the input, and do not depend
// on the locale.
bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexDigit(int c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The two's complement value of u, without relying on implementation-defined conversion.
int32_t wrap(uint32_t u)
{
    // For example, 0xFFFFFFFF is not below 0x80000000, so it becomes 0x7FFFFFFF + INT32_MIN = -1.
    return u < 0x80000000u ? static_cast<int32_t>(u) : static_cast<int32_t>(u - 0x80000000u) + INT32_MIN;
}

void clearToken(TokenData& token)
{
    token.kind = TokenData::KIND_OPERATOR;
    // The text shares its storage with value and number, so this zeroes them too: a fresh token is
    // an operator with code 0, which is TOKEN_END. It also terminates in advance a name that is
    // filled in later.
    std::memset(token.text, 0, sizeof token.text);
    token.length = 0;
}

// Stores only the code; the kind must already be KIND_OPERATOR, as clearToken leaves it.
int operatorToken(TokenData& token, int code)
{
    token.value = code;
    return code;
}

} // namespace

Expr::Expr(ExprCallback callback, void* context)
    : line(1), current(0), pushedBack(0), input(nullptr), token(), error(0), callback(callback), context(context),
      code_(TOKEN_END)
{
    clearToken(token);
}

// Keeps only the pointer to the text, so the String must live until its last token is read. The
// token looks like the end of the input until next() reads the first one.
void Expr::reset(String* text)
{
    line = 1;
    error = 0;
    current = 0;
    pushedBack = 0;
    input = text;
    if (input)
        input->resetCursor();
    clearToken(token);
    code_ = TOKEN_END;
}

int Expr::readChar()
{
    // `current` still holds the last character, so putting it back takes only a flag, and only one
    // character can be put back. A newline is counted when it comes from the input, so reading it
    // again does not count it twice. A -1 that ended a name or number is given again in the same
    // way.
    if (pushedBack) {
        pushedBack = 0;
        return current;
    }
    current = input ? input->utfGetChar() : -1;
    if (current == '\n')
        ++line;
    return current;
}

int Expr::getToken(TokenData& t)
{
    clearToken(t);
    int c = readChar();
    while (isSpace(c))
        c = readChar();
    if (c < 0)
        return TOKEN_END;

    // An operator that a second character may extend: by `first` to codeFirst, by `second`
    // to codeSecond; otherwise the character stands alone as `single`.
    auto extend = [&](int first, int codeFirst, int second, int codeSecond, int single) {
        // '<' then '<' gives TOKEN_SHIFT_LEFT, while '<' then '5' puts the '5' back for the next
        // token and gives TOKEN_LESS.
        const int n = readChar();
        if (n == first)
            return operatorToken(t, codeFirst);
        if (n == second)
            return operatorToken(t, codeSecond);
        unreadChar();
        return operatorToken(t, single);
    };
    constexpr int cNONE = -2; // never read: the input ends with -1

    switch (c) {
    case '/': return operatorToken(t, TOKEN_DIVIDE);
    case ',': return operatorToken(t, TOKEN_COMMA);
    case '+': return operatorToken(t, TOKEN_PLUS);
    case '-': return operatorToken(t, TOKEN_MINUS);
    case '*': return operatorToken(t, TOKEN_TIMES);
    case '(': return operatorToken(t, TOKEN_OPEN);
    case ')': return operatorToken(t, TOKEN_CLOSE);
    case '&': return extend('&', TOKEN_AND, cNONE, 0, TOKEN_BIT_AND);
    case '|': return extend('|', TOKEN_OR, cNONE, 0, TOKEN_BIT_OR);
    case '=': return extend('=', TOKEN_EQUAL, cNONE, 0, TOKEN_ASSIGN);
    case '!': return extend('=', TOKEN_NOT_EQUAL, cNONE, 0, TOKEN_NOT);
    case '<': return extend('=', TOKEN_LESS_EQUAL, '<', TOKEN_SHIFT_LEFT, TOKEN_LESS);
    case '>': return extend('=', TOKEN_GREATER_EQUAL, '>', TOKEN_SHIFT_RIGHT, TOKEN_GREATER);
    default:
        break;
    }

    if (isLetter(c)) {
        t.kind = TokenData::KIND_NAME;
        bool overlong = false;
        // An overlong name is consumed whole, so its tail cannot pass for a name of its own.
        for (; isLetter(c) || isDigit(c); c = readChar()) {
            // At most 16 characters are stored, which leaves text[16] zero as the terminator.
            if (t.length < cMAX_NAME)
                t.text[t.length++] = static_cast<char>(c);
            else
                overlong = true;
        }
        unreadChar();
        return overlong ? TOKEN_ERROR : TOKEN_NAME;
    }

    if (isDigit(c)) {
        // The text so far stays in the token as a name when the number is malformed.
        t.kind = TokenData::KIND_NAME;
        // Refuses a seventeenth character, so an overlong number fails instead of being cut; fail
        // then puts the refused character back, and the next token starts there.
        auto add = [&](int ch) {
            if (t.length >= cMAX_NAME)
                return false;
            t.text[t.length++] = static_cast<char>(ch);
            return true;
        };
        auto fail = [&]() {
            unreadChar();
            return TOKEN_ERROR;
        };
        add(c);
        int n = readChar();
        if (c == '0' && (n == 'x' || n == 'X')) {
            add(n);
            for (n = readChar(); hexDigit(n) >= 0; n = readChar())
                if (!add(n))
                    return fail();
            // A bare 0x and a letter directly behind the digits, as in 0x1G, are malformed.
            if (t.length == 2 || isLetter(n))
                return fail();
            unreadChar();
            // The text 0x1F has length 4, so two characters are copied behind the '0' and "01F"
            // gives 31. The zeroed rest of the array terminates it.
            char digits[cMAX_NAME + 1] = {'0'};
            std::memcpy(digits + 1, t.text + 2, t.length - 2u);
            int value = 0;
            hexStrToInt(digits, &value);
            // Clearing wipes the text and the value alike, so the number is worked out first and
            // stored afterwards.
            clearToken(t);
            t.kind = TokenData::KIND_INTEGER;
            t.value = value;
            return TOKEN_INTEGER;
        }
        if (c == '0' && (n == 'b' || n == 'B')) {
            add(n);
            for (n = readChar(); n == '0' || n == '1'; n = readChar())
                if (!add(n))
                    return fail();
            unreadChar();
            int value = 0;
            // Skips the prefix: 0b101 is parsed from its third character and gives 5. At most 14
            // binary digits fit into the token, so no bit is lost.
            binaryStrToInt(t.text + 2, &value);
            clearToken(t);
            t.kind = TokenData::KIND_INTEGER;
            t.value = value;
            return TOKEN_INTEGER;
        }
        for (; isDigit(n); n = readChar())
            if (!add(n))
                return fail();
        bool fraction = false;
        if (n == '.') {
            fraction = true;
            if (!add(n))
                return fail();
            for (n = readChar(); isDigit(n); n = readChar())
                if (!add(n))
                    return fail();
        }
        // An exponent makes a fraction even without a point, as in 1e5, and needs at least one
        // digit: 1e+ is malformed.
        if (n == 'e' || n == 'E') {
            fraction = true;
            if (!add(n))
                return fail();
            n = readChar();
            if (n == '+' || n == '-') {
                if (!add(n))
                    return fail();
                n = readChar();
            }
            if (!isDigit(n))
                return fail();
            for (; isDigit(n); n = readChar())
                if (!add(n))
                    return fail();
        }
        // A letter after the number, or a second '.' after a fraction or exponent.
        if (isLetter(n) || n == '.')
            return fail();
        unreadChar();
        // factor has no case for a fraction, so 1.5 inside an expression raises `error`; the
        // number is for direct users of getToken.
        if (fraction) {
            const float number = std::strtof(t.text, nullptr);
            clearToken(t);
            t.kind = TokenData::KIND_FRACTION;
            t.number = number;
            return TOKEN_FRACTION;
        }
        // The sum wraps at 32 bits, so 4294967295 comes out as -1.
        uint32_t value = 0;
        for (int i = 0; i < t.length; ++i)
            value = value * 10u + static_cast<uint32_t>(t.text[i] - '0');
        clearToken(t);
        t.kind = TokenData::KIND_INTEGER;
        t.value = wrap(value);
        return TOKEN_INTEGER;
    }

    // Any other character is consumed; the record reads like the end of the input.
    t.value = 0;
    return TOKEN_ERROR;
}

int Expr::parseString(String* text)
{
    reset(text);
    next();
    const int value = expression();
    // Steps over the token the expression stopped at without looking at it. For "1 2" the code is
    // then TOKEN_END; for "1 2 3" it is TOKEN_INTEGER, which is an error.
    next();
    if (code_ != TOKEN_END)
        error = 1;
    return value;
}

void Expr::next()
{
    code_ = getToken(token);
}

bool Expr::isOperator(int code) const
{
    // The kind must be compared too: the integer 12 has the same value as TOKEN_PLUS.
    return token.kind == TokenData::KIND_OPERATOR && token.value == code;
}

namespace {

// The binary levels, lowest precedence first; the factor is below the last.
enum Level : int { LEVEL_LOGIC, LEVEL_BITS, LEVEL_COMPARISON, LEVEL_SHIFT, LEVEL_SUM, LEVEL_PRODUCT, LEVEL_FACTOR };

int levelOf(int code)
{
    switch (code) {
    // Both operators share one level, so 1 || 0 && 0 is taken from the left as (1 || 0) && 0 and
    // gives 0.
    case TOKEN_AND: case TOKEN_OR: return LEVEL_LOGIC;
    case TOKEN_BIT_AND: case TOKEN_BIT_OR: return LEVEL_BITS;
    case TOKEN_EQUAL: case TOKEN_NOT_EQUAL: case TOKEN_LESS: case TOKEN_GREATER:
    case TOKEN_LESS_EQUAL: case TOKEN_GREATER_EQUAL: return LEVEL_COMPARISON;
    case TOKEN_SHIFT_LEFT: case TOKEN_SHIFT_RIGHT: return LEVEL_SHIFT;
    case TOKEN_PLUS: case TOKEN_MINUS: return LEVEL_SUM;
    case TOKEN_TIMES: case TOKEN_DIVIDE: return LEVEL_PRODUCT;
    // Commas, brackets and the end of the input match no level, which ends the loop in binary.
    default: return -1;
    }
}

} // namespace

int Expr::expression()
{
    return binary(LEVEL_LOGIC);
}

// Operators of one level associate to the left; both operands are always evaluated.
int Expr::binary(int level)
{
    if (error)
        return 0;
    if (level == LEVEL_FACTOR)
        return factor();
    int value = binary(level + 1);
    // The right operand is read one level higher, so 2+3*4 multiplies first, while 10-4-3 goes
    // round twice: 10-4 = 6, then 6-3 = 3.
    while (token.kind == TokenData::KIND_OPERATOR && levelOf(token.value) == level) {
        const int op = token.value;
        next();
        value = apply(op, value, binary(level + 1));
    }
    return value;
}

int Expr::apply(int op, int left, int right)
{
    // Sums, products and left shifts use the unsigned copies, because signed overflow is undefined
    // and unsigned arithmetic wraps.
    const uint32_t l = static_cast<uint32_t>(left);
    const uint32_t r = static_cast<uint32_t>(right);
    switch (op) {
    case TOKEN_AND: return left != 0 && right != 0;
    case TOKEN_OR: return left != 0 || right != 0;
    case TOKEN_BIT_AND: return left & right;
    case TOKEN_BIT_OR: return left | right;
    case TOKEN_EQUAL: return left == right;
    case TOKEN_NOT_EQUAL: return left != right;
    case TOKEN_LESS: return left < right;
    case TOKEN_GREATER: return left > right;
    case TOKEN_LESS_EQUAL: return left <= right;
    case TOKEN_GREATER_EQUAL: return left >= right;
    // Only the low five bits of the count are used, as a shift by 32 or more is undefined: 1 << 33
    // gives 2.
    case TOKEN_SHIFT_LEFT: return wrap(l << (r & 31u));
    // Rounds a negative value down without shifting a negative number: for -5 >> 1, ~(-5) is 4, 4
    // >> 1 is 2, and ~2 is -3.
    case TOKEN_SHIFT_RIGHT: return left >= 0 ? left >> (r & 31u) : ~(~left >> (r & 31u));
    case TOKEN_PLUS: return wrap(l + r);
    case TOKEN_MINUS: return wrap(l - r);
    case TOKEN_TIMES: return wrap(l * r);
    default: // TOKEN_DIVIDE
        if (right == 0) {
            error = 1;
            return left;
        }
        // The one quotient that does not fit wraps.
        if (left == INT32_MIN && right == -1)
            return INT32_MIN;
        return left / right;
    }
}

int Expr::factor()
{
    if (error)
        return 0;
    if (token.kind == TokenData::KIND_INTEGER) {
        // Taken out first, because next() overwrites the token.
        const int value = token.value;
        next();
        return value;
    }
    if (isOperator(TOKEN_MINUS)) {
        next();
        // The operand is a whole expression, so the sign covers what follows up to a bracket,
        // comma or the end: -1+2 is -(1+2) = -3. Subtracting unsigned lets INT32_MIN negate to
        // itself.
        return wrap(0u - static_cast<uint32_t>(expression()));
    }
    if (isOperator(TOKEN_NOT)) {
        next();
        return expression() == 0 ? 1 : 0;
    }
    if (isOperator(TOKEN_OPEN)) {
        next();
        const int value = expression();
        if (isOperator(TOKEN_CLOSE))
            next();
        else
            error = 1;
        return value;
    }
    // Overlong names and malformed numbers are KIND_NAME as well, but with the code TOKEN_ERROR,
    // so both are checked. A name without '(' behind it falls through to the error below.
    if (token.kind == TokenData::KIND_NAME && code_ == TOKEN_NAME) {
        char name[cMAX_NAME + 1];
        std::memcpy(name, token.text, sizeof name);
        next();
        if (isOperator(TOKEN_OPEN))
            return call(name);
    }
    error = 1;
    return 0;
}

// Entered with the opening bracket as the current token; on success the token after the closing
// bracket is current.
int Expr::call(const char* name)
{
    next();
    int arguments[cMAX_ARGUMENTS] = {};
    int count = 0;
    if (!isOperator(TOKEN_CLOSE)) {
        for (;;) {
            // Checked before evaluating, so a ninth argument is refused without writing past the
            // array.
            if (count == cMAX_ARGUMENTS) {
                error = 1;
                return 0;
            }
            arguments[count++] = expression();
            if (error)
                return 0;
            if (isOperator(TOKEN_COMMA)) {
                next();
                // A comma right before the closing bracket is accepted: f(1,) passes one argument.
                if (isOperator(TOKEN_CLOSE))
                    break;
                continue;
            }
            if (isOperator(TOKEN_CLOSE))
                break;
            error = 1;
            return 0;
        }
    }
    next();
    // Starts false, so a missing callback ends in an error just like a name the callback does not
    // confirm.
    bool ok = false;
    const int value = callback ? callback(name, count, arguments, &ok, context) : 0;
    if (!ok) {
        error = 1;
        return 0;
    }
    return value;
}

int binaryStrToInt(const char* text, int* value)
{
    if (!text)
        return 0;
    uint32_t result = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '0' && *p != '1')
            return 0;
        // Each digit moves the earlier ones up one bit: "101" goes 1, 2, 5. *value is written only
        // after the whole text has passed.
        result = (result << 1) | static_cast<uint32_t>(*p - '0');
    }
    if (value)
        *value = wrap(result);
    return 1;
}

int hexStrToInt(const char* text, int* value)
{
    if (!text)
        return 0;
    uint32_t result = 0;
    for (const char* p = text; *p; ++p) {
        const int digit = hexDigit(static_cast<unsigned char>(*p));
        if (digit < 0)
            return 0;
        // "1F" goes 1, then 1 * 16 + 15 = 31.
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    if (value)
        *value = wrap(result);
    return 1;
}
