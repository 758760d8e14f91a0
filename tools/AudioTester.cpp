/*
 * Lets a developer run a recorded WAV file through the keyword recogniser and read the resulting
 * distances in the debug log. The path goes from the file dialog to readWav on the file worker,
 * then back to recognise on the window's thread, which checks the header, feeds the samples in
 * blocks and asks for a word. Words found are kept in the window until it is destroyed, so each
 * new file is compared with the earlier ones.
 */
#include "tools/AudioTester.h"

#include "app/FileChooser.h"
#include "app/WindowFileWork.h"
#include "base/DebugLog.h"
#include "voicerec/VoiceRecognition.h"

#include <QBuffer>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

class Ui_AudioTester
{
public:
    QGridLayout* gridLayout;
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout;
    QPushButton* pushButton;
    QLabel* pathLabel;
    QLabel* label;
    QComboBox* freqBox;
    QTableWidget* table;
    QGroupBox* groupBox;
    QPushButton* pushButton_2;
    QPushButton* pushButton_3;

    void setupUi(QFrame* frame)
    {
        frame->setObjectName("AudioTester");
        frame->resize(713, 481);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        gridLayout = new QGridLayout(frame);
        gridLayout->setObjectName("gridLayout");
        verticalLayout = new QVBoxLayout();
        verticalLayout->setObjectName("verticalLayout");

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName("horizontalLayout");
        pushButton = new QPushButton(frame);
        pushButton->setObjectName("pushButton");
        horizontalLayout->addWidget(pushButton);
        pathLabel = new QLabel(frame);
        pathLabel->setObjectName("pathLabel");
        pathLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        horizontalLayout->addWidget(pathLabel);
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        label = new QLabel(frame);
        label->setObjectName("label");
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        horizontalLayout->addWidget(label);
        freqBox = new QComboBox(frame);
        freqBox->setObjectName("freqBox");
        horizontalLayout->addWidget(freqBox);
        verticalLayout->addLayout(horizontalLayout);

        table = new QTableWidget(frame);
        table->setObjectName("table");
        table->setColumnCount(2);
        table->setMinimumWidth(691);
        QFont font("Courier New");
        font.setBold(true);
        font.setWeight(75);
        table->setFont(font);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->horizontalHeader()->setCascadingSectionResizes(true);
        table->horizontalHeader()->setDefaultSectionSize(300);
        verticalLayout->addWidget(table);

        groupBox = new QGroupBox(frame);
        groupBox->setObjectName("groupBox");
        pushButton_2 = new QPushButton(groupBox);
        pushButton_2->setObjectName("pushButton_2");
        pushButton_2->setGeometry(10, 20, 151, 23);
        pushButton_3 = new QPushButton(groupBox);
        pushButton_3->setObjectName("pushButton_3");
        pushButton_3->setGeometry(360, 20, 171, 23);
        verticalLayout->addWidget(groupBox);
        // Item 2 is the group box, after the button row (0) and the table (1).
        verticalLayout->setStretch(2, 1);

        gridLayout->addLayout(verticalLayout, 0, 0);
        // Filling freqBox changes its current index, so this runs before the slots are connected;
        // otherwise on_freqBox_currentIndexChanged would be called during set-up.
        retranslateUi(frame);
        // Matches slots to children by object name, as in on_pushButton_2_clicked, so the children
        // must exist and be named by now. Renaming one without its slot loses the connection.
        QMetaObject::connectSlotsByName(frame);
    }

    void retranslateUi(QFrame* frame)
    {
        frame->setWindowTitle("AudioTester");
        pushButton->setText("Run sinus");
        pathLabel->setText("...");
        label->setText("Output frequency");
        freqBox->clear();
        freqBox->addItems({"8000", "11250", "16000", "22500", "24000", "32000", "44100", "48000"});
        table->setHorizontalHeaderLabels({"Sample Left", "Sample right"});
        groupBox->setTitle("Voice analyzer");
        pushButton_2->setText("Open file for recognition");
        pushButton_3->setText("Open file for voice activity");
    }
};

namespace {

// Reads a little-endian number of up to 4 bytes, highest byte first: 0x11 0x2B becomes 0x2B11,
// which is 11025. The cast keeps bytes above 127 from being sign-extended. The caller must make
// sure that at + size lies within the bytes.
uint32_t le(const QByteArray& bytes, int at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

AudioTester::AudioTester(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui_AudioTester)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog);
}

AudioTester::~AudioTester()
{
    // The list owns the series that recognise appended, so they are released one by one here.
    for (unsigned int i = 0; i < words.count(); ++i)
        words[i].destroy();
    delete ui;
}

