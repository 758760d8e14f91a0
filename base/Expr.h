#pragma once

#include <cstdint>

class String;

// One token of an expression text.
struct TokenData {
    enum Kind : int32_t { KIND_OPERATOR = 0, KIND_INTEGER = 1, KIND_NAME = 2, KIND_FRACTION = 3 };

    int32_t kind;
    // The operator's token code, the integer, the fraction number, or the name's text.
    union {
        int32_t value;
        float number;
        char text[17];
    };
    uint8_t length;
};

// Token codes given by Expr::getToken.
enum ExprToken : int {
    TOKEN_ERROR = -1,
    TOKEN_END = 0,
    TOKEN_COMMA = 2,
    TOKEN_EQUAL = 3,
    TOKEN_ASSIGN = 4,
    TOKEN_LESS_EQUAL = 5,
    TOKEN_GREATER_EQUAL = 6,
    TOKEN_NOT_EQUAL = 7,
    TOKEN_LESS = 8,
    TOKEN_GREATER = 9,
    TOKEN_SHIFT_LEFT = 10,
    TOKEN_SHIFT_RIGHT = 11,
    TOKEN_PLUS = 12,
    TOKEN_MINUS = 13,
    TOKEN_TIMES = 14,
    TOKEN_DIVIDE = 15,
    TOKEN_AND = 16,
    TOKEN_OR = 17,
    TOKEN_NOT = 18,
    TOKEN_BIT_AND = 19,
    TOKEN_BIT_OR = 20,
    TOKEN_OPEN = 21,
    TOKEN_CLOSE = 22,
    TOKEN_INTEGER = 23,
    TOKEN_FRACTION = 25,
    TOKEN_NAME = 26,
};

// Resolves a call name(arguments): sets *ok when it knows the name and returns the value.
typedef int (*ExprCallback)(const char* name, int argc, int* argv, bool* ok, void* context);

// Integer expression evaluator over 32-bit wrapping arithmetic. Names are only called, through
// the callback; failures raise `error`, which the caller reads after the evaluation.
class Expr
{
public:
    static constexpr int cMAX_NAME = 16;
    static constexpr int cMAX_ARGUMENTS = 8;

    Expr(ExprCallback callback, void* context);
    ~Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;

    void reset(String* text);
    // Evaluates one expression; one stray token after it is ignored, a second one is an error.
    int parseString(String* text);
    // Reads the next token into token; gives its code.
    int getToken(TokenData& token);

    int32_t line;
    int32_t current;
    uint8_t pushedBack;
    String* input;
    TokenData token;
    uint8_t error;
    ExprCallback callback;
    void* context;

private:
    int readChar();
    void unreadChar() { pushedBack = 1; }
    void next();
    bool isOperator(int code) const;
    int expression();
    int binary(int level);
    int apply(int op, int left, int right);
    int factor();
    int call(const char* name);

    // Code of the token in `token`.
    int code_;
};

// A text of '0' and '1' (binaryStrToInt) or of hexadecimal digits (hexStrToInt) as a 32-bit
// value, overflowing bits lost: 1 and *value set, or 0 for any other character.
int binaryStrToInt(const char* text, int* value);
int hexStrToInt(const char* text, int* value);
