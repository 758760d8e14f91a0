#pragma once

#include <QFrame>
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

    // The file operations behind the buttons, after their file dialogs. A non-empty warning
    // is the text the button shows in a warning box.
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
    void fillCells(const QStringList& texts);

    Ui_Localeconverter* ui;
};
