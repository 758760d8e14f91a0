/*
 * Turns an installed font into a C header with the pictures of all its glyphs and a binary glyph
 * file with those outside the base set. Each change in the dialog runs updateArea, which builds a
 * FontConfig and hands it to the character grid, whose glyphs render themselves from that shared
 * configuration. Saving renders the glyphs again on the window's thread, builds both outputs in
 * memory and leaves only the writing to the file worker. A language file can add characters to the
 * grid; these then appear in the saved files too.
 */
#include "tools/FontConverter.h"

#include "app/FileChooser.h"
#include "app/WindowFileWork.h"
#include "tools/GlyphFileWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Cells per row of the grid. A glyph's position is row * 16 + column, which sizeHint and
// paintEvent both rely on.
constexpr int kColumns = 16;
// Position of "X", whose picture height is the font height of the saved files.
constexpr int kHeightGlyph = 88;

int textWidth(const QFontMetrics& metrics, const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 11, 0)
    return metrics.horizontalAdvance(text);
#else
    return metrics.width(text);
#endif
}

// Per-pixel ink values of a picture for the given depth, row-major.
std::vector<unsigned char> inkValues(const QImage& picture, int bpp)
{
    // One common format lets the loop read one-bit and grey pictures alike as QRgb pixels.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<unsigned char> values(static_cast<size_t>(image.width()) * image.height(), 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            unsigned char v;
            if (bpp == 1) {
                // Only pure black counts as ink; the darkest grey above it is already background.
                v = r == 0 && g == 0 && b == 0 ? 1 : 0;
            } else if (bpp == 8) {
                // The weights 11, 16 and 5 add up to 32, so the shift by 5 divides by their sum.
                // White gives 0 and black 255; a grey of 100 gives 3200 >> 5 = 100 and so an ink
                // of 155.
                v = static_cast<unsigned char>(255 - ((11 * r + 16 * g + 5 * b) >> 5));
            } else {
                // Red is enough because the pictures are grey. The value is rounded to steps of 16
                // and inverted: 0 gives 15, 128 gives k = 8 and ink 7, and 255 gives k = 16, which
                // the limit of 15 turns into ink 0.
                const int k = static_cast<int>(r / 16.0 + 0.5);
                v = static_cast<unsigned char>(15 - std::min(k, 15));
            }
            values[static_cast<size_t>(y) * image.width() + x] = v;
        }
    }
    return values;
}

// Lower-case digits without a prefix, padded with zeros: 10 with two digits is 0a. The width is a
// minimum, so a larger value is not cut.
QString hex(unsigned value, int digits)
{
    return QString("%1").arg(value, digits, 16, QChar('0'));
}

}

// Keeps a pointer to the configuration, not a copy, so one change in the grid reaches all glyphs.
// The configuration must outlive the glyph.
BitmapChar2::BitmapChar2(const FontConfig* config, unsigned short code)
    : m_config(config)
    , m_code(code)
{
}

// Renders anew on each call, so the picture follows the current configuration. The reference is to
// a member and is overwritten by the next call on the same glyph.
const QImage& BitmapChar2::getBitmap()
{
    generateBitmap();
    return m_image;
}

