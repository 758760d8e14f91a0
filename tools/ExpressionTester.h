#pragma once

#include <QDialog>

class Ui_ExpressionTester;

// Names of the token codes of Expr::getToken, indexed by the code.
extern const char* const LexTexts[27];

// The identifier callback of the expression tester: the functions p, min, max and in; any
// other name is accepted with the value 0 and logged with its arguments.
int parseId(const char* name, int argc, int* args, bool* found, void* context);

// Lists the tokens of a typed expression and shows its value, or "Error".
class ExpressionTester : public QDialog
{
    Q_OBJECT

public:
    explicit ExpressionTester(QWidget* parent = nullptr);
    ~ExpressionTester() override;

private slots:
    void on_evalBtn_clicked();

private:
    Ui_ExpressionTester* ui;
};
