#include "tools/Localeconverter.h"

#include "base/FirmwareTasks.h"
#include "base/Json.h"
#include "settings/LanguageGlyphs.h"
#include "settings/Locale.h"
#include "tools/LocaleCsv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const char* const headerTemplate = "static const char*  const  Messages_%1[MESSAGES_SIZE]= \n{\n  %2\n};";
// The language file reader takes texts of at most this many UTF-8 bytes.
constexpr int kMaxTextBytes = 63;

QStringList currentTexts()
{
    QStringList texts;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r) {
        String* text = locale.get(static_cast<LocaleMessages>(r));
        texts << QString::fromUtf8(text ? text->c_str() : "");
    }
    return texts;
}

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

bool Localeconverter::openJson(const QString& path)
{
    const QByteArray file = path.toUtf8();
    Json json;
    if (json.Parse(ReadChunk, nullptr, file.constData(), nullptr) != JSON_OK)
        return false;
    Vector<JsonValue*>* array = json.root.getArray();
    if (!array || array->count() == 0)
        return false;
    for (unsigned i = 0; i < array->count(); ++i) {
        Vector<JsonKeyValue*>* object = (*array)[i]->getObject();
        if (!object)
            continue;
        const int* id = Json::findInt("id", object);
        const String* text = Json::findString("text", object);
        if (!id || *id <= 0 || !text || *id > cLOCALE_MESSAGE_COUNT)
            continue;
        setCellText(*id - 1, QString::fromUtf8(text->c_str()));
    }
    return true;
}

bool Localeconverter::saveJson(const QString& path, QString* warning)
{
    QStringList tooLong;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r)
        if (cellText(r).toUtf8().size() > kMaxTextBytes)
            tooLong << QString::number(r + 1);
    if (!tooLong.isEmpty()) {
        const int shown = 5;
        QString ids = QStringList(tooLong.mid(0, shown)).join(", ");
        if (tooLong.size() > shown)
            ids += ", ...";
        *warning = QString("Texts longer than %1 bytes (ids %2) cannot be read back: nothing was saved.")
                       .arg(kMaxTextBytes)
                       .arg(ids);
        return false;
    }

    Json json;
    auto* rows = new Vector<JsonValue*>();
    json.root.setValue(JSON_ARRAY, rows);
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r) {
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
        text->value.setValue(JSON_STRING, new String(cellText(r).toUtf8().constData()));
        members->append(text);
    }
    const QByteArray file = path.toUtf8();
    if (json.Serialize(WriteBuffer, file.constData()) != JSON_OK) {
        *warning = "Unable to save the language file";
        return false;
    }
    return true;
}

bool Localeconverter::importCsv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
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
        const LocaleCsv::Field& last = fields.last();
        const QString value = last.quoted ? last.text : last.text.trimmed();
        if (id > 0 && id <= cLOCALE_MESSAGE_COUNT && value.size() <= 40)
            setCellText(id - 1, value);
    }
    return true;
}

bool Localeconverter::exportCsv(const QString& path)
{
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!file)
        return false;
    QByteArray out = "ID;Original;Translation\n";
    bool ok = std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), file) == static_cast<size_t>(out.size());
    for (int r = 0; ok && r < cLOCALE_MESSAGE_COUNT; ++r) {
        QByteArray line = QByteArray::number(r + 1);
        line += ';';
        line += LocaleCsv::field(::locale.getDefault(static_cast<LocaleMessages>(r)));
        line += ';';
        line += LocaleCsv::field(cellText(r).toUtf8());
        line += '\n';
        ok = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file) == static_cast<size_t>(line.size());
    }
    if (std::fclose(file) != 0)
        ok = false;
    return ok;
}

bool Localeconverter::saveHeader(const QString& path, QString* warning)
{
    QStringList lines;
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r)
        lines << QString("  \"%1\",\n").arg(escapeC(cellText(r)));
    QString text = QString(headerTemplate);
    text.replace("%1", "<LNG>");
    text.replace("%2", lines.join(QString()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *warning = "Unable to save header";
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        *warning = "Unable to save header";
        return false;
    }
    return true;
}

void Localeconverter::switchLanguage(const QString& code)
{
    const QByteArray lng = code.toUtf8();
    QPointer<Localeconverter> self(this);
    QThread* windowThread = thread();
    FirmwareTasks::post([lng, self, windowThread]() {
        // Texts without their glyphs would show as "?": the language needs its glyph files.
        if (loadLanguageGlyphs(lng.constData()))
            ::locale.setLocale(lng.constData(), false);
        const QStringList texts = currentTexts();
        if (QThread::currentThread() == windowThread) {
            if (self)
                self->fillCells(texts);
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, texts]() {
                if (self)
                    self->fillCells(texts);
            },
            Qt::QueuedConnection);
    });
}

void Localeconverter::on_comboBox_currentIndexChanged(const QString& text)
{
    switchLanguage(text);
}

void Localeconverter::on_pushButton_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, "Open json language file", QString(),
                                                      "Json files (*.jsn);;All files(*.*)");
    if (!path.isEmpty())
        openJson(path);
}

void Localeconverter::on_pushButton_2_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, "Save json language file", QString(),
                                                      "Json files (*.jsn);;All files(*.*)");
    QString warning;
    if (!path.isEmpty() && !saveJson(path, &warning))
        QMessageBox::warning(this, "Error", warning);
}

void Localeconverter::on_pushButton_5_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, "Open CSV language file", QString(),
                                                      "CSV files (*.csv);;All files(*.*)");
    if (!path.isEmpty())
        importCsv(path);
}

void Localeconverter::on_pushButton_4_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, "Save CSV language file", QString(),
                                                      "CSV files (*.csv);;All files(*.*)");
    if (!path.isEmpty() && !exportCsv(path))
        QMessageBox::critical(this, "Error", "Unable to save CSV", QMessageBox::Ok);
}

void Localeconverter::on_pushButton_6_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, "Save header language file", QString(),
                                                      "Header files (*.h);;All files(*.*)");
    QString warning;
    if (!path.isEmpty() && !saveHeader(path, &warning))
        QMessageBox::warning(this, "Error", warning);
}

void Localeconverter::on_pushButton_3_clicked()
{
    hide();
}
