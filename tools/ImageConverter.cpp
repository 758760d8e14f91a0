/*
 * Loads a picture, previews it in a dialog and saves its pixels as a list of C hex values.
 * m_loaded keeps the picture as read, and m_image is what is shown and saved: the same picture, or
 * its black and white form when smoothing is off. The buttons split their work, with readImage()
 * and the final write on the file worker, and takeImage() and headerBytes() on the window's thread
 * because they use the controls. openImage() and saveHeader() run the same steps in one call.
 */
#include "tools/ImageConverter.h"

#include "app/FileChooser.h"
#include "app/WindowFileWork.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Creates and names the dialog's controls. The widgets end up owned by their Qt parents, so
// deleting this object frees only the pointers.
class Ui_ImageConverter
{
public:
    QPushButton* openBtn;
    QCheckBox* smoothBox;
    QRadioButton* alphaRadio;
    QRadioButton* gray2Alpha;
    QRadioButton* rgbRadio;
    QRadioButton* rgbaRadio;
    QPushButton* saveBtn;
    QPushButton* closeBtn;
    QScrollArea* scrollArea;
    QWidget* pictureWidget;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("ImageConverter");
        dialog->resize(733, 476);
        dialog->setWindowTitle("Image Converter");
        auto* layout = new QVBoxLayout(dialog);
        auto* row = new QHBoxLayout();
        openBtn = new QPushButton("Open image...", dialog);
        // The object names matter: connectSlotsByName() ties a button named openBtn to
        // on_openBtn_clicked(), and a changed name would leave the button without its slot.
        openBtn->setObjectName("openBtn");
        smoothBox = new QCheckBox("Smooth image", dialog);
        smoothBox->setObjectName("smoothBox");
        smoothBox->setChecked(true);
        alphaRadio = new QRadioButton("Alpha only", dialog);
        alphaRadio->setObjectName("alphaRadio");
        // One option is checked from the start, and radio buttons with a common parent exclude
        // each other, so headerBytes() finds a format chosen.
        alphaRadio->setChecked(true);
        gray2Alpha = new QRadioButton("Gray to Alpha", dialog);
        gray2Alpha->setObjectName("gray2Alpha");
        rgbRadio = new QRadioButton("RGB (24)", dialog);
        rgbRadio->setObjectName("rgbRadio");
        rgbaRadio = new QRadioButton("ARGB (32)", dialog);
        rgbaRadio->setObjectName("rgbaRadio");
        saveBtn = new QPushButton("Save (.h)...", dialog);
        saveBtn->setObjectName("saveBtn");
        closeBtn = new QPushButton("Close", dialog);
        closeBtn->setObjectName("closeBtn");
        for (QWidget* w : std::initializer_list<QWidget*>{openBtn, smoothBox, alphaRadio, gray2Alpha, rgbRadio,
                                                          rgbaRadio, saveBtn, closeBtn})
            row->addWidget(w);
        layout->addLayout(row);
        scrollArea = new QScrollArea(dialog);
        scrollArea->setObjectName("scrollArea");
        scrollArea->setWidgetResizable(true);
        auto* contents = new QWidget();
        contents->setGeometry(0, 0, 710, 422);
        pictureWidget = new QWidget(contents);
        pictureWidget->setObjectName("pictureWidget");
        scrollArea->setWidget(contents);
        layout->addWidget(scrollArea);
    }
};

ImageConverter::ImageConverter(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ImageConverter)
{
    ui->setupUi(this);
    // Has to follow setupUi(), since it looks up child widgets that must already exist and have
    // their names.
    QMetaObject::connectSlotsByName(this);
}

ImageConverter::~ImageConverter()
{
    delete ui;
}