void BitmapChar2::generateBitmap()
{
    const FontConfig& cfg = *m_config;
    const QFontMetrics metrics(cfg.font);
    // A tab has no picture of its own and is drawn as two spaces, which also gives it their width.
    const QString text = m_code == 9 ? QString("  ") : QString(QChar(m_code));
    // Without this check Qt could draw the character from a substitute font.
    for (const QChar c : text)
        if (!metrics.inFont(c))
            return;
    int width = textWidth(metrics, text);
    // The configured width is an upper limit, not a fixed size: with a limit of 14, an advance of
    // 8 stays 8 and one of 20 becomes 14.
    if (cfg.advanced)
        width = std::min(width, cfg.width);
    const int height = cfg.height;
    // No canvas can be made with an empty side, as for a character with no advance.
    if (width <= 0 || height <= 0)
        return;

    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is converted below.
        QPainter painter(&canvas);
        painter.setFont(cfg.font);
        painter.setPen(Qt::black);
        if (cfg.monochrome)
            painter.setRenderHint(QPainter::TextAntialiasing, false);
        // Advanced mode centres the text between offsetLeft and the right edge, so the text moves
        // by half the offset: with width 14 and offset 4 the area spans columns 4 to 13 and its
        // centre moves by 2. Otherwise the point given to drawText is on the baseline, so the
        // ascent puts the top of the font at row 0.
        if (cfg.advanced)
            painter.drawText(QRect(QPoint(cfg.offsetLeft, cfg.offsetTop), QPoint(width - 1, height - 1)),
                             Qt::AlignHCenter | Qt::AlignTop, text);
        else
            painter.drawText(QPoint(0, metrics.ascent()), text);
    }
    QImage picture = canvas.convertToFormat(QImage::Format_Grayscale8);
    if (cfg.monochrome) {
        // The threshold makes each pixel black or white on its own; a diffusing dither would
        // scatter dots along grey edges.
        m_image = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        return;
    }
    if (cfg.bpp4) {
        for (int y = 0; y < picture.height(); ++y) {
            uchar* line = picture.scanLine(y);
            for (int x = 0; x < picture.width(); ++x) {
                // Rounds the grey to a multiple of 16, so the preview shows the 16 levels that a
                // 4-bit file can hold: 200 gives k = 13 and becomes 208. A k of 16 would be 256,
                // which does not fit in a byte, so it is stored as 255.
                const int k = static_cast<int>(line[x] / 16.0 + 0.5);
                line[x] = static_cast<uchar>(k >= 16 ? 255 : k * 16);
            }
        }
    }
    m_image = picture;
}

CharacterWidget::CharacterWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("characterWidget");
    // The glyphs start with the base codes and all point at this widget's own m_config.
    for (unsigned short code : GlyphFileWriter::baseCodes())
        m_glyphs.emplace_back(&m_config, code);
}

void CharacterWidget::setFont(const FontConfig& config)
{
    // Must be stored before the cell size is worked out from it. The glyphs need no call of their
    // own, since they read the same object.
    m_config = config;
    calculateSquareSize();
    adjustSize();
    // The scroll area keeps the widget at the size it has, so the widget must take the size of the
    // whole grid itself.
    resize(sizeHint());
    update();
}

// Adds the characters of the text and restores the order of the list: ascending codes, each once.
// fontFiles depends on positions in this list for the font height and for its ASCII labels.
void CharacterWidget::appendChars(const QString& text)
{
    for (const QChar c : text)
        m_glyphs.emplace_back(&m_config, c.unicode());
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const BitmapChar2& a, const BitmapChar2& b) { return a.code() < b.code(); });
    // Removes only neighbours, so it needs the sort before it. As that sort is stable, the glyph
    // that was there first stays and the newly added duplicate goes.
    m_glyphs.erase(std::unique(m_glyphs.begin(), m_glyphs.end(),
                               [](const BitmapChar2& a, const BitmapChar2& b) { return a.code() == b.code(); }),
                   m_glyphs.end());
    calculateSquareSize();
    resize(sizeHint());
    update();
}

// The cell is the picture height plus 2 pixels above and 2 below: a height of 18 gives 22. The
// minimum of 16 also keeps the divisions in paintEvent away from zero.
void CharacterWidget::calculateSquareSize()
{
    const int height = m_config.advanced ? m_config.height : QFontMetrics(m_config.font).height();
    m_squareSize = std::max(16, height + 4);
}

QSize CharacterWidget::sizeHint() const
{
    // Rounds up to whole rows: 128 glyphs need 8 rows and 129 need 9.
    const int rows = (static_cast<int>(m_glyphs.size()) + kColumns - 1) / kColumns;
    return QSize(kColumns * m_squareSize, rows * m_squareSize);
}

void CharacterWidget::updateFontMerging(bool enable)
{
    m_fontMerging = enable;
    update();
}

