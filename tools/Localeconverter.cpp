/*
 * Moves message texts between a table of cells and files in JSON, CSV and C header form, and
 * switches the running language. Row r stands for message r; files that carry ids number it r + 1.
 * Static functions read and write files from paths and plain lists, so a worker can run them,
 * while functions that touch cells stay on the window's thread. The buttons join the two halves
 * through a file dialog and a callback; the public file methods run both in one call. A language
 * switch passes the firmware thread and the file worker before its texts reach the cells.
 */
#include "tools/Localeconverter.h"

#include "app/FileChooser.h"
#include "app/WindowFileWork.h"
#include "base/FileWork.h"
#include "base/FirmwareTasks.h"
#include "base/Json.h"
#include "settings/LanguageGlyphs.h"
#include "settings/Locale.h"
#include "tools/LocaleCsv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <memory>


namespace {

const char* const headerTemplate = "static const char*  const  Messages_%1[MESSAGES_SIZE]= \n{\n  %2\n};";
// The language file reader takes texts of at most this many UTF-8 bytes.
constexpr int kMaxTextBytes = 63;

// Copies the running texts into a list indexed by message number. A message without a String gives
// an empty text, so the texts after it do not shift up.
QStringList currentTexts()
{
    QStringList texts;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r) {
        String* text = locale.get(static_cast<LocaleMessages>(r));
        texts << QString::fromUtf8(text ? text->c_str() : "");
    }
    return texts;
}

// Makes a text fit between the quotes of a C string literal. One pass writes to a new string, so a
// backslash added before a quote is not escaped again: a"b becomes a\"b. Other characters, tabs
// included, pass unchanged.
QString escapeC(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}

// Plain pointers to the window's widgets, without a value until setupUi() has run. The widgets are
// children of the frame, so Qt frees them with it and this class needs no destructor.
class Ui_Localeconverter
{
public:
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout;
    QComboBox* comboBox;
    QPushButton* pushButton;
    QPushButton* pushButton_2;
    QPushButton* pushButton_5;
    QPushButton* pushButton_4;
    QPushButton* pushButton_6;
    QPushButton* pushButton_3;
    QTableWidget* table;

    void setupUi(QFrame* frame)
    {
        frame->setObjectName("Localeconverter");
        frame->resize(713, 538);
        frame->setWindowModality(Qt::ApplicationModal);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        verticalLayout = new QVBoxLayout(frame);
        horizontalLayout = new QHBoxLayout();
        // The object name is part of the slot's name: connectSlotsByName() ties pushButton to
        // on_pushButton_clicked(). A button renamed without its slot no longer reacts.
        auto button = [frame](const char* name, const char* text) {
            auto* b = new QPushButton(frame);
            b->setObjectName(name);
            b->setText(text);
            return b;
        };
        auto spacer = [] { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); };
        comboBox = new QComboBox(frame);
        comboBox->setObjectName("comboBox");
        horizontalLayout->addWidget(comboBox);
        horizontalLayout->addItem(spacer());
        pushButton = button("pushButton", "Open...");
        pushButton_2 = button("pushButton_2", "Save...");
        horizontalLayout->addWidget(pushButton);
        horizontalLayout->addWidget(pushButton_2);
        horizontalLayout->addItem(spacer());
        pushButton_5 = button("pushButton_5", "Import CSV...");
        pushButton_4 = button("pushButton_4", "Export CSV...");
        horizontalLayout->addWidget(pushButton_5);
        horizontalLayout->addWidget(pushButton_4);
        horizontalLayout->addItem(spacer());
        pushButton_6 = button("pushButton_6", "Save header...");
        pushButton_3 = button("pushButton_3", "Close");
        horizontalLayout->addWidget(pushButton_6);
        horizontalLayout->addWidget(pushButton_3);
        verticalLayout->addLayout(horizontalLayout);

        table = new QTableWidget(frame);
        table->setObjectName("table");
        QFont font("Courier New");
        font.setBold(true);
        font.setWeight(75);
        table->setFont(font);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setMinimumWidth(691);
        table->horizontalHeader()->setDefaultSectionSize(300);
        table->horizontalHeader()->setCascadingSectionResizes(true);
        table->setColumnCount(1);
        table->setRowCount(cLOCALE_MESSAGE_COUNT);
        table->setHorizontalHeaderLabels({"Translated text"});
        verticalLayout->addWidget(table);
        frame->setWindowTitle("Frame");
    }
};

