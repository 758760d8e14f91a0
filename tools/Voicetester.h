#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Ui_Voicetester;
class Voice;

// The voice tester: loads a voice vocabulary of its own and shows the sound files the
// announcement engine composes for a typed value of a chosen parameter.
class Voicetester : public QDialog
{
    Q_OBJECT

public:
    explicit Voicetester(QWidget* parent = nullptr);
    ~Voicetester() override;

    // Loads the vocabulary at path and refills the parameter list; the warning text when the
    // load failed, else an empty text.
    QString openVocabulary(const QString& path);
    // What "PROCESS!" does: composes the announcement and shows it in the text box.
    void process();

    // Copies text into a field of size bytes (terminator included), cut at a UTF-8
    // character boundary.
    static void copyCut(char* field, int size, const QByteArray& text);

private slots:
    void on_pushButton_3_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();

private:
    // A vocabulary read from path into a voice of its own: no widget, any thread.
    static std::shared_ptr<Voice> readVocabulary(const QString& path);
    // Takes a read vocabulary and refills the parameter list; the warning as openVocabulary's.
    QString takeVocabulary(std::shared_ptr<Voice> read);

    Ui_Voicetester* ui;
    std::shared_ptr<Voice> voice;
};
