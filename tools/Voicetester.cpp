/*
 * Builds a dialog that turns a typed number into the list of sound files the voice engine would
 * play for it. A vocabulary file is read into a fresh Voice, which then replaces the one in use
 * and refills the parameter list. Processing gathers the widgets' values into a Telemetry item,
 * passes it to the current Voice and prints the resulting file names. Reading touches no widget
 * and can run on a worker, while taking the result and processing belong to the window's thread.
 * The button slots are connected by object name, so those names are part of the wiring.
 */
#include "tools/Voicetester.h"

#include "app/FileChooser.h"
#include "app/WindowFileWork.h"
#include "base/String.h"
#include "base/Vector.h"
#include "model/Telemetry.h"
#include "settings/Filestr.h"
#include "voice/Voice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <strings.h>

// Holds plain pointers to the dialog's widgets. Qt's parent links own the widgets, so destroying
// this object frees none of them.
class Ui_Voicetester
{
public:
    QVBoxLayout* verticalLayout;
    QGroupBox* groupBox;
    QVBoxLayout* groupLayout;
    QHBoxLayout* horizontalLayout;
    QPushButton* pushButton_3;
    QPushButton* pushButton_2;
    QLabel* label;
    QComboBox* comboBox;
    QLabel* label_2;
    QDoubleSpinBox* doubleSpinBox;
    QLabel* label_3;
    QComboBox* comboBox_2;
    QLabel* label_4;
    QComboBox* comboBox_3;
    QPushButton* pushButton;
    QTextEdit* textEdit;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("Voicetester");
        dialog->resize(750, 467);
        verticalLayout = new QVBoxLayout(dialog);
        groupBox = new QGroupBox(dialog);
        groupBox->setObjectName("groupBox");
        groupLayout = new QVBoxLayout(groupBox);
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName("horizontalLayout");

        pushButton_3 = button(groupBox, "pushButton_3");
        pushButton_2 = button(groupBox, "pushButton_2");
        label = labelNamed(groupBox, "label");
        comboBox = new QComboBox(groupBox);
        comboBox->setObjectName("comboBox");
        comboBox->setMinimumWidth(100);
        label_2 = labelNamed(groupBox, "label_2");
        doubleSpinBox = new QDoubleSpinBox(groupBox);
        doubleSpinBox->setObjectName("doubleSpinBox");
        // With at most two decimals the scaled value reaches 299999 * 100 = 29999900, which fits
        // an int in process().
        doubleSpinBox->setRange(-299999, 299999);
        doubleSpinBox->setMinimumWidth(100);
        label_3 = labelNamed(groupBox, "label_3");
        comboBox_2 = new QComboBox(groupBox);
        comboBox_2->setObjectName("comboBox_2");
        comboBox_2->setMinimumWidth(50);
        label_4 = labelNamed(groupBox, "label_4");
        comboBox_3 = new QComboBox(groupBox);
        comboBox_3->setObjectName("comboBox_3");
        pushButton = button(groupBox, "pushButton");
        // As the default button it is also pressed by Enter in the dialog.
        pushButton->setDefault(true);

        horizontalLayout->addWidget(pushButton_3);
        horizontalLayout->addWidget(pushButton_2);
        horizontalLayout->addWidget(label);
        horizontalLayout->addWidget(comboBox);
        // The expanding spacer takes the spare width, so the parameter controls stay left and the
        // value controls stay right.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        horizontalLayout->addWidget(label_2);
        horizontalLayout->addWidget(doubleSpinBox);
        horizontalLayout->addWidget(label_3);
        horizontalLayout->addWidget(comboBox_2);
        horizontalLayout->addWidget(label_4);
        horizontalLayout->addWidget(comboBox_3);
        horizontalLayout->addWidget(pushButton);
        groupLayout->addLayout(horizontalLayout);

        textEdit = new QTextEdit(groupBox);
        textEdit->setObjectName("textEdit");
        groupLayout->addWidget(textEdit);
        verticalLayout->addWidget(groupBox);

        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName("buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok);
        buttonBox->setFocusPolicy(Qt::NoFocus);
        verticalLayout->addWidget(buttonBox);

        // Sets texts through the widget pointers, so it must run after all of them are created.
        retranslateUi(dialog);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // Pairs each child's object name with a slot called on_<name>_<signal>, such as
        // pushButton_2 with on_pushButton_2_clicked(). It sees only children that exist and are
        // named by now, and a renamed object loses its slot without a compile error.
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle("Voice Tester");
        groupBox->setTitle("Telemety -> Voice");
        pushButton_3->setText("Test");
        pushButton_2->setText("Open numbers.jsn...");
        label->setText("Parameter:");
        label_2->setText("Value:");
        label_3->setText("Decimals:");
        // Clearing first keeps a repeated call from doubling the entries. The position in this
        // list is itself the number of decimals in process(), so the order must stay 0, 1, 2.
        comboBox_2->clear();
        comboBox_2->addItems({"0", "1", "2"});
        label_4->setText("Unit:");
        comboBox_3->clear();
        comboBox_3->addItems({"", "l", "hl", "ml", "gal", "floz", "kPa", "psi", "atm", "b", "h", "min", "m", "km"});
        pushButton->setText("PROCESS!");
    }

private:
    static QPushButton* button(QWidget* parent, const char* name)
    {
        auto* b = new QPushButton(parent);
        b->setObjectName(name);
        return b;
    }

    static QLabel* labelNamed(QWidget* parent, const char* name)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(name);
        return l;
    }
};