Localeconverter::Localeconverter(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui_Localeconverter)
{
    ui->setupUi(this);
    const QStringList texts = currentTexts();
    // The row headings keep the texts current when the window was built; later fills change the
    // cells alone.
    ui->table->setVerticalHeaderLabels(texts);
    fillCells(texts);
    // Filled before the slots are connected, so building the window switches nothing.
    ui->comboBox->addItems({"", "cz", "de", "en", "fr", "it", "es", "pt", "se", "zh"});
    QMetaObject::connectSlotsByName(this);
}

Localeconverter::~Localeconverter()
{
    delete ui;
}

QString Localeconverter::cellText(int row) const
{
    const QTableWidgetItem* item = ui->table->item(row, 0);
    return item ? item->text() : QString();
}

void Localeconverter::setCellText(int row, const QString& text)
{
    if (row < 0 || row >= cLOCALE_MESSAGE_COUNT)
        return;
    if (QTableWidgetItem* item = ui->table->item(row, 0))
        item->setText(text);
    else
        ui->table->setItem(row, 0, new QTableWidgetItem(text));
}

void Localeconverter::fillCells(const QStringList& texts)
{
    for (int r = 0; r < texts.size() && r < cLOCALE_MESSAGE_COUNT; ++r)
        setCellText(r, texts[r]);
}

// Gives a copy that can go to a worker thread, which must not touch the table. Empty cells stay in
// as empty texts, because writeJson() derives ids from positions.
QStringList Localeconverter::cells() const
{
    QStringList texts;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r)
        texts << cellText(r);
    return texts;
}

// Rows the file did not name keep their text. A failed read arrives with no rows, so it leaves the
// table as it was.
bool Localeconverter::applyTexts(const ReadTexts& read)
{
    for (const QPair<int, QString>& row : read.rows)
        setCellText(row.first, row.second);
    return read.ok;
}

// Picks the usable entries out of an array of objects. Elements that are no object, lack id or
// text, or have an id out of range are skipped without failing the read; an empty array does fail
// it.
Localeconverter::ReadTexts Localeconverter::readJson(const QString& path)
{
    ReadTexts read;
    const QByteArray file = path.toUtf8();
    Json json;
    if (json.Parse(ReadChunk, nullptr, file.constData(), nullptr) != JSON_OK)
        return read;
    Vector<JsonValue*>* array = json.root.getArray();
    if (!array || array->count() == 0)
        return read;
    for (unsigned i = 0; i < array->count(); ++i) {
        Vector<JsonKeyValue*>* object = (*array)[i]->getObject();
        if (!object)
            continue;
        const int* id = Json::findInt("id", object);
        const String* text = Json::findString("text", object);
        if (!id || *id <= 0 || !text || *id > cLOCALE_MESSAGE_COUNT)
            continue;
        // File ids start at 1 and table rows at 0, so id 5 fills row 4.
        read.rows << qMakePair(*id - 1, QString::fromUtf8(text->c_str()));
    }
    read.ok = true;
    return read;
}

bool Localeconverter::openJson(const QString& path)
{
    return applyTexts(readJson(path));
}

// Measures UTF-8 bytes, not characters: 32 letters of two bytes each make 64 and exceed the limit
// of 63. The result is empty when all cells fit.
QString Localeconverter::tooLongWarning() const
{
    QStringList tooLong;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r)
        if (cellText(r).toUtf8().size() > kMaxTextBytes)
            tooLong << QString::number(r + 1);
    if (tooLong.isEmpty())
        return QString();
    const int shown = 5;
    QString ids = QStringList(tooLong.mid(0, shown)).join(", ");
    if (tooLong.size() > shown)
        ids += ", ...";
    return QString("Texts longer than %1 bytes (ids %2) cannot be read back: nothing was saved.")
        .arg(kMaxTextBytes)
        .arg(ids);
}

// Builds the form that readJson() takes apart: one object per cell, empty cells included, with id
// r + 1 and the text. Lengths are not checked here, so callers must first get an empty result from
// tooLongWarning().
Localeconverter::Written Localeconverter::writeJson(const QString& path, const QStringList& cells)
{
    Json json;
    auto* rows = new Vector<JsonValue*>();
    json.root.setValue(JSON_ARRAY, rows);
    for (int r = 0; r < cells.size(); ++r) {
        auto* members = new Vector<JsonKeyValue*>();
        auto* element = new JsonValue();
        element->setValue(JSON_OBJECT, members);
        rows->append(element);
        auto* id = new JsonKeyValue();
        id->key = "id";
        int32_t number = r + 1;
        id->value.setValue(JSON_INTEGER, &number);
        members->append(id);
        auto* text = new JsonKeyValue();
        text->key = "text";
        text->value.setValue(JSON_STRING, new String(cells[r].toUtf8().constData()));
        members->append(text);
    }
    Written written;
    const QByteArray file = path.toUtf8();
    written.ok = json.Serialize(WriteBuffer, file.constData()) == JSON_OK;
    if (!written.ok)
        written.warning = "Unable to save the language file";
    return written;
}

