#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>

class Ui_ImageConverter;

// Turns a picture file into a C header of hexadecimal pixel values: 1-bit black and white,
// 8-bit alpha, 8-bit alpha from grey, 24-bit or 32-bit colour.
class ImageConverter : public QDialog
{
    Q_OBJECT

public:
    explicit ImageConverter(QWidget* parent = nullptr);
    ~ImageConverter() override;

    // The file operations behind the buttons, after their file dialogs, at once on the calling
    // thread (the buttons run them on the file worker). A non-empty warning
    // is the text the button shows in an "Error operation" box.
    bool openImage(const QString& path, QString* warning);
    bool saveHeader(const QString& path, QString* warning);
    void setSmooth(bool smooth);

    const QImage& workingImage() const { return m_image; }
    // Every pixel white when its lightness is above 128, else black.
    static QImage toBlackAndWhite(const QImage& image);

private slots:
    void on_openBtn_clicked();
    void on_smoothBox_clicked();
    void on_saveBtn_clicked();
    void on_closeBtn_clicked();

private:
    static constexpr const char* cNOT_SAVED = "Error saving picture: Unable to open file.";
    // The file halves: reading needs no widget (any thread); the header is made on the window's.
    static QImage readImage(const QString& path);
    bool takeImage(const QImage& loaded, QString* warning);
    QByteArray headerBytes(const QString& path) const;

    void showImage();

    Ui_ImageConverter* ui;
    QImage m_loaded;
    QImage m_image;
};
