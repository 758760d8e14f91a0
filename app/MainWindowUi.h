/*
 * Gives the window's code typed pointers to its widgets, layouts, menus and actions, so that it
 * can reach them without searching the object tree. The members have no initial values: setupUi
 * fills them, and nothing may be read, nor retranslateUi called, before it has run. The class
 * declares no destructor, so destroying it frees none of the widgets.
 */
#pragma once

// Forward declarations are enough for pointer members; a source file that calls into one of these
// classes has to include that class's own header.
class Display;
class DisplayView;
class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The main window's form: its widgets under the object names that the window's slots are
// connected by, laid out around the 320 x 240 display.
class Ui_MainWindow
{
public:
    // Qt's connection by name looks for slots spelled on_, object name, _, signal, for instance
    // on_actionClose_triggered. A rename on one side only still compiles, but the action loses its
    // slot at run time.
    QAction* actionSave_screenshot;
    QAction* actionClose;
    QAction* actionOpen_data_folder;
    QAction* actionBMP_converter;
    QAction* actionFont_converter;
    QAction* actionLocalization;
    QAction* actionTests;
    QAction* actionAudio_tester;
    QAction* actionVoice_Tester;
    QAction* actionExpression_evaluator;
    QAction* actionAbout;

    QWidget* centralWidget;
    QVBoxLayout* verticalLayout_2;
    QHBoxLayout* horizontalLayoutA;
    QHBoxLayout* horizontalLayout_4;
    QSlider* skSlider;
    QLabel* label_7;
    QLabel* label_8;
    QSlider* slSlider;
    QHBoxLayout* horizontalLayout_5;

    QVBoxLayout* verticalLayout_3;
    QGridLayout* gridLayout;
    QSlider* chan7Slider;
    QSlider* chan8Slider;
    QLabel* label_4;
    QSlider* chan4Slider;
    QToolButton* Chan4Reset;
    QLabel* Chan4LBL;
    QLabel* label_6;
    QLabel* label_11;
    QLabel* label_3;
    QSlider* chan3Slider;
    QLabel* Chan3LBL;
    QToolButton* Chan3Reset;
    QHBoxLayout* horizontalLayout_7;
    QGridLayout* gridLayout_3;
    QPushButton* pushButton_15;
    QPushButton* pushButton_16;
    QPushButton* pushButton_17;
    QPushButton* pushButton_18;

    QVBoxLayout* verticalLayout;
    QWidget* displayWrap;
    QHBoxLayout* horizontalLayout_6;
    // The screen's view, and the screen the firmware draws on (the view's).
    DisplayView* displayView;
    // Belongs to the view, so it lives no longer than displayView does; the firmware thread must
    // have ended before the view is deleted.
    Display* display;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* pushButton;
    QPushButton* pushButton_2;
    QPushButton* pushButton_3;
    QPushButton* pushButton_4;
    QPushButton* pushButton_5;
    QHBoxLayout* horizontalLayout_8;
    QPushButton* pushButton_6;

    QVBoxLayout* verticalLayout_6;
    QGridLayout* gridLayout_9;
    QSlider* chan5Slider;
    QSlider* chan6Slider;
    QLabel* label;
    QSlider* chan2Slider;
    QToolButton* Chan2Reset;
    QLabel* Chan2LBL;
    QLabel* label_5;
    QLabel* label_10;
    QLabel* label_2;
    QSlider* chan1Slider;
    QLabel* Chan1LBL;
    // Differs from the naming of its neighbours: channels 2 to 4 have Chan2Reset to Chan4Reset,
    // while toolButton follows Chan1LBL and there is no Chan1Reset.
    QToolButton* toolButton;
    QHBoxLayout* horizontalLayout_9;
    QGridLayout* gridLayout_2;
    QPushButton* pushButton_11;
    QPushButton* pushButton_12;
    QPushButton* pushButton_13;
    QPushButton* pushButton_14;

    QHBoxLayout* horizontalLayout;
    QPushButton* pushButton_19;
    QPushButton* pushButton_7;
    QPushButton* pushButton_9;
    QPushButton* pushButton_8;
    QPushButton* pushButton_10;

    QGridLayout* gridLayout_4;
    QLabel* label_9;
    QPushButton* pushButton_20;
    QPushButton* btnReload;
    QTextBrowser* dbgText;

    QMenuBar* menuBar;
    QMenu* menuFile;
    QMenu* menuTools;
    QMenu* menuAbout;
    QStatusBar* statusBar;

    // Creates every widget and action on the window and connects its slots by object name.
    void setupUi(QMainWindow* window);
    // Sets the texts, shortcuts and titles again.
    void retranslateUi(QMainWindow* window);
};