// The length check comes before the file is touched, so a refused save leaves an existing file
// unchanged. The warning is always overwritten and ends empty after a successful save.
bool Localeconverter::saveJson(const QString& path, QString* warning)
{
    *warning = tooLongWarning();
    if (!warning->isEmpty())
        return false;
    const Written written = writeJson(path, cells());
    *warning = written.warning;
    return written.ok;
}

Localeconverter::ReadTexts Localeconverter::readCsv(const QString& path)
{
    ReadTexts read;
    QFile file(path);
    // Text mode turns CR LF into a single line feed, the line end that LocaleCsv::parse() splits
    // on.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return read;
    const QByteArray bytes = file.readAll();
    // Decoded whole: a NUL ends its own line's text only.
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    for (const QList<LocaleCsv::Field>& record : LocaleCsv::parse(text)) {
        // A line is read up to its first NUL.
        QList<LocaleCsv::Field> fields;
        for (const LocaleCsv::Field& field : record) {
            const int nul = field.text.indexOf(QChar(0));
            LocaleCsv::Field cut = field;
            if (nul >= 0)
                cut.text.truncate(nul);
            fields << cut;
            if (nul >= 0)
                break;
        }
        if (fields.isEmpty())
            continue;
        bool ok = false;
        int id = fields.first().text.trimmed().toInt(&ok, 10);
        if (!ok)
            id = 0;
        // The translation is the last field, however many columns there are: 5;Open;Ouvrir and
        // 5;Ouvrir both give row 4 the text Ouvrir.
        const LocaleCsv::Field& last = fields.last();
        // Trimming also removes the line feed that parse() leaves on an unquoted field. A quoted
        // field keeps its outer spaces.
        const QString value = last.quoted ? last.text : last.text.trimmed();
        // The heading line fails here, since ID is no number and became 0. The length counts
        // UTF-16 units, not bytes; a longer value is skipped and its row keeps its text.
        if (id > 0 && id <= cLOCALE_MESSAGE_COUNT && value.size() <= 40)
            read.rows << qMakePair(id - 1, value);
    }
    read.ok = true;
    return read;
}

bool Localeconverter::importCsv(const QString& path)
{
    return applyTexts(readCsv(path));
}

QByteArray Localeconverter::csvBytes() const
{
    QByteArray out = "ID;Original;Translation\n";
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r) {
        out += QByteArray::number(r + 1);
        out += ';';
        // The second column holds the default text, not the running language's, and readCsv()
        // passes over it when a translation follows.
        out += LocaleCsv::field(::locale.getDefault(static_cast<LocaleMessages>(r)));
        out += ';';
        out += LocaleCsv::field(cellText(r).toUtf8());
        out += '\n';
    }
    return out;
}

bool Localeconverter::exportCsv(const QString& path)
{
    return writeWholeFile(path, csvBytes());
}

QByteArray Localeconverter::headerBytes() const
{
    QStringList lines;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r)
        lines << QString("  \"%1\",\n").arg(escapeC(cellText(r)));
    QString text = QString(headerTemplate);
    // This marker has to go first: once the lines are in, a %1 inside a message would be replaced
    // too.
    text.replace("%1", "<LNG>");
    text.replace("%2", lines.join(QString()));
    return text.toUtf8();
}

bool Localeconverter::saveHeader(const QString& path, QString* warning)
{
    if (writeWholeFile(path, headerBytes()))
        return true;
    *warning = "Unable to save header";
    return false;
}

