/*
 * Builds the main window's widget tree in code: sliders, labels, keys, display view, console,
 * menus and status bar, each with an object name. Small helpers make one kind of part each with
 * its common settings; `setupUi` arranges the parts in nested layouts, then has `retranslateUi`
 * fill in the texts and finally connects the window's slots by name. The object names are
 * therefore part of the behaviour: a slot such as `on_chan1Slider_valueChanged` finds its sender
 * only through the name "chan1Slider". Qt parents and layouts own what is created here, so nothing
 * is deleted by hand.
 */
#include "app/MainWindowUi.h"

#include "app/DisplayView.h"
#include "graphics/Display.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The range has to be set before the value, because a slider clamps its value to the range it has
// at that moment. With chan8Slider (200 to 800, value 500) the other order would clamp 500 to the
// default maximum of 99, and the new range would then lift that to 200.
QSlider* makeSlider(QWidget* parent, const char* name, Qt::Orientation orientation, int minimum, int maximum,
                    int pageStep, int value = 0)
{
    auto* slider = new QSlider(orientation, parent);
    slider->setObjectName(name);
    // Without focus a slider cannot take the arrow keys for itself; they stay with the window,
    // which has its own key handlers. The other helpers for clickable controls do the same.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(pageStep);
    slider->setValue(value);
    return slider;
}