// Paints only the cells that touch the exposed area, because each glyph is rendered again whenever
// it is drawn.
void CharacterWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::green);
    const QRect area = event->rect();
    const int firstRow = area.top() / m_squareSize;
    const int lastRow = area.bottom() / m_squareSize;
    const int firstColumn = std::max(0, area.left() / m_squareSize);
    // The exposed area can reach past the sixteenth column; without the limit, glyphs of the next
    // row would be drawn there as well.
    const int lastColumn = std::min(kColumns - 1, area.right() / m_squareSize);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const size_t position = static_cast<size_t>(row * kColumns + column);
            // The last row may be partly filled: with 130 glyphs, row 8 has only columns 0 and 1.
            if (position >= m_glyphs.size())
                continue;
            const QRect cell(column * m_squareSize, row * m_squareSize, m_squareSize, m_squareSize);
            painter.setPen(Qt::gray);
            // drawRect draws one pixel beyond the width and height, so neighbouring cells share
            // their border line.
            painter.drawRect(cell);
            const QImage& picture = m_glyphs[position].getBitmap();
            if (!picture.isNull())
                painter.drawImage(cell.center().x() - picture.width() / 2, cell.top() + 2, picture);
        }
    }
}

// Creates the dialog's widgets and keeps pointers to them. The object names are part of the
// wiring, because the constructor of FontConverter connects the on_ slots by them.
class Ui_FontConverter
{
public:
    QFontComboBox* fontComboBox;
    QComboBox* styleComboBox;
    QSpinBox* fontHeightSpin;
    QCheckBox* boxMonochrom;
    QCheckBox* box4bpp;
    QPushButton* showBtn;
    QPushButton* saveBtn;
    QPushButton* btnAnalyze;
    QLineEdit* lnLangCode;
    QGroupBox* groupAdvanced;
    QSpinBox* widthSpin;
    QSpinBox* heightSpin;
    QSpinBox* offsetLeftSpin;
    QSpinBox* offsetSpin;
    QLabel* lblSmoothLvl;
    QSlider* sldSmooth;
    QScrollArea* scrollArea;
    CharacterWidget* characterWidget;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("FontConverter");
        dialog->resize(781, 573);
        dialog->setWindowTitle("Font Converter");
        auto* layout = new QVBoxLayout(dialog);
        auto* panel = new QFrame(dialog);
        panel->setFrameShape(QFrame::Box);
        panel->setFrameShadow(QFrame::Sunken);
        auto* panelLayout = new QVBoxLayout(panel);
        auto label = [panel](const char* name, const char* text) {
            auto* l = new QLabel(text, panel);
            l->setObjectName(name);
            return l;
        };
        auto spin = [](QWidget* parent, const char* name, int low, int high, int value) {
            auto* s = new QSpinBox(parent);
            s->setObjectName(name);
            // The range goes first, since a spin box forces a value into the range it has at that
            // moment.
            s->setRange(low, high);
            s->setValue(value);
            return s;
        };

        auto* row1 = new QHBoxLayout();
        row1->addWidget(label("label", "Font:"));
        fontComboBox = new QFontComboBox(panel);
        fontComboBox->setObjectName("fontComboBox");
        fontComboBox->setWritingSystem(QFontDatabase::Latin);
        fontComboBox->setFontFilters(QFontComboBox::AllFonts);
        QFont start("Consolas", 14);
        start.setWeight(50);
        start.setKerning(false);
        fontComboBox->setCurrentFont(start);
        row1->addWidget(fontComboBox);
        styleComboBox = new QComboBox(panel);
        styleComboBox->setObjectName("styleComboBox");
        // The order is used elsewhere: getWeight takes the index into its table, and fontFiles
        // names any index above 0 bold.
        styleComboBox->addItems({"Normal", "Demibold", "Bold", "Black"});
        row1->addWidget(styleComboBox);
        row1->addWidget(label("label_5", "Font Height:"));
        fontHeightSpin = spin(panel, "fontHeightSpin", 1, 99, 14);
        row1->addWidget(fontHeightSpin);
        boxMonochrom = new QCheckBox("Monochromatic", panel);
        boxMonochrom->setObjectName("boxMonochrom");
        row1->addWidget(boxMonochrom);
        box4bpp = new QCheckBox("4bit Aplha", panel);
        box4bpp->setObjectName("box4bpp");
        row1->addWidget(box4bpp);
        panelLayout->addLayout(row1);

