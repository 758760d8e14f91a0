#pragma once

#include "base/Vector.h"
#include "voicerec/TimeSeries.h"

#include <QByteArray>
#include <QFrame>
#include <QString>

#include <cstdint>

class Ui_AudioTester;

// Feeds recorded WAV files to the global keyword recogniser and logs the warp distances of
// each new word to every word found before in this window.
class AudioTester : public QFrame
{
    Q_OBJECT

public:
    static constexpr int cHEADER_BYTES = 44;
    static constexpr int cBLOCK_BYTES = 220;

    explicit AudioTester(QWidget* parent = nullptr);
    ~AudioTester() override;

    // What "Open file for recognition" does once a file has been chosen.
    void recogniseFile(const QString& path);
    // Empty when the 44 bytes are the header of 11,025 Hz 16-bit mono PCM samples that follow
    // it; otherwise what was found instead.
    static QString headerProblem(const QByteArray& header);

    unsigned int wordCount() const { return words.count(); }

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void on_freqBox_currentIndexChanged(int index);

private:
    // The file read whole (no widget, any thread), then fed to the recogniser on the window's.
    struct ReadWav {
        bool opened = false;
        QByteArray bytes;
    };
    static ReadWav readWav(const QString& path);
    void recognise(const QString& path, const ReadWav& read);

    QString wavFileName;
    int32_t frameCount = 0;
    Vector<TimeSeries> words;
    Ui_AudioTester* ui;
};