// The label is made without text; `retranslateUi` supplies it. `bold` marks the labels that carry
// a control's number.
QLabel* makeLabel(QWidget* parent, const char* name, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    if (bold) {
        // `font()` gives read-only access, so a copy is changed and set back; the family and size
        // stay those the label already had.
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// Only creates and names the button. Its press, release and click reach the window through the
// name, so `name` must match the middle part of the `on_..._pressed` slots.
QPushButton* makeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The fixed 23 x 23 size equals the cell minimum in `makeTrimPad`; change the two together.
QPushButton* makeTrimButton(QWidget* parent, const char* name)
{
    QPushButton* button = makeButton(parent, name);
    button->setFixedSize(23, 23);
    return button;
}

QToolButton* makeToolButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Makes a 3 x 3 grid for four arrow buttons placed as a cross: up in cell (0, 1), left in (1, 0),
// right in (1, 2), down in (2, 1). The corners and the centre stay empty. The grid has no parent
// yet, so the caller must add it to a layout, which then owns it.
QGridLayout* makeTrimPad(const char* name)
{
    auto* grid = new QGridLayout();
    grid->setObjectName(name);
    for (int i = 0; i < 3; ++i) {
        grid->setColumnMinimumWidth(i, 23);
        grid->setRowMinimumHeight(i, 23);
    }
    return grid;
}

// Takes up spare width. One on each side of an item centres it, a single one pushes its neighbours
// to the other side. The layout it is added to owns it, so every place needs a new one.
QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The upright counterpart of `horizontalSpacer`: it takes up spare height and keeps only a small
// minimum.
QSpacerItem* verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// The window is the parent, which lets the connection by name find the action among the window's
// children. The action shows up nowhere until it is added to a menu.
QAction* makeAction(QMainWindow* window, const char* name)
{
    auto* action = new QAction(window);
    action->setObjectName(name);
    return action;
}

} // namespace

// Call it once per window, before anything uses the fields, since each one is set here. `window`
// must be the object that has the `on_...` slots, as the connection by name looks them up in its
// actual class. The order of the steps matters: parts first, then the texts, which go through the
// pointers to these parts, and the connections last, when all names exist. Initial slider values
// are set before any connection, so they call no slot.
void Ui_MainWindow::setupUi(QMainWindow* window)
{
    window->setObjectName("MainWindow");
    // The icon is the start's to find (FolderStart): the window's thread reads no file.
    window->setFocusPolicy(Qt::StrongFocus);

    actionSave_screenshot = makeAction(window, "actionSave_screenshot");
    actionClose = makeAction(window, "actionClose");
    actionOpen_data_folder = makeAction(window, "actionOpen_data_folder");
    actionBMP_converter = makeAction(window, "actionBMP_converter");
    actionFont_converter = makeAction(window, "actionFont_converter");
    actionLocalization = makeAction(window, "actionLocalization");
    actionTests = makeAction(window, "actionTests");
    actionAudio_tester = makeAction(window, "actionAudio_tester");
    actionVoice_Tester = makeAction(window, "actionVoice_Tester");
    actionExpression_evaluator = makeAction(window, "actionExpression_evaluator");
    actionAbout = makeAction(window, "actionAbout");

    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");
    // Constructed with `centralWidget`, this becomes that widget's own layout. The rows added to
    // it below appear from top to bottom in the order they are added.
    verticalLayout_2 = new QVBoxLayout(centralWidget);
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(11, 11, 11, 11);

    // This top row gets no items here; it only reserves its place above the sliders, with a gap of
    // 16 below it.
    horizontalLayoutA = new QHBoxLayout();
    horizontalLayoutA->setObjectName("horizontalLayoutA");
    horizontalLayoutA->setSpacing(35);
    horizontalLayoutA->setContentsMargins(0, 0, 0, 16);
    verticalLayout_2->addLayout(horizontalLayoutA);

    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName("horizontalLayout_4");
    horizontalLayout_4->setSpacing(6);
    // A page step of 240 does not divide 3400 evenly: fourteen steps from 0 reach 3360 and the
    // fifteenth is clamped to 3400. For slSlider below, ten steps of 360 reach 3600 exactly.
    skSlider = makeSlider(centralWidget, "skSlider", Qt::Horizontal, -3400, 3400, 240);
    skSlider->setTickPosition(QSlider::TicksAbove);
    horizontalLayout_4->addWidget(skSlider);
    label_7 = makeLabel(centralWidget, "label_7");
    horizontalLayout_4->addWidget(label_7);
    horizontalLayout_4->addItem(horizontalSpacer());
    label_8 = makeLabel(centralWidget, "label_8");
    horizontalLayout_4->addWidget(label_8);
    slSlider = makeSlider(centralWidget, "slSlider", Qt::Horizontal, -3600, 3600, 360);
    slSlider->setTickPosition(QSlider::TicksAbove);
    horizontalLayout_4->addWidget(slSlider);
    verticalLayout_2->addLayout(horizontalLayout_4);

    horizontalLayout_5 = new QHBoxLayout();
    horizontalLayout_5->setObjectName("horizontalLayout_5");
    horizontalLayout_5->setSpacing(14);

    // Left column: controls 3, 4, 7 and 8 above the left trim pad.
    verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setObjectName("verticalLayout_3");
    // Grid arguments are row, column, row span, column span. Sliders 7 and 8 fill rows 0 to 3 with
    // their numbers in row 4; slider 4 fills rows 2 to 5 with its number above it in row 1. The
    // horizontal slider 3 lies below them across all six columns, 0 to 5, so a further column
    // would need wider spans in rows 6 and 7.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName("gridLayout");
    chan7Slider = makeSlider(centralWidget, "chan7Slider", Qt::Vertical, -4000, 4000, 500);
    gridLayout->addWidget(chan7Slider, 0, 0, 4, 1);
    // The one slider that passes a start value: its range excludes the default 0, which would be
    // clamped to 200. It starts at 500, the middle of 200 to 800.
    chan8Slider = makeSlider(centralWidget, "chan8Slider", Qt::Vertical, 200, 800, 500, 500);
    gridLayout->addWidget(chan8Slider, 0, 1, 4, 1);
    label_4 = makeLabel(centralWidget, "label_4", true);
    gridLayout->addWidget(label_4, 1, 3);
    chan4Slider = makeSlider(centralWidget, "chan4Slider", Qt::Vertical, -4000, 4000, 500);
    gridLayout->addWidget(chan4Slider, 2, 3, 4, 1);
    Chan4Reset = makeToolButton(centralWidget, "Chan4Reset");
    gridLayout->addWidget(Chan4Reset, 2, 4);
    Chan4LBL = makeLabel(centralWidget, "Chan4LBL");
    gridLayout->addWidget(Chan4LBL, 4, 4, 2, 1);
    label_6 = makeLabel(centralWidget, "label_6", true);
    gridLayout->addWidget(label_6, 4, 0);
    label_11 = makeLabel(centralWidget, "label_11", true);
    gridLayout->addWidget(label_11, 4, 1);
    label_3 = makeLabel(centralWidget, "label_3", true);
    gridLayout->addWidget(label_3, 6, 0, 1, 6);
    chan3Slider = makeSlider(centralWidget, "chan3Slider", Qt::Horizontal, -4000, 4000, 500);
    gridLayout->addWidget(chan3Slider, 7, 0, 1, 6);
    Chan3LBL = makeLabel(centralWidget, "Chan3LBL");
    gridLayout->addWidget(Chan3LBL, 8, 0, 1, 4);
    Chan3Reset = makeToolButton(centralWidget, "Chan3Reset");
    gridLayout->addWidget(Chan3Reset, 8, 4, 1, 2, Qt::AlignRight);
    verticalLayout_3->addLayout(gridLayout);
    horizontalLayout_7 = new QHBoxLayout();
    horizontalLayout_7->setObjectName("horizontalLayout_7");
    horizontalLayout_7->addItem(horizontalSpacer());
    gridLayout_3 = makeTrimPad("gridLayout_3");
    pushButton_15 = makeTrimButton(centralWidget, "pushButton_15");
    gridLayout_3->addWidget(pushButton_15, 0, 1);
    pushButton_16 = makeTrimButton(centralWidget, "pushButton_16");
    gridLayout_3->addWidget(pushButton_16, 1, 0);
    pushButton_17 = makeTrimButton(centralWidget, "pushButton_17");
    // With auto-repeat on, a held button would emit released and pressed again and again, and the
    // window's slots for it would see many short presses instead of one long one.
    pushButton_17->setAutoRepeat(false);
    gridLayout_3->addWidget(pushButton_17, 1, 2);
    pushButton_18 = makeTrimButton(centralWidget, "pushButton_18");
    gridLayout_3->addWidget(pushButton_18, 2, 1);
    horizontalLayout_7->addLayout(gridLayout_3);
    horizontalLayout_7->addItem(horizontalSpacer());
    verticalLayout_3->addLayout(horizontalLayout_7);
    // The side columns get stretch 1 and the middle one 0, so extra window width is shared by the
    // two sides and the display column does not grow with it.
    horizontalLayout_5->addLayout(verticalLayout_3, 1);

    // Middle column: the display, the five soft keys and the power key.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName("verticalLayout");
    displayWrap = new QWidget(centralWidget);
    displayWrap->setObjectName("displayWrap");
    displayWrap->setStyleSheet("border:1px solid #fff");
    horizontalLayout_6 = new QHBoxLayout(displayWrap);
    horizontalLayout_6->setObjectName("horizontalLayout_6");
    horizontalLayout_6->setSpacing(0);
    // The one-pixel margins leave room for the one-pixel border around the view.
    horizontalLayout_6->setContentsMargins(1, 1, 1, 1);
    displayView = new DisplayView(displayWrap);
    displayView->setObjectName("display");
    // The same 320 x 240 as the window's screenshots, and fixed so that the layout never scales
    // the view.
    displayView->setFixedSize(320, 240);
    // Taken from the view, so the view must exist first. Note that the object name "display"
    // belongs to the view, not to what this pointer refers to.
    display = displayView->display();
    horizontalLayout_6->addWidget(displayView);
    verticalLayout->addWidget(displayWrap);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(6);
    pushButton = makeButton(centralWidget, "pushButton");
    pushButton_2 = makeButton(centralWidget, "pushButton_2");
    pushButton_3 = makeButton(centralWidget, "pushButton_3");
    pushButton_4 = makeButton(centralWidget, "pushButton_4");
    pushButton_5 = makeButton(centralWidget, "pushButton_5");
    for (QPushButton* key : {pushButton, pushButton_2, pushButton_3, pushButton_4, pushButton_5}) {
        // Five keys of at most 58 with four gaps of 6 need 5 * 58 + 4 * 6 = 314, which fits under
        // the display's 320.
        key->setMaximumWidth(58);
        horizontalLayout_2->addWidget(key);
    }
    pushButton->setCheckable(false);
    verticalLayout->addLayout(horizontalLayout_2);
    verticalLayout->addItem(verticalSpacer());
    horizontalLayout_8 = new QHBoxLayout();
    horizontalLayout_8->setObjectName("horizontalLayout_8");
    horizontalLayout_8->addItem(horizontalSpacer());
    pushButton_6 = makeButton(centralWidget, "pushButton_6");
    horizontalLayout_8->addWidget(pushButton_6);
    horizontalLayout_8->addItem(horizontalSpacer());
    verticalLayout->addLayout(horizontalLayout_8);
    verticalLayout->addItem(verticalSpacer());
    horizontalLayout_5->addLayout(verticalLayout, 0);

    // Right column: controls 1, 2, 5 and 6 above the right trim pad.
    verticalLayout_6 = new QVBoxLayout();
    verticalLayout_6->setObjectName("verticalLayout_6");
    // Mirrors the cell arrangement of the left grid, with sliders 5 and 6 in place of 7 and 8, 2
    // in place of 4, and 1 in place of 3.
    gridLayout_9 = new QGridLayout();
    gridLayout_9->setObjectName("gridLayout_9");
    // The range is not symmetric: the start value 0 lies slightly below its middle, 7.5.
    chan5Slider = makeSlider(centralWidget, "chan5Slider", Qt::Vertical, -2000, 2015, 500);
    gridLayout_9->addWidget(chan5Slider, 0, 0, 4, 1);
    chan6Slider = makeSlider(centralWidget, "chan6Slider", Qt::Vertical, -1000, 1000, 100);
    chan6Slider->setTickPosition(QSlider::NoTicks);
    gridLayout_9->addWidget(chan6Slider, 0, 1, 4, 1);
    label = makeLabel(centralWidget, "label", true);
    gridLayout_9->addWidget(label, 1, 3);
    chan2Slider = makeSlider(centralWidget, "chan2Slider", Qt::Vertical, -4096, 4096, 500);
    gridLayout_9->addWidget(chan2Slider, 2, 3, 4, 1);
    Chan2Reset = makeToolButton(centralWidget, "Chan2Reset");
    gridLayout_9->addWidget(Chan2Reset, 2, 4);
    Chan2LBL = makeLabel(centralWidget, "Chan2LBL");
    gridLayout_9->addWidget(Chan2LBL, 4, 4, 2, 1);
    label_5 = makeLabel(centralWidget, "label_5", true);
    gridLayout_9->addWidget(label_5, 4, 0);
    label_10 = makeLabel(centralWidget, "label_10", true);
    gridLayout_9->addWidget(label_10, 4, 1);
    label_2 = makeLabel(centralWidget, "label_2", true);
    gridLayout_9->addWidget(label_2, 6, 0, 1, 6);
    // From 0, eight page steps of 500 reach 4000 and the ninth is clamped to 4096; sliders 3 and 4
    // end at 4000 itself.
    chan1Slider = makeSlider(centralWidget, "chan1Slider", Qt::Horizontal, -4096, 4096, 500);
    gridLayout_9->addWidget(chan1Slider, 7, 0, 1, 6);
    Chan1LBL = makeLabel(centralWidget, "Chan1LBL");
    gridLayout_9->addWidget(Chan1LBL, 8, 0, 1, 4);
    // The reset button of control 1. Unlike `Chan2Reset` and its siblings its name does not say
    // so, and its slot is `on_toolButton_clicked`.
    toolButton = makeToolButton(centralWidget, "toolButton");
    gridLayout_9->addWidget(toolButton, 8, 4, 1, 2, Qt::AlignRight);
    verticalLayout_6->addLayout(gridLayout_9);
    horizontalLayout_9 = new QHBoxLayout();
    horizontalLayout_9->setObjectName("horizontalLayout_9");
    horizontalLayout_9->addItem(horizontalSpacer());
    gridLayout_2 = makeTrimPad("gridLayout_2");
    pushButton_11 = makeTrimButton(centralWidget, "pushButton_11");
    gridLayout_2->addWidget(pushButton_11, 0, 1);
    pushButton_12 = makeTrimButton(centralWidget, "pushButton_12");
    gridLayout_2->addWidget(pushButton_12, 1, 0);
    pushButton_13 = makeTrimButton(centralWidget, "pushButton_13");
    gridLayout_2->addWidget(pushButton_13, 1, 2);
    pushButton_14 = makeTrimButton(centralWidget, "pushButton_14");
    gridLayout_2->addWidget(pushButton_14, 2, 1);
    horizontalLayout_9->addLayout(gridLayout_2);
    horizontalLayout_9->addItem(horizontalSpacer());
    verticalLayout_6->addLayout(horizontalLayout_9);
    horizontalLayout_5->addLayout(verticalLayout_6, 1);
    verticalLayout_2->addLayout(horizontalLayout_5);

    // The rotary control and the navigation keys.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 8, 0, 0);
    horizontalLayout->addItem(horizontalSpacer());
    pushButton_19 = makeButton(centralWidget, "pushButton_19");
    pushButton_7 = makeButton(centralWidget, "pushButton_7");
    pushButton_9 = makeButton(centralWidget, "pushButton_9");
    pushButton_8 = makeButton(centralWidget, "pushButton_8");
    pushButton_10 = makeButton(centralWidget, "pushButton_10");
    // The list gives the order on screen, not the order of the numbers: Menu, left, Enter, right,
    // Esc. The single spacer before them pushes the row to the right edge.
    for (QPushButton* key : {pushButton_19, pushButton_7, pushButton_9, pushButton_8, pushButton_10})
        horizontalLayout->addWidget(key);
    verticalLayout_2->addLayout(horizontalLayout);

    // The Lua console.
    gridLayout_4 = new QGridLayout();
    gridLayout_4->setObjectName("gridLayout_4");
    gridLayout_4->setVerticalSpacing(0);
    label_9 = makeLabel(centralWidget, "label_9");
    gridLayout_4->addWidget(label_9, 0, 0);
    pushButton_20 = makeButton(centralWidget, "pushButton_20");
    gridLayout_4->addWidget(pushButton_20, 0, 1);
    btnReload = makeButton(centralWidget, "btnReload");
    gridLayout_4->addWidget(btnReload, 0, 2);
    // Column 3 takes the spare width, which keeps the label and the two buttons together at the
    // left. The text pane below spans columns 0 to 3 and so is as wide as the whole row.
    gridLayout_4->addItem(horizontalSpacer(), 0, 3);
    dbgText = new QTextBrowser(centralWidget);
    dbgText->setObjectName("dbgText");
    // A click gives the pane the focus, so that text can be selected with the keyboard; while it
    // has the focus, key presses go to it before the window.
    dbgText->setFocusPolicy(Qt::ClickFocus);
    dbgText->setAcceptRichText(false);
    dbgText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    gridLayout_4->addWidget(dbgText, 1, 0, 1, 4);
    verticalLayout_2->addLayout(gridLayout_4);

    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName("menuFile");
    menuTools = new QMenu(menuBar);
    menuTools->setObjectName("menuTools");
    menuAbout = new QMenu(menuBar);
    menuAbout->setObjectName("menuAbout");
    window->setMenuBar(menuBar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName("statusBar");
    statusBar->setSizeGripEnabled(false);
    window->setStatusBar(statusBar);

    // Menus and entries appear in the order they are added. An action's shortcut also depends on
    // this: it works only once the action belongs to a widget or menu, not by having the window as
    // its parent.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuAbout->menuAction());
    menuFile->addAction(actionSave_screenshot);
    menuFile->addAction(actionClose);
    menuFile->addAction(actionOpen_data_folder);
    menuTools->addAction(actionBMP_converter);
    menuTools->addAction(actionFont_converter);
    menuTools->addAction(actionLocalization);
    menuTools->addAction(actionTests);
    menuTools->addAction(actionAudio_tester);
    menuTools->addAction(actionVoice_Tester);
    menuTools->addAction(actionExpression_evaluator);
    menuAbout->addAction(actionAbout);

    retranslateUi(window);
    // Walks the window's children and connects each slot named `on_<object name>_<signal>` to the
    // matching signal. Renaming an object without its slot still compiles; the control then just
    // does nothing, with a warning at run time.
    QMetaObject::connectSlotsByName(window);
}

// Sets every visible text, and can run again after a change of language because it creates
// nothing. It also puts the four value labels back to "0", which matches the sliders only while
// they stand at their start value.
void Ui_MainWindow::retranslateUi(QMainWindow* window)
{
    // Looks the text up in the context "MainWindow" and returns it unchanged if there is no
    // translation. The shortcuts pass through it too, so a translation can change the keys.
    auto tr = [](const char* text) { return QApplication::translate("MainWindow", text); };
    window->setWindowTitle(tr("Vela RV/RW-24 Emulator"));
    actionSave_screenshot->setText(tr("Save screenshot..."));
    actionSave_screenshot->setShortcut(QKeySequence(tr("Ctrl+S")));
    actionClose->setText(tr("Close immediately"));
    actionClose->setShortcut(QKeySequence(tr("Ctrl+X")));
    actionOpen_data_folder->setText(tr("Open data folder"));
    actionBMP_converter->setText(tr("BMP converter"));
    actionFont_converter->setText(tr("Font converter"));
    actionLocalization->setText(tr("Localization"));
    actionTests->setText(tr("Tests (debug console)"));
    actionAudio_tester->setText(tr("Audio tester"));
    actionVoice_Tester->setText(tr("Voice Tester"));
    actionExpression_evaluator->setText(tr("Expression evaluator"));
    actionAbout->setText(tr("About"));
    // The number in a label's name is not the number of its control: label_6 shows 7, label_11
    // shows 8 and label_10 shows 6.
    label_7->setText(tr("sk"));
    label_8->setText(tr("sl"));
    label_4->setText(tr("4"));
    Chan4Reset->setText(tr("Reset"));
    Chan4LBL->setText(tr("0"));
    label_6->setText(tr("7"));
    label_11->setText(tr("8"));
    label_3->setText(tr("3"));
    Chan3LBL->setText(tr("0"));
    Chan3Reset->setText(tr("Reset"));
    // Each arrow must agree with the cell its button was given in the trim pad, here up for row 0,
    // column 1.
    pushButton_15->setText(tr("\u2191"));
    pushButton_16->setText(tr("\u2190"));
    pushButton_17->setText(tr("\u2192"));
    pushButton_18->setText(tr("\u2193"));
    pushButton->setText(tr("1"));
    pushButton_2->setText(tr("2"));
    pushButton_3->setText(tr("3"));
    pushButton_4->setText(tr("4"));
    pushButton_5->setText(tr("5"));
    pushButton_6->setText(tr("Power"));
    label->setText(tr("2"));
    Chan2Reset->setText(tr("Reset"));
    Chan2LBL->setText(tr("0"));
    label_5->setText(tr("5"));
    label_10->setText(tr("6"));
    label_2->setText(tr("1"));
    Chan1LBL->setText(tr("0"));
    toolButton->setText(tr("Reset"));
    pushButton_11->setText(tr("\u2191"));
    pushButton_12->setText(tr("\u2190"));
    pushButton_13->setText(tr("\u2192"));
    pushButton_14->setText(tr("\u2193"));
    pushButton_19->setText(tr("Menu"));
    pushButton_7->setText(tr("<< left"));
    pushButton_9->setText(tr("Enter"));
    pushButton_8->setText(tr("Right>>"));
    pushButton_10->setText(tr("Esc"));
    label_9->setText(tr("Lua console"));
    pushButton_20->setText(tr("Clear"));
    // Has to follow `setText`, which clears a button's shortcut when the text holds no mnemonic.
    // The same goes for `btnReload`.
    pushButton_20->setShortcut(QKeySequence(tr("Ctrl+Alt+R")));
    // The key is written out in this text, so it must be changed along with the shortcut set
    // below.
    btnReload->setToolTip(tr("Reload Lua Apps (Ctrl+R)"));
    btnReload->setText(tr("Reload Lua"));
    btnReload->setShortcut(QKeySequence(tr("Ctrl+R")));
    menuFile->setTitle(tr("File"));
    menuTools->setTitle(tr("Tools"));
    menuAbout->setTitle(tr("Help"));
}