        auto* row2 = new QHBoxLayout();
        showBtn = new QPushButton("Show", panel);
        showBtn->setObjectName("showBtn");
        saveBtn = new QPushButton("Save (.h)", panel);
        saveBtn->setObjectName("saveBtn");
        btnAnalyze = new QPushButton("Analzye File", panel);
        btnAnalyze->setObjectName("btnAnalyze");
        row2->addWidget(showBtn);
        row2->addWidget(saveBtn);
        row2->addWidget(btnAnalyze);
        row2->addWidget(label("label_6", "Language code:"));
        lnLangCode = new QLineEdit(panel);
        lnLangCode->setObjectName("lnLangCode");
        // Requires two letters and turns them into lower case.
        lnLangCode->setInputMask("<AA");
        lnLangCode->setMaxLength(2);
        lnLangCode->setText("en");
        row2->addWidget(lnLangCode);
        panelLayout->addLayout(row2);

        groupAdvanced = new QGroupBox("Advanced", panel);
        groupAdvanced->setObjectName("groupAdvanced");
        groupAdvanced->setCheckable(true);
        // Starts unchecked, which disables the controls inside and makes isAdvancedEnabled return
        // false.
        groupAdvanced->setChecked(false);
        auto* advanced = new QHBoxLayout(groupAdvanced);
        advanced->addWidget(new QLabel("Width:", groupAdvanced));
        widthSpin = spin(groupAdvanced, "widthSpin", 5, 40, 14);
        advanced->addWidget(widthSpin);
        advanced->addWidget(new QLabel("Height:", groupAdvanced));
        heightSpin = spin(groupAdvanced, "heightSpin", 5, 50, 18);
        advanced->addWidget(heightSpin);
        advanced->addWidget(new QLabel("Offset", groupAdvanced));
        offsetLeftSpin = spin(groupAdvanced, "offsetLeftSpin", -99, 99, 0);
        offsetSpin = spin(groupAdvanced, "offsetSpin", -99, 99, 0);
        advanced->addWidget(offsetLeftSpin);
        advanced->addWidget(offsetSpin);
        auto* sharpen = new QLabel("Sharpen:", groupAdvanced);
        sharpen->setObjectName("lblSharpen");
        advanced->addWidget(sharpen);
        lblSmoothLvl = new QLabel("0", groupAdvanced);
        lblSmoothLvl->setObjectName("lblSmoothLvl");
        advanced->addWidget(lblSmoothLvl);
        sldSmooth = new QSlider(Qt::Horizontal, groupAdvanced);
        sldSmooth->setObjectName("sldSmooth");
        sldSmooth->setRange(0, 400);
        sldSmooth->setTickPosition(QSlider::TicksAbove);
        sldSmooth->setTickInterval(20);
        advanced->addWidget(sldSmooth);
        panelLayout->addWidget(groupAdvanced);
        layout->addWidget(panel);

        scrollArea = new QScrollArea(dialog);
        scrollArea->setObjectName("scrollArea");
        // Created without a parent because the scroll area takes ownership in setWidget.
        characterWidget = new CharacterWidget();
        scrollArea->setWidget(characterWidget);
        layout->addWidget(scrollArea);
    }
};

FontConverter::FontConverter(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_FontConverter)
{
    // The widgets must all exist before the slots are connected, because updateArea reads most of
    // them and ends at the character grid. The initial values set in here therefore trigger
    // nothing, and the explicit updateArea at the end draws the first grid.
    ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);
    // These three slots do not follow the on_ naming pattern, so they are connected by hand.
    connect(ui->groupAdvanced, &QGroupBox::toggled, this, &FontConverter::updateArea);
    connect(ui->sldSmooth, &QSlider::valueChanged, this, &FontConverter::onSmoothChanged);
    connect(ui->btnAnalyze, &QPushButton::clicked, this, &FontConverter::onAnalyze);
    updateArea();
}

FontConverter::~FontConverter()
{
    delete ui;
}

CharacterWidget* FontConverter::characterWidget() const
{
    return ui->characterWidget;
}

// Maps the chosen style to a weight on Qt's 0 to 99 scale, in the order of the combo box entries.
// With nothing selected the index is -1, and the normal weight 50 is used.
int FontConverter::getWeight() const
{
    static const int weights[] = {50, 63, 75, 87};
    const int i = ui->styleComboBox->currentIndex();
    return i >= 0 && i < 4 ? weights[i] : 50;
}