void Localeconverter::switchLanguage(const QString& code)
{
    const QByteArray lng = code.toUtf8();
    // The window can be destroyed while the switch is under way, so the tasks hold a guarded
    // pointer and test it on the window's thread. The thread is noted now because self may be null
    // by the time it is needed.
    QPointer<Localeconverter> self(this);
    QThread* windowThread = thread();
    // The language's files are read on the file worker, and the texts switched from memory on the
    // firmware thread once they came: the firmware waits for no folder.
    FirmwareTasks::post([lng, self, windowThread]() {
        // Shared by both callbacks below: the first fills it on the worker, the second takes the
        // texts from it afterwards.
        auto read = std::make_shared<LanguageRead>();
        FileWork::postRead(
            [read, lng] {
                *read = readLanguage(lng.constData(), lng.constData());
                return 0;
            },
            [read, lng, self, windowThread](int) {
                // Texts without their glyphs would show as "?": the language needs its glyph files.
                if (loadLanguageGlyphs(lng.constData(), read.get()))
                    ::locale.setLocaleFrom(read->table(lng.constData()));
                // Read after the attempt to switch. If the glyphs did not load, these are the old
                // texts; in both cases they replace any edits in the cells.
                const QStringList texts = currentTexts();
                if (QThread::currentThread() == windowThread) {
                    if (self)
                        self->fillCells(texts);
                    return;
                }
                // The application object is the receiver because it lives on the GUI thread and
                // does not vanish with the converter; self is tested once the call arrives there.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, texts]() {
                        if (self)
                            self->fillCells(texts);
                    },
                    Qt::QueuedConnection);
            });
    });
}

void Localeconverter::on_comboBox_currentIndexChanged(const QString& text)
{
    switchLanguage(text);
}

// Each button's dialog runs in a program of its own and its file is read or written on the file
// worker: the window's thread waits for no folder.
void Localeconverter::openWith(const QString& caption, const QString& filter, ReadTexts (*read)(const QString&))
{
    // The reader is a static function and goes to the worker with a copy of the path; the table is
    // touched in the second callback alone.
    FileChooser::ask(this, FileChooser::Mode::Open, caption, filter, [this, read](const QString& path) {
        windowFileWork<ReadTexts>(this, [path, read] { return read(path); },
                                  [this](const ReadTexts& texts) { applyTexts(texts); });
    });
}

void Localeconverter::on_pushButton_clicked()
{
    openWith("Open json language file", "Json files (*.jsn);;All files(*.*)", &readJson);
}

void Localeconverter::on_pushButton_2_clicked()
{
    FileChooser::ask(this, FileChooser::Mode::Save, "Save json language file", "Json files (*.jsn);;All files(*.*)",
                     [this](const QString& path) {
                         const QString tooLong = tooLongWarning();
                         if (!tooLong.isEmpty()) {
                             QMessageBox::warning(this, "Error", tooLong);
                             return;
                         }
                         // Copied right after the length check, so the worker writes the same
                         // texts that were checked, whatever is edited meanwhile.
                         const QStringList texts = cells();
                         windowFileWork<Written>(
                             this, [path, texts] { return writeJson(path, texts); },
                             [this](const Written& written) {
                                 if (!written.ok)
                                     QMessageBox::warning(this, "Error", written.warning);
                             });
                     });
}

void Localeconverter::on_pushButton_5_clicked()
{
    openWith("Open CSV language file", "CSV files (*.csv);;All files(*.*)", &readCsv);
}

void Localeconverter::saveWith(const QString& caption, const QString& filter, QByteArray (Localeconverter::*bytesOf)() const,
                               bool critical, const QString& failure)
{
    FileChooser::ask(this, FileChooser::Mode::Save, caption, filter, [=](const QString& path) {
        // Made on the window's thread, since bytesOf reads the cells; the worker gets a finished
        // copy and needs no widget.
        const QByteArray bytes = (this->*bytesOf)();
        windowFileWork<bool>(this, [path, bytes] { return writeWholeFile(path, bytes); }, [=](const bool& ok) {
            if (!ok)
                QMessageBox(critical ? QMessageBox::Critical : QMessageBox::Warning, "Error", failure, QMessageBox::Ok,
                            this)
                    .exec();
        });
    });
}

void Localeconverter::on_pushButton_4_clicked()
{
    saveWith("Save CSV language file", "CSV files (*.csv);;All files(*.*)", &Localeconverter::csvBytes, true,
             "Unable to save CSV");
}

void Localeconverter::on_pushButton_6_clicked()
{
    saveWith("Save header language file", "Header files (*.h);;All files(*.*)", &Localeconverter::headerBytes, false,
             "Unable to save header");
}

// Hiding keeps the window object, so its cells hold their unsaved edits.
void Localeconverter::on_pushButton_3_clicked()
{
    hide();
}
