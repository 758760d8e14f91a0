#pragma once

#include <QDialog>

class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QTextEdit;
class QVBoxLayout;

// The About dialog: product line, version and build, a notice and the keyboard controls.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // "Version 5.06." with the toolkit and compiler this program was built with, and the build date.
    static QString versionText();

    QGridLayout* gridLayout;
    QVBoxLayout* verticalLayout;
    QLabel* label;
    QLabel* version;
    QLabel* label_2;
    QTextEdit* textEdit;
    QDialogButtonBox* buttonBox;
};