bool FontConverter::isAdvancedEnabled() const
{
    return ui->groupAdvanced->isChecked();
}

bool FontConverter::isMonochromatic() const
{
    return ui->boxMonochrom->isChecked();
}

// Monochrome wins when both boxes are ticked, so the result is then 1 and not 4.
int FontConverter::bpp() const
{
    return isMonochromatic() ? 1 : ui->box4bpp->isChecked() ? 4 : 8;
}

// Collects the whole configuration from the controls each time, so a slot needs no knowledge of
// what changed. Handing it to the grid resizes and repaints it.
void FontConverter::updateArea()
{
    FontConfig cfg;
    cfg.font = ui->fontComboBox->currentFont();
    // The size is in pixels, not points, so the glyph pictures do not depend on the screen's
    // resolution.
    cfg.font.setPixelSize(ui->fontHeightSpin->value());
    cfg.font.setWeight(getWeight());
    cfg.font.setStyleStrategy(isMonochromatic() ? QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferBitmap)
                                                : QFont::PreferAntialias);
    cfg.advanced = isAdvancedEnabled();
    cfg.width = ui->widthSpin->value();
    // Measured only after size, weight and strategy have been set on the font, because they affect
    // its height.
    cfg.height = cfg.advanced ? ui->heightSpin->value() : QFontMetrics(cfg.font).height();
    cfg.offsetLeft = ui->offsetLeftSpin->value();
    cfg.offsetTop = ui->offsetSpin->value();
    cfg.bpp4 = ui->box4bpp->isChecked();
    cfg.monochrome = isMonochromatic();
    ui->characterWidget->setFont(cfg);
}

// Uses no widget, so it can run on the file worker. An unreadable file leaves ok false, while an
// empty one gives ok with no characters.
FontConverter::ReadChars FontConverter::readChars(const QString& path)
{
    ReadChars read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    QByteArray bytes = file.readAll();
    // Only the text before the first zero byte is used: the bytes a, b, 0, c yield just a and b.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    read.ok = true;
    read.chars = QString::fromUtf8(bytes);
    return read;
}

// Changes the size of the character grid, so it belongs on the window's thread.
bool FontConverter::takeChars(const ReadChars& read)
{
    if (read.ok)
        ui->characterWidget->appendChars(read.chars);
    return read.ok;
}

// Reads and adds in one call on the calling thread, while the button splits the two steps between
// the worker and the window.
bool FontConverter::analyzeFile(const QString& path)
{
    return takeChars(readChars(path));
}

