#pragma once

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class Ui_Localeconverter;

// The language converter window: the 720 message texts in a one-column table, exchanged with
// JSON language files, CSV and a C header; the language list switches the running table.
class Localeconverter : public QFrame
{
    Q_OBJECT

public:
    explicit Localeconverter(QWidget* parent = nullptr);
    ~Localeconverter() override;

    // The file operations behind the buttons, after their file dialogs, at once on the calling
    // thread (the buttons run them on the file worker). A non-empty warning is the text the
    // button shows in a warning box.
    bool openJson(const QString& path);
    bool saveJson(const QString& path, QString* warning);
    bool importCsv(const QString& path);
    bool exportCsv(const QString& path);
    bool saveHeader(const QString& path, QString* warning);
    // Hands the switch to the firmware thread (between two steps; at once when it does not
    // run), then fills the cells with the texts then current.
    void switchLanguage(const QString& code);

    QString cellText(int row) const;
    void setCellText(int row, const QString& text);

private slots:
    void on_comboBox_currentIndexChanged(const QString& text);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_4_clicked();
    void on_pushButton_6_clicked();
    void on_pushButton_3_clicked();

private:
    // Texts read from a file: (row, text) in the file's order, a later row winning.
    struct ReadTexts {
        bool ok = false;
        QList<QPair<int, QString>> rows;
    };
    struct Written {
        bool ok = false;
        QString warning;
    };
    // The file half of each operation: no widget, any thread.
    static ReadTexts readJson(const QString& path);
    static ReadTexts readCsv(const QString& path);
    static Written writeJson(const QString& path, const QStringList& cells);
    // What the window holds, taken on its thread.
    QStringList cells() const;
    QString tooLongWarning() const;
    QByteArray csvBytes() const;
    QByteArray headerBytes() const;
    // Asks for a file to open, reads it on the file worker and fills the cells read.
    void openWith(const QString& caption, const QString& filter, ReadTexts (*read)(const QString&));
    // Asks for a file to save to and writes bytesOf()'s bytes on the file worker; a failure is
    // said in a box (critical or a warning).
    void saveWith(const QString& caption, const QString& filter, QByteArray (Localeconverter::*bytesOf)() const,
                  bool critical, const QString& failure);
    // Fills the cells read; whether the file was read.
    bool applyTexts(const ReadTexts& read);

    void fillCells(const QStringList& texts);

    Ui_Localeconverter* ui;
};
