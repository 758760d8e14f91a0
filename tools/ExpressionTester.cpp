/*
 * A dialog for trying out the expression parser. Evaluate runs the typed text through Expr twice:
 * first token by token to list names and values, then as a whole to show the result. Identifiers
 * met during evaluation are resolved by parseId, which knows four functions and accepts other
 * names as 0.
 */
#include "tools/ExpressionTester.h"

#include "base/DebugLog.h"
#include "base/Expr.h"
#include "base/String.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cstring>

// The position is the token code, so code 12 prints PLUS; moving or inserting an entry shifts the
// names after it. The size 27 is also the bound tested in on_evalBtn_clicked.
const char* const LexTexts[27] = {
    "EEOF",    "SEMICOL", "DASH",   "EQUAL",  "ASSIGN",   "LEQUAL",   "GEQUAL",    "NEQUAL",    "LESSER",
    "GREATER", "LSHIFT",  "RSHIFT", "PLUS",   "MINUS",    "MUL",      "DIV",       "AND",       "OR",
    "NOT",     "BIT_AND", "BIT_OR", "LBRACKET", "RBRACKET", "CONST_INT", "CONST_STR", "CONST_FLOAT", "ID",
};

class Ui_ExpressionTester
{
public:
    QGridLayout* gridLayout;
    QHBoxLayout* horizontalLayout;
    QLineEdit* lineEdit;
    QPushButton* evalBtn;
    QTextEdit* resultBox;
    QLineEdit* lineEdit_2;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("ExpressionTester");
        dialog->resize(717, 467);
        gridLayout = new QGridLayout(dialog);
        gridLayout->setObjectName("gridLayout");
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName("horizontalLayout");
        lineEdit = new QLineEdit(dialog);
        lineEdit->setObjectName("lineEdit");
        horizontalLayout->addWidget(lineEdit);
        evalBtn = new QPushButton(dialog);
        evalBtn->setObjectName("evalBtn");
        // Makes Enter evaluate the expression. Without an explicit default, the button box would
        // give that role to Ok and Enter would close the dialog.
        evalBtn->setDefault(true);
        horizontalLayout->addWidget(evalBtn);
        gridLayout->addLayout(horizontalLayout, 0, 0);
        resultBox = new QTextEdit(dialog);
        resultBox->setObjectName("resultBox");
        gridLayout->addWidget(resultBox, 1, 0);
        lineEdit_2 = new QLineEdit(dialog);
        lineEdit_2->setObjectName("lineEdit_2");
        lineEdit_2->setReadOnly(true);
        gridLayout->addWidget(lineEdit_2, 2, 0);
        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName("buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        gridLayout->addWidget(buttonBox, 3, 0);

        dialog->setWindowTitle("Dialog");
        evalBtn->setText("Evaluate");
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        QMetaObject::connectSlotsByName(dialog);
    }
};

// Tells the parser through found whether the name was accepted. It starts as false, so a known
// function with too few arguments, or p with any number but one, is reported as not found instead
// of reaching the logging branch.
int parseId(const char* name, int argc, int* args, bool* found, void*)
{
    *found = false;
    if (std::strcmp(name, "p") == 0) {
        if (argc != 1)
            return 0;
        *found = true;
        return args[0] + 1;
    }
    if (std::strcmp(name, "min") == 0 || std::strcmp(name, "max") == 0) {
        if (argc < 1)
            return 0;
        *found = true;
        // Only min and max get here, so the second letter tells them apart: min(7, 3, 5) gives 3
        // and max gives 7.
        return name[1] == 'i' ? *std::min_element(args, args + argc) : *std::max_element(args, args + argc);
    }
    if (std::strcmp(name, "in") == 0) {
        if (argc < 2)
            return 0;
        *found = true;
        // Looks for the first argument among the others: in(3, 1, 3) gives 1 and in(3, 1, 2) gives
        // 0. The search starts at args + 1, or the value would find itself.
        return std::find(args + 1, args + argc, args[0]) != args + argc ? 1 : 0;
    }
    *found = true;
    QString line = QString::fromUtf8(name) + " = ";
    for (int i = 0; i < argc; ++i)
        line += QString::number(args[i]) + ", ";
    qCDebug(lcTools).noquote() << line;
    return 0;
}

ExpressionTester::ExpressionTester(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ExpressionTester)
{
    ui->setupUi(this);
}

ExpressionTester::~ExpressionTester()
{
    delete ui;
}

void ExpressionTester::on_evalBtn_clicked()
{
    String text(ui->lineEdit->text().toUtf8().constData());
    Expr expr(parseId, nullptr);
    expr.reset(&text);

    QString list;
    for (;;) {
        TokenData token;
        const int code = expr.getToken(token);
        if (code == TOKEN_END)
            break;
        // Ends the list at the bad token; the tokens before it stay visible.
        if (code < 0) {
            list += "Lexical Error on line: " + QString::number(expr.line);
            break;
        }
        // A code beyond the table is shown as a question mark instead of being read past its end.
        list += QString(code < 27 ? LexTexts[code] : "?") + "\t";
        switch (token.kind) {
        case TokenData::KIND_INTEGER: list += QString::number(token.value); break;
        // The length is bounded by the size of the text field, so a name that fills it needs no
        // terminating zero.
        case TokenData::KIND_NAME: list += QString::fromUtf8(token.text, static_cast<int>(strnlen(token.text, sizeof token.text))); break;
        case TokenData::KIND_FRACTION: list += QString::number(token.number, 'g', 6); break;
        default: break;
        }
        list += "\n";
    }
    ui->resultBox->setPlainText(list);

    // The listing has used up the input, so the text is handed over again. The error flag is read
    // only after this call.
    const int value = expr.parseString(&text);
    ui->lineEdit_2->setText(expr.error ? QString("Error") : QString::number(value));
}