// Puts the glyph file beside the header with the last extension replaced: /a.b/my.font.h becomes
// /a.b/my.font.bin. The dot is searched in the file name only, so one in a folder name does no
// harm, and a name without a dot just gets .bin added.
QString FontConverter::glyphFilePath(const QString& headerPath)
{
    const QFileInfo info(headerPath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf('.');
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString folder = headerPath.left(headerPath.size() - name.size());
    return folder + base + ".bin";
}

// Does both steps of saving on the calling thread. The warning pointer must not be null; the text
// is left empty on success. A warning from fontFiles means that nothing is written.
bool FontConverter::saveFont(const QString& headerPath, QString* warning)
{
    const FontFiles files = fontFiles(headerPath);
    *warning = files.warning.isEmpty() ? writeFontFiles(headerPath, files) : files.warning;
    return warning->isEmpty();
}

// Builds the contents of both files in memory and writes nothing. It reads the controls and
// renders glyphs, so it belongs on the window's thread; its result can then be passed to the
// worker.
FontConverter::FontFiles FontConverter::fontFiles(const QString& headerPath) const
{
    FontFiles files;
    std::vector<BitmapChar2>& glyphs = ui->characterWidget->glyphs();
    const int bits = bpp();
    struct Rendered {
        unsigned short code;
        int width;
        std::vector<unsigned char> bytes;
    };
    std::vector<Rendered> rendered;
    int maxWidth = 0;
    int fontHeight = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const QImage& picture = glyphs[i].getBitmap();
        Rendered r;
        r.code = glyphs[i].code();
        // A glyph without a picture keeps its entry, with width 0 and no pixels, so it still has a
        // place in the array and in the index table.
        r.width = picture.isNull() ? 0 : picture.width();
        if (r.width > 0) {
            const std::vector<unsigned char> ink = inkValues(picture, bits);
            r.bytes = GlyphFileWriter::packPixels(ink.data(), picture.width(), picture.height(), bits);
        }
        if (static_cast<int>(i) == kHeightGlyph)
            fontHeight = picture.isNull() ? 0 : picture.height();
        // Taken over all glyphs, base codes included, so it can be larger than the widest glyph in
        // the extension.
        maxWidth = std::max(maxWidth, r.width);
        rendered.push_back(std::move(r));
    }

    GlyphFileWriter::FontValues& values = files.values;
    values.bpp = bits;
    values.maxWidth = maxWidth;
    values.height = fontHeight;
    values.lang = ui->lnLangCode->text().toLocal8Bit().left(2).toStdString();
    std::vector<GlyphFileWriter::Glyph>& extension = files.extension;
    for (const Rendered& r : rendered) {
        // Base glyphs go into the header alone; the binary file carries only the others.
        if (GlyphFileWriter::isBaseCode(r.code))
            continue;
        GlyphFileWriter::Glyph g;
        g.code = r.code;
        g.width = r.width;
        g.pixels = r.bytes;
        extension.push_back(std::move(g));
    }
    // Refused before either file is written: the reader could not load such a glyph file.
    std::vector<unsigned char> binary;
    // A trial run whose bytes are thrown away; writeFontFiles later writes from the same values
    // and glyphs.
    if (!GlyphFileWriter::build(values, extension, &binary)) {
        files.warning = "Error font binary: Glyphs wider than 255 pixels or a file of 1 MiB or more";
        return files;
    }

    // With a largest width of 14, a height of 18 and the normal style, the name is font_14x18_std.
    // It is the prefix of every constant below.
    const QString name = QString("font_%1x%2_%3")
                             .arg(maxWidth)
                             .arg(fontHeight)
                             .arg(ui->styleComboBox->currentIndex() > 0 ? "bold" : "std");
    QString text = QString("/* File %1\n * This is an automatically generated header file.\n * Width of an image has "
                           "been automatically aligned to 8-bits multiplication.\n * Image properties:\n * Width : "
                           "%2 px\n * Height: %3 px\n \n")
                       .arg(headerPath)
                       .arg(maxWidth)
                       .arg(fontHeight);
    if (isAdvancedEnabled())
        text += QString(" * Offset X,Y : %1, %2 px\n").arg(ui->offsetLeftSpin->value()).arg(ui->offsetSpin->value());
    text += QString(" * Font : %1 \n * Font height : %2 px\n*/\n")
                .arg(ui->characterWidget->config().font.toString())
                .arg(ui->fontHeightSpin->value());
    text += QString("const unsigned char %1_bpp = %2;\n").arg(name).arg(bits);
    text += QString("const unsigned char %1_proportional = 1;\n").arg(name);
    text += QString("const short %1_mult = 0;\n").arg(name);
    text += QString("const short %1_width = %2;\n").arg(name).arg(maxWidth);
    text += QString("const short %1_height = %2;\n").arg(name).arg(fontHeight);
    text += QString("const short %1_count = %2;\n").arg(name).arg(rendered.size());
    text += QString("const unsigned char %1[] = {\n").arg(name);
    std::vector<unsigned> offsets;
    unsigned offset = 0;
    for (size_t i = 0; i < rendered.size(); ++i) {
        const Rendered& r = rendered[i];
        const QChar c(r.code);
        // Control codes would upset the generated comment, so a blank stands in for codes outside
        // 32 to 126.
        if (i < 128)
            text += QString("/* ASCII %1=%2 */   ").arg(i, 3).arg(r.code >= 32 && r.code <= 126 ? QString(c) : " ");
        else
            text += QString("/* Unicode %1 (%2 ) */   ").arg(r.code, 4).arg(QString(c));
        // Each glyph starts with one byte for its width, followed by its packed pixels.
        QString line = "0x" + hex(static_cast<unsigned>(r.width), 2) + ", ";
        for (unsigned char b : r.bytes)
            line += "0x" + hex(b, 2) + ", ";
        // Cuts the comma and blank after the last value of the array.
        if (i + 1 == rendered.size())
            line.chop(2);
        text += line + "\n";
        // Stored before the sum moves on, so it points at the glyph's width byte. The extra 1
        // counts that byte: if the first glyph has 36 pixel bytes and the second none, the first
        // three offsets are 0, 37 and 38.
        offsets.push_back(offset);
        offset += 1 + static_cast<unsigned>(r.bytes.size());
    }
    text += "};\n\n";
    // The table holds a code and an offset for each glyph, hence twice the glyph count.
    text += QString("const unsigned int %1_indexes[%2] = {\n").arg(name).arg(rendered.size() * 2);
    for (size_t i = 0; i < rendered.size(); ++i) {
        text += "0x" + hex(rendered[i].code, 4) + ", 0x" + hex(offsets[i], 6);
        if (i + 1 < rendered.size()) {
            text += ", ";
            // Starts a new line after every 16 pairs. It sits inside the test for a following
            // pair, so the table does not end in a comma.
            if ((i + 1) % 16 == 0)
                text += "\n";
        }
    }
    text += "};\n\n";
    files.header = text.toUtf8();
    return files;
}