namespace {

// Units the tester gives a label by its name; any other label takes the unit list's text.
struct LabelUnit {
    const char* label;
    const char* unit;
};

// The degree text is split into two literals because a hex escape takes every hex digit that
// follows, and the C would be read as part of it.
const LabelUnit cLABEL_UNITS[] = {
    {"Vyska", "m"},
    {"Napeti", "V"},
    {"Kapacita", "Ah"},
    {"Tlak", "hPa"},
    {"Proud", "A"},
    {"Teplota", "\xB0" "C"},
};

} // namespace

// The dialog starts with an empty Voice, so process() has an object to call before a vocabulary is
// opened.
Voicetester::Voicetester(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_Voicetester)
    , voice(std::make_shared<Voice>())
{
    ui->setupUi(this);
    // The drive listing stays connected to its slot, but the user gets no button for it.
    ui->pushButton_3->hide();
}

Voicetester::~Voicetester()
{
    // Frees only the pointer holder; the widgets go with the dialog, their ancestor.
    delete ui;
}

// The size must be at least 1, which leaves room for the terminator alone. Example: "aéé" is 5
// bytes, so a field of 5 starts with n = 4; byte 4 is a continuation byte, n drops to 3, and "aé"
// is stored whole.
void Voicetester::copyCut(char* field, int size, const QByteArray& text)
{
    int n = std::min(static_cast<int>(text.size()), size - 1);
    // Back off continuation bytes so that no character is cut in two.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(field, text.constData(), static_cast<size_t>(n));
    field[n] = '\0';
}

// Returns the Voice whether or not the load worked; the outcome is in its loaded and errorLine,
// which takeVocabulary() checks.
std::shared_ptr<Voice> Voicetester::readVocabulary(const QString& path)
{
    auto read = std::make_shared<Voice>();
    read->setLocaleFile(path.toUtf8().constData());
    return read;
}

// Does both halves on the calling thread, so it returns only when the file has been read.
QString Voicetester::openVocabulary(const QString& path)
{
    return takeVocabulary(readVocabulary(path));
}

// The new Voice replaces the old one even when its load failed, and the list is then left empty,
// so old parameters never stand beside a different vocabulary.
QString Voicetester::takeVocabulary(std::shared_ptr<Voice> read)
{
    voice = std::move(read);
    ui->comboBox->clear();
    ui->textEdit->clear();
    if (!voice->loaded)
        return QString("Error loading voice file. Line:") + QString::number(voice->errorLine);
    // This entry is added by the dialog itself and matches no row of the unit table, so its unit
    // comes from the unit list.
    ui->comboBox->addItem("Test");
    // A null label marks the end of the vocabulary's list.
    for (int i = 0; const char* label = voice->getLabel(i); ++i)
        ui->comboBox->addItem(QString::fromUtf8(label));
    return QString();
}

void Voicetester::process()
{
    // The index is -1 when nothing is selected, which counts as no decimals.
    const int decimals = std::max(ui->comboBox_2->currentIndex(), 0);
    const double scale = std::pow(10.0, decimals);

    Telemetry item;
    copyCut(item.label, sizeof item.label, ui->comboBox->currentText().toUtf8());
    QByteArray unit = ui->comboBox_3->currentText().toUtf8();
    // The comparison ignores case and uses the label as stored in the item, after any cut. A match
    // overrides the unit picked in the list.
    for (const LabelUnit& known : cLABEL_UNITS)
        if (strcasecmp(item.label, known.label) == 0)
            unit = QByteArray(known.unit);
    copyCut(item.unit, sizeof item.unit, unit);

    // Makes a fixed-point integer, rounding halves upward: 12.34 with one decimal becomes 123, and
    // -1.25 becomes -12.
    const int v = static_cast<int>(std::floor(ui->doubleSpinBox->value() * scale + 0.5));
    item.setValue(1, v, static_cast<unsigned char>(decimals));

    Vector<Filestr> files;
    voice->processVoiceOutput(&item, files);

    String number;
    // Formats the integer given to the engine, not the spin box's value, so the text shows the
    // number after rounding.
    number.int2string(v, static_cast<unsigned char>(decimals), 0, ',', false);
    QString text = QString("< ") + QString::fromUtf8(number.c_str()) + " >";
    for (unsigned int i = 0; i < files.count(); ++i)
        text += "[" + QString::fromUtf8(files[i].name) + "]";
    // Plain text keeps the leading "<" from being taken as markup.
    ui->textEdit->setPlainText(text);
}

// Lists the drives that have Config/Config.jsn under their root; with none found the message box
// still opens, with an empty text.
void Voicetester::on_pushButton_3_clicked()
{
    QStringList found;
    for (const QFileInfo& drive : QDir::drives()) {
        const QString root = drive.absolutePath();
        if (QFileInfo::exists(root + "./Config" + "/" + "./Config.jsn"))
            found << root;
    }
    QMessageBox::information(this, "Available drives", found.join(", "));
}

// The dialog runs in a program of its own and the vocabulary is read on the file worker: the
// window's thread waits for no folder.
void Voicetester::on_pushButton_2_clicked()
{
    FileChooser::ask(this, FileChooser::Mode::Open, "Open json voice file", "Json files (*.jsn);;All files(*.*)",
                     [this](const QString& path) {
                         // The reading step captures the path alone and leaves the dialog
                         // untouched; the second step hands the finished Voice to the widgets.
                         windowFileWork<std::shared_ptr<Voice>>(
                             this, [path] { return readVocabulary(path); },
                             [this](const std::shared_ptr<Voice>& read) {
                                 const QString warning = takeVocabulary(read);
                                 if (!warning.isEmpty())
                                     QMessageBox::warning(this, "Error loading file", warning);
                             });
                     });
}

void Voicetester::on_pushButton_clicked()
{
    process();
}
