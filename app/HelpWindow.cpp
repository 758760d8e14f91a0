/*
 * Builds the About dialog in code: a title, the version line, a notice, the table of keys as HTML
 * and an Ok button, stacked in one column. The constructor does all the work; controlsHelp and
 * versionText supply the longer texts. The child widgets belong to the dialog and go with it.
 */
#include "app/HelpWindow.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Clang defines __GNUC__ as well, so it has to be tested first. The version macros are string
// literals and join the text at compile time.
const char* compilerText()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "an unknown compiler";
#endif
}

QString controlsHelp()
{
    struct Row {
        const char* keys;
        const char* description;
    };
    // The texts go into the HTML unescaped, so quotes are written as entities here; a new row with
    // &, < or > needs the same.
    const Row rows[] = {
        {"Spacebar", " - &quot;menu&quot; button emulation"},
        {"Enter, right arrow", " - &quot;enter&quot; button emulation"},
        {"Escape, left arrow", " - &quot;esc&quot; button emulation"},
        {"Up, Down arrows", " - navigation in the structure, rotary button emulation"},
        {"Numeric 1 to 5", " - F(1) to F(5) buttons emulation"},
        {"A to J keys", " - move Sa to Sj switch right"},
        {"Shift + A to J keys - ", "move Sa to Sj switch left"},
    };
    QString html = "<p><span style=\"font-size:10pt; font-weight:600; text-decoration: underline;\">"
                   "Controls</span></p><p><br/></p>";
    for (const Row& row : rows)
        html += QString("<p><span style=\"font-weight:600;\">%1</span>%2</p>").arg(row.keys, row.description);
    return html;
}

} // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("HelpWindow");
    resize(276, 369);
    setWindowTitle(tr("About"));

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName("gridLayout");
    // Created without a parent; addLayout below hands it to the grid, which was installed as the
    // dialog's own layout.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName("verticalLayout");

    label = new QLabel(this);
    label->setObjectName("label");
    // A changed copy of the label's font keeps the family and differs only in size and weight.
    QFont titleFont = label->font();
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    label->setFont(titleFont);
    label->setAlignment(Qt::AlignCenter);
    label->setText(tr("VELA RV/RW Emulator"));
    verticalLayout->addWidget(label);

    version = new QLabel(this);
    version->setObjectName("version");
    version->setText(tr("Version"));
    verticalLayout->addWidget(version);

    label_2 = new QLabel(this);
    label_2->setObjectName("label_2");
    label_2->setWordWrap(true);
    label_2->setText(tr("This program runs the transmitter's firmware on a desktop computer. It sends nothing "
                        "to a model: use it to learn the menus and to prepare models and settings."));
    verticalLayout->addWidget(label_2);

    textEdit = new QTextEdit(this);
    textEdit->setObjectName("textEdit");
    textEdit->setHtml(controlsHelp());
    verticalLayout->addWidget(textEdit);

    buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    verticalLayout->addWidget(buttonBox);

    gridLayout->addLayout(verticalLayout, 0, 0);

    // Accepting ends the dialog with its finished signal, on which MainWindow deletes the one it
    // opened.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    version->setText(versionText());
}

// Static, so the text can be had without opening a dialog. The Qt version is that of the headers
// compiled against, not of the library loaded at run time.
QString HelpWindow::versionText()
{
    // The <br> makes the label, left at its automatic text format, show this as rich text.
    // __DATE__ is when this source was last compiled, so a partial build that leaves it alone
    // keeps the older date.
    return tr("Version 5.06. Built with Qt %1 and %2<br>%3").arg(QT_VERSION_STR, compilerText(), __DATE__);
}