QImage ImageConverter::toBlackAndWhite(const QImage& image)
{
    // Gives one QRgb per pixel, which the cast below needs. The result may share its data with the
    // argument, but scanLine() detaches it, so the caller's picture is not changed.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // QColor built from a QRgb ignores alpha, so a transparent pixel is judged by its
            // stored colour and comes out opaque. Grey 128 turns black, grey 129 white.
            const QColor color(line[x]);
            line[x] = color.lightness() > 128 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        }
    }
    return out;
}

void ImageConverter::showImage()
{
    if (m_image.isNull())
        return;
    // The brush below repeats as a tile, so the widget takes exactly the picture's size to show
    // one copy. headerBytes() also reads this size back for its comment.
    ui->pictureWidget->setFixedSize(m_image.size());
    QPalette palette = ui->pictureWidget->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(m_image)));
    ui->pictureWidget->setPalette(palette);
    // Without this a child widget does not paint the Window brush of its palette.
    ui->pictureWidget->setAutoFillBackground(true);
    ui->pictureWidget->update();
}

QImage ImageConverter::readImage(const QString& path)
{
    // Touches no widget or member, so it can run on the worker. A failed load leaves the image
    // null, which takeImage() reports as the error.
    QImage loaded;
    loaded.load(path);
    return loaded;
}

bool ImageConverter::openImage(const QString& path, QString* warning)
{
    return takeImage(readImage(path), warning);
}

bool ImageConverter::takeImage(const QImage& loaded, QString* warning)
{
    // A failed load returns before any field changes, so the earlier picture stays shown and can
    // still be saved.
    if (loaded.isNull()) {
        *warning = "Error loading picture";
        return false;
    }
    m_loaded = loaded;
    m_image = ui->smoothBox->isChecked() ? m_loaded : toBlackAndWhite(m_loaded);
    showImage();
    return true;
}

void ImageConverter::setSmooth(bool smooth)
{
    ui->smoothBox->setChecked(smooth);
    // setChecked() does not emit clicked(), so the slot is called here to bring the picture and
    // the options into line.
    on_smoothBox_clicked();
}

void ImageConverter::on_smoothBox_clicked()
{
    const bool smooth = ui->smoothBox->isChecked();
    // Starts from m_loaded rather than m_image, because the black and white form has lost the
    // colours needed to switch back.
    m_image = smooth || m_loaded.isNull() ? m_loaded : toBlackAndWhite(m_loaded);
    // Without smoothing headerBytes() writes 1-bit data whichever option is checked, so the
    // options are greyed out.
    for (QRadioButton* option : {ui->alphaRadio, ui->gray2Alpha, ui->rgbRadio, ui->rgbaRadio})
        option->setEnabled(smooth);
    showImage();
}

bool ImageConverter::saveHeader(const QString& path, QString* warning)
{
    if (writeWholeFile(path, headerBytes(path)))
        return true;
    *warning = cNOT_SAVED;
    return false;
}

