#pragma once

#include "tools/GlyphFileWriter.h"

#include <QByteArray>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

// Settings of a refresh, read from the converter's controls.
struct FontConfig {
    QFont font;
    bool advanced = false;
    int width = 14;
    int height = 18;
    int offsetLeft = 0;
    int offsetTop = 0;
    bool bpp4 = false;
    bool monochrome = false;
};

// One glyph: its code and the picture rendered from the grid's settings on every request.
class BitmapChar2
{
public:
    BitmapChar2(const FontConfig* config, unsigned short code);

    unsigned short code() const { return m_code; }
    // Renders the picture from the current settings; a character the font lacks keeps the
    // picture it had (none at first).
    const QImage& getBitmap();
    void generateBitmap();

private:
    const FontConfig* m_config;
    unsigned short m_code;
    QImage m_image;
};

// The glyph grid: the base characters and every character of the analysed language files,
// in code order, 16 to a row.
class CharacterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CharacterWidget(QWidget* parent = nullptr);

    void setFont(const FontConfig& config);
    // Adds a glyph for every UTF-16 code unit of the text; codes already listed are kept once.
    void appendChars(const QString& text);
    void calculateSquareSize();
    QSize sizeHint() const override;

    const FontConfig& config() const { return m_config; }
    std::vector<BitmapChar2>& glyphs() { return m_glyphs; }
    int squareSize() const { return m_squareSize; }

public slots:
    void updateFontMerging(bool enable);

signals:
    void characterSelected(const QString& character);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FontConfig m_config;
    std::vector<BitmapChar2> m_glyphs;
    int m_squareSize = 16;
    bool m_fontMerging = false;
};

class Ui_FontConverter;

// Turns a desktop font into a C header of the whole font and a glyph extension file of the
// characters beyond the base set.
class FontConverter : public QDialog
{
    Q_OBJECT

public:
    explicit FontConverter(QWidget* parent = nullptr);
    ~FontConverter() override;

    // The operations behind "Analzye File" and "Save (.h)" after their file dialogs, at once on
    // the calling thread (the buttons run their file halves on the file worker). A
    // non-empty warning is the text shown in an "Error operation" box.
    bool analyzeFile(const QString& path);
    bool saveFont(const QString& headerPath, QString* warning);
    // The glyph file beside a header file: its name up to the last "." of the file name.
    static QString glyphFilePath(const QString& headerPath);

    int getWeight() const;
    bool isAdvancedEnabled() const;
    bool isMonochromatic() const;
    int bpp() const;
    CharacterWidget* characterWidget() const;

public slots:
    void updateArea();

private slots:
    void on_showBtn_clicked();
    void on_saveBtn_clicked();
    void on_fontComboBox_currentIndexChanged(int index);
    void on_styleComboBox_currentIndexChanged(int index);
    void on_fontHeightSpin_valueChanged(int value);
    void on_widthSpin_valueChanged(int value);
    void on_heightSpin_valueChanged(int value);
    void on_offsetSpin_valueChanged(int value);
    void on_boxMonochrom_clicked();
    void on_box4bpp_clicked();
    void onSmoothChanged(int value);
    void onAnalyze();

private:
    // The file halves of the two operations: reading and writing need no widget (any thread);
    // what is written is made on the window's thread.
    struct ReadChars {
        bool ok = false;
        QString chars;
    };
    struct FontFiles {
        QString warning; // the font cannot be saved: nothing is written
        QByteArray header;
        GlyphFileWriter::FontValues values;
        std::vector<GlyphFileWriter::Glyph> extension;
    };
    static ReadChars readChars(const QString& path);
    bool takeChars(const ReadChars& read);
    FontFiles fontFiles(const QString& headerPath) const;
    // The warning of a write that failed; empty when both files were written.
    static QString writeFontFiles(const QString& headerPath, const FontFiles& files);

    Ui_FontConverter* ui;
};