// Uses no widget and can therefore run on the worker. The glyph file is attempted only once the
// header has been written; an empty result means that both succeeded.
QString FontConverter::writeFontFiles(const QString& headerPath, const FontFiles& files)
{
    if (!writeWholeFile(headerPath, files.header))
        return "Error font header: Unable to open file";
    if (GlyphFileWriter::write(glyphFilePath(headerPath).toLocal8Bit().constData(), files.values, files.extension)
        != GlyphFileWriter::Ok)
        return "Error font binary: Unable to open file";
    return QString();
}

void FontConverter::on_showBtn_clicked()
{
    updateArea();
}

// Each button's dialog runs in a program of its own and its files are read or written on the file
// worker: the window's thread waits for no folder.
void FontConverter::on_saveBtn_clicked()
{
    FileChooser::ask(this, FileChooser::Mode::Save, "Save header file", "Header files (*.h);;All files(*.*)",
                     [this](const QString& path) {
                         // Built here, before the worker starts, because it needs the widgets. The
                         // worker gets its own copies of the path and the contents, so later
                         // changes in the dialog do not affect the files being written.
                         const FontFiles files = fontFiles(path);
                         if (!files.warning.isEmpty()) {
                             QMessageBox::warning(this, "Error operation", files.warning);
                             return;
                         }
                         windowFileWork<QString>(this, [path, files] { return writeFontFiles(path, files); },
                                                 [this](const QString& warning) {
                                                     if (!warning.isEmpty())
                                                         QMessageBox::warning(this, "Error operation", warning);
                                                 });
                     });
}

void FontConverter::on_fontComboBox_currentIndexChanged(int)
{
    updateArea();
}

void FontConverter::on_styleComboBox_currentIndexChanged(int)
{
    updateArea();
}

void FontConverter::on_fontHeightSpin_valueChanged(int)
{
    updateArea();
}

void FontConverter::on_widthSpin_valueChanged(int)
{
    updateArea();
}

void FontConverter::on_heightSpin_valueChanged(int)
{
    updateArea();
}

void FontConverter::on_offsetSpin_valueChanged(int)
{
    updateArea();
}

void FontConverter::on_boxMonochrom_clicked()
{
    updateArea();
}

void FontConverter::on_box4bpp_clicked()
{
    updateArea();
}

void FontConverter::onSmoothChanged(int value)
{
    ui->lblSmoothLvl->setText(QString::number(value));
    updateArea();
}

void FontConverter::onAnalyze()
{
    FileChooser::ask(this, FileChooser::Mode::Open, "Open language file", "Language files (*.jsn);;All files(*.*)",
                     [this](const QString& path) {
                         // The characters come back to the window's thread before takeChars adds
                         // them to the grid.
                         windowFileWork<ReadChars>(this, [path] { return readChars(path); },
                                                   [this](const ReadChars& read) { takeChars(read); });
                     });
}