// Builds a leading comment and a bare list of values, with no array declaration around them. It
// reads the controls, so it belongs on the window's thread.
QByteArray ImageConverter::headerBytes(const QString& path) const
{
    const int width = ui->pictureWidget->width();
    const int height = ui->pictureWidget->height();
    QString text = "/* File " + path + "\n * This is an automatically generated header file.\n";
    text += QString(" * Width of an image has been automatically aligned to 8-bits multiplication.\n * Image "
                    "properties: \n * Width : %1 px\n * Height: %2 px\n")
                .arg(width)
                .arg(height);
    const bool smooth = ui->smoothBox->isChecked();
    enum { BW, Alpha, Gray, Rgb, Argb } format = BW;
    if (!smooth)
        text += " * Format: 1-bit B/W.\n */\n";
    else if (ui->alphaRadio->isChecked())
        format = Alpha, text += " * Format: 8-bit Alpha.\n */\n";
    else if (ui->gray2Alpha->isChecked())
        format = Gray, text += " * Format: 8-bit Alpha.\n */\n";
    else if (ui->rgbRadio->isChecked())
        format = Rgb, text += " * Format: 24-bit RGB.\n */\n";
    else
        format = Argb, text += " * Format: 32-bit ARGB.\n */\n";

    // Gives the QRgb layout read below; a picture without an alpha channel gets alpha 255. A null
    // image has no rows, so only the comment is written.
    const QImage image = m_image.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Values per row: a 1-bit row is padded to whole bytes, so 10 pixels make 2 items, while the
    // other formats have one item per pixel.
    const int items = format == BW ? (w + 7) / 8 : w;
    auto hex2 = [](int v) { return QString("%1").arg(v & 0xFF, 2, 16, QChar('0')); };
    auto upper = [](int v) { return "0x" + QString("%1").arg(v & 0xFF, 2, 16, QChar('0')).toUpper(); };
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int i = 0; i < items; ++i) {
            QString item;
            if (format == BW) {
                int byte = 0;
                // The leftmost pixel goes to bit 7 and black sets the bit: black at positions 0
                // and 3 gives 0x90. The second condition stops at the row's end and leaves the
                // padding bits 0.
                for (int b = 0; b < 8 && i * 8 + b < w; ++b) {
                    const QRgb p = line[i * 8 + b];
                    if (qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0)
                        byte |= 0x80 >> b;
                }
                item = upper(byte);
            } else {
                // The grey weights 11, 16 and 5 add up to 32, so the shift by 5 divides them out,
                // and the result is inverted: white gives 0x00, black 0xFF, pure red 255 - 87 =
                // 168, or 0xA8. The colour formats write blue, green, red and, for ARGB, alpha
                // last.
                const QRgb p = line[i];
                if (format == Alpha)
                    item = upper(qAlpha(p));
                else if (format == Gray)
                    item = upper(255 - ((11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) >> 5));
                else if (format == Rgb)
                    item = "0x" + hex2(qBlue(p)) + ",0x" + hex2(qGreen(p)) + ",0x" + hex2(qRed(p));
                else
                    item = "0x" + hex2(qBlue(p)) + ",0x" + hex2(qGreen(p)) + ",0x" + hex2(qRed(p)) + ",0x"
                        + hex2(qAlpha(p));
            }
            text += item;
            // Only the very last value goes without a comma, so rows join into one list across the
            // line breaks.
            if (!(y == h - 1 && i == items - 1))
                text += ", ";
        }
        text += "\n";
    }
    // Characters of the path outside Latin-1 are lost here; the rest of the text is plain ASCII.
    return text.toLatin1();
}

// Each button's dialog runs in a program of its own and its file is read or written on the file
// worker: the window's thread waits for no folder.
void ImageConverter::on_openBtn_clicked()
{
    FileChooser::ask(this, FileChooser::Mode::Open, "Image file", "Image files (*.png *.jpg *.bmp);;All files(*.*)",
                     [this](const QString& path) {
                         // The first function captures only a copy of the path and runs on the
                         // worker; the second receives the image and may use the widgets.
                         windowFileWork<QImage>(this, [path] { return readImage(path); }, [this](const QImage& loaded) {
                             QString warning;
                             if (!takeImage(loaded, &warning))
                                 QMessageBox::warning(this, "Error operation", warning);
                         });
                     });
}

void ImageConverter::on_saveBtn_clicked()
{
    FileChooser::ask(this, FileChooser::Mode::Save, "Save header file", "Header files (*.h);;All files(*.*)",
                     [this](const QString& path) {
                         // Made before the work is handed over, as it reads the controls. The
                         // worker holds its own copy, so a later change of picture or format does
                         // not affect this save.
                         const QByteArray bytes = headerBytes(path);
                         windowFileWork<bool>(this, [path, bytes] { return writeWholeFile(path, bytes); },
                                              [this](const bool& ok) {
                                                  if (!ok)
                                                      QMessageBox::warning(this, "Error operation", cNOT_SAVED);
                                              });
                     });
}

void ImageConverter::on_closeBtn_clicked()
{
    close();
}