QString AudioTester::headerProblem(const QByteArray& header)
{
    // Comes first because le() reads up to byte 35 without checking the length.
    if (header.size() < cHEADER_BYTES)
        return QString("%1 header bytes").arg(header.size());
    if (!header.startsWith("RIFF") || header.mid(8, 4) != "WAVE" || header.mid(12, 4) != "fmt ")
        return "no RIFF/WAVE header";
    const uint32_t format = le(header, 20, 2);
    const uint32_t channels = le(header, 22, 2);
    const uint32_t rate = le(header, 24, 4);
    const uint32_t bits = le(header, 34, 2);
    if (format != 1 || channels != 1 || rate != 11025 || bits != 16)
        return QString("format %1, %2 channel(s), %3 bits, %4 Hz").arg(format).arg(channels).arg(bits).arg(rate);
    // The feeding loop takes everything after byte 44 as samples, so a file with another chunk
    // before its data is refused.
    if (header.mid(36, 4) != "data")
        return "samples do not start after 44 header bytes";
    return QString();
}

// Uses no member of the window, which lets it run on the file worker. An empty file still counts
// as opened and is refused later for having 0 header bytes.
AudioTester::ReadWav AudioTester::readWav(const QString& path)
{
    ReadWav read;
    QFile file(path);
    read.opened = file.open(QIODevice::ReadOnly);
    if (read.opened)
        read.bytes = file.readAll();
    return read;
}

// Reads and recognises in one go on the calling thread, unlike the button, which leaves the
// reading to the worker.
void AudioTester::recogniseFile(const QString& path)
{
    recognise(path, readWav(path));
}

void AudioTester::recognise(const QString& path, const ReadWav& read)
{
    wavFileName = path;
    frameCount = 0;
    if (!read.opened) {
        qWarning() << "Cannot open" << path;
        return;
    }
    QBuffer file;
    file.setData(read.bytes);
    file.open(QIODevice::ReadOnly);
    // This read also moves the buffer to byte 44, so the loop below starts at the first sample.
    const QString problem = headerProblem(file.read(cHEADER_BYTES));
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Not an 11025 Hz 16-bit mono PCM WAV file:" << path << "has" << problem;
        return;
    }

    voiceRecognition.enabled = true;
    voiceRecognition.setPushToTalkActive(true, false);
    char bytes[cBLOCK_BYTES];
    short samples[cBLOCK_BYTES / 2];
    qint64 got;
    // Runs until a block comes up short, and feeds that one too: 500 sample bytes give 110, 110
    // and 30 samples, while 440 bytes give 110, 110 and a last call with 0.
    do {
        got = std::max<qint64>(file.read(bytes, cBLOCK_BYTES), 0);
        qCDebug(lcTools) << "Frame " << frameCount;
        ++frameCount;
        // An odd byte at the end is dropped: 61 bytes make 30 samples.
        const int n = static_cast<int>(got / 2);
        // Joins the bytes by hand, low byte first, so the result does not depend on the byte order
        // of the machine: 0x34 0x12 becomes 0x1234.
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        voiceRecognition.analyse_frame(samples, n);
        // The recogniser's first block after start resets push-to-talk to released.
        voiceRecognition.setPushToTalkActive(true, false);
    } while (got == cBLOCK_BYTES);

    // Asked once, after the whole file has been fed, so a file adds at most one word to the list.
    if (voiceRecognition.isWordReady()) {
        TimeSeries word = voiceRecognition.getNewWord();
        // The list takes over the word only when append returns 0; otherwise it is still owned
        // here and must be destroyed.
        if (words.append(word) != 0) {
            word.destroy();
            qWarning() << "No room for another word";
            return;
        }
        // The new word is already in the list, so the last distance logged is the one to itself.
        // With two earlier words, indices 0 to 2 are logged.
        for (unsigned int i = 0; i < words.count(); ++i)
            qCDebug(lcTools) << "Index " << i << ",Distance "
                     << voiceRecognition.getWarpDistBetween(word, words[i], VoiceRecognition::EuklideanDistance);
    }
    file.close();
}

// The dialog runs in a program of its own and the file is read on the file worker: the window's
// thread waits for no folder.
void AudioTester::on_pushButton_2_clicked()
{
    FileChooser::ask(this, FileChooser::Mode::Open, "Open wav file", "WAV files (*.wav);;All files(*.*)",
                     [this](const QString& path) {
                         // The worker's lambda captures only a copy of the path; the widget is
                         // used in the second lambda alone.
                         windowFileWork<ReadWav>(this, [path] { return readWav(path); },
                                                 [this, path](const ReadWav& read) { recognise(path, read); });
                     });
}

void AudioTester::on_pushButton_clicked() {}

void AudioTester::on_freqBox_currentIndexChanged(int) {}
