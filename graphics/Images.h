#pragma once

#include "graphics/Image.h"

// Built-in pictures, drawn once at start-up by our own code.
namespace Images {

extern const Image Help;         // ":help", 24 x 20, 8 bits
extern const Image ListIcon;     // ":list", 15 x 15, 8 bits
extern const Image EditIcon;     // ":edit", 16 x 16, 1 bit
extern const Image ConfirmSmall; // ":ok", 16 x 14, 1 bit
extern const Image RejectSmall;  // ":cross", 16 x 14, 1 bit

// Transmitter logos, 115 x 33, 32 bits.
extern const Image LogoRV24;
extern const Image LogoRW;
extern const Image LogoRV16;
// The banner of the start-up and main screens, 320 x 85, 32 bits.
extern const Image LogoTop;
// The full start-up picture, 320 x 181, 24 bits.
extern const Image LogoStart;

// Soft keys and small marks shared with the picture table.
extern const Image& ButtonLeft;  // 22 x 22, 1 bit
extern const Image& ButtonRight; // 22 x 22, 1 bit
extern const Image& Backspace;   // 36 x 18, 8 bits
extern const Image& WaitSmall;   // 16 x 14, 8 bits
extern const Image& Refresh;     // 16 x 16, 8 bits
extern const Image& Download;    // 28 x 23, 8 bits
extern const Image& Rec;         // 14 x 14, 1 bit
extern const Image& StopSmall;   // 14 x 14, 1 bit
extern const Image& Graph;       // 16 x 16, 8 bits
extern const Image& PlayButton;  // 11 x 18, 1 bit
extern const Image& StopButton;  // 16 x 16, 1 bit
extern const Image& Folder;      // 17 x 16, 8 bits
extern const Image& File;        // 16 x 16, 8 bits
extern const Image& Delete;      // 30 x 23, 1 bit
extern const Image& Add;         // 30 x 23, 1 bit
extern const Image& Timer;       // 24 x 20, 8 bits
extern const Image& ConfirmBig;  // 20 x 20, 1 bit
extern const Image& RejectBig;   // 20 x 20, 1 bit
extern const Image& SwitchPoint; // 22 x 22, 1 bit
extern const Image& Browser;     // 31 x 23, 8 bits
// The trims of the two sticks, 24 x 16, 1 bit.
extern const Image Trim1;
extern const Image Trim2;
extern const Image Trim3;
extern const Image Trim4;

// Scope of a value that may differ per flight mode.
extern const Image& Global; // 31 x 16, 1 bit
extern const Image& Single; // 30 x 16, 1 bit
// One or both directions of a value; the step keys of a number.
extern const Image& SingleDir; // 30 x 16, 1 bit
extern const Image& DoubleDir; // 30 x 16, 1 bit
extern const Image& Inc;       // 16 x 16, 1 bit
extern const Image& Dec;       // 16 x 16, 1 bit
extern const Image FM_A;    // 30 x 16, 1 bit
extern const Image FM_B;    // 30 x 16, 1 bit

// Header and main page.
extern const Image Options;             // 22 x 22, 1 bit
extern const Image OfflineSmall;        // 30 x 22, 1 bit
extern const Image ArrowCheck;          // 4 x 6, 1 bit
extern const Image Arrow;               // 8 x 8, 1 bit
extern const Image ReproOff;            // 16 x 16, 1 bit
extern const Image ThrotleLockSmall;    // 14 x 25, 1 bit
extern const Image Battery;             // 68 x 22, 8 bits
extern const Image Flash;               // 8 x 12, 1 bit
extern const Image GraphSmall;          // 16 x 10, 1 bit
extern const Image Servos;              // 16 x 10, 1 bit
extern const Image ModelAircraftSmall;  // 48 x 28, 1 bit
extern const Image ModelHeliSmall;      // 48 x 28, 1 bit
extern const Image ModelGeneralSmall;   // 48 x 28, 1 bit
extern const Image ModelGeneralSmallRW; // 48 x 28, 1 bit
extern const Image ModelCopterSmall;    // 48 x 28, 1 bit
extern const Image SpiritData;          // 96 x 32, 1 bit

// Menu rows, 24 x 24, 1 bit.
extern const Image Select;
extern const Image NewModel;
extern const Image Basic;
extern const Image Swashmix;
extern const Image Function;
extern const Image ServoSetup;
extern const Image Fmode;
extern const Image Digitrim;
extern const Image Expo;
extern const Image CurveIcon;
extern const Image Gyro;
extern const Image Diff;
extern const Image VTailIcon;
extern const Image Ailevator;
extern const Image Delta;
extern const Image Butterfly;
extern const Image Mix;
extern const Image Sensors;
extern const Image StickSetup;
extern const Image LogSw;
extern const Image NoteIcon;
extern const Image Alarm;
extern const Image MainScreen;
extern const Image Config;
extern const Image Wireless;
extern const Image Player;
extern const Image Velabox;
extern const Image Usb;
extern const Image Info;
extern const Image VarioIcon;
extern const Image Volume;
extern const Image ThroLimit;
extern const Image Voice;
extern const Image Snaproll;
extern const Image Sequencer;
extern const Image Games;
extern const Image DataAnalyzer;
extern const Image DevExplorer;
extern const Image QV;
extern const Image HeliTuning;
extern const Image FineTuning;
extern const Image Advanced;
extern const Image App;
extern const Image System;
extern const Image Images;
extern const Image MainScreen2;
// Menu soft keys, 22 x 22, 1 bit.
extern const Image ThrotleLockBig;
extern const Image ThrotleUnLockBig;
extern const Image ServoDisplay;
extern const Image Key;
extern const Image ButtonUp;
extern const Image ButtonDown;
extern const Image Curve;
// Transmitter fronts of the control-position warnings (first and second line), 320 x 150, 1 bit.
extern const Image Device;
extern const Image DeviceRW;
// The two stick gates of the stick-mode chooser, 320 x 125, 1 bit.
extern const Image Stick;
// The link from a control's type to its option list, 14 x 18, 1 bit.
extern const Image TreeL;
// Start-up question: soft keys, 22 x 22, 1 bit, and a snowflake, 7 x 7, 1 bit.
extern const Image DontSave;
extern const Image ModelSelect;
extern const Image SFlake;
// Flight-mode and heli tuning screens.
extern const Image Note;    // 16 x 16, 1 bit
extern const Image ReproOn; // 16 x 16, 1 bit
extern const Image Online;  // 22 x 22, 1 bit
extern const Image Offline; // 22 x 22, 1 bit
// The scale above the vario's tone bar, 202 x 6, 1 bit.
extern const Image Vario;
// The audio player's volume keys, 22 x 22, 1 bit.
extern const Image DecVol;
extern const Image IncVol;
// The four snap-roll directions, 16 x 16, 1 bit.
extern const Image TopRight;
extern const Image DownRight;
extern const Image TopLeft;
extern const Image DownLeft;

// The receiver's power state on the RC switch screen, 22 x 22, 1 bit.
extern const Image SwOn2;
extern const Image SwOff2;

} // namespace Images

struct FormImage
{
    const Image* image;
    const char* name;
};

// The 47 pictures found by name, in table order, ended by an empty entry.
extern const FormImage FormImages[];

// The picture whose name equals name exactly (case matters); null for an unknown name.
const Image* getInternalImage(const char* name);
// The voice-command row of the advanced menu, 24 x 24, 1 bit.
namespace Images {
extern const Image Microphone;
// The logical switch editor's ramp-kind buttons: held then at once, or gradual; 10 x 16, 1 bit.
extern const Image DelayStepUp;
extern const Image DelayRampUp;
extern const Image DelayStepDown;
extern const Image DelayRampDown;
} // namespace Images

// The configuration's stick-mode soft key, 22 x 22, 1 bit.
namespace Images {
extern const Image StickSmall;
// The stick axes of the input view: upright 7 x 16 and lying 16 x 7, 1 bit.
extern const Image ArrowV;
extern const Image ArrowH;
// A switch-like control's position on the second input view, 20 x 22, 1 bit.
extern const Image SwitchNone;
extern const Image SwitchOn;
extern const Image SwitchOff;
extern const Image SwitchUp;
extern const Image SwitchMid;
extern const Image SwitchDown;
} // namespace Images

// The applications menu's FM tuner and file browser rows, 24 x 24, 1 bit.
namespace Images {
extern const Image Radio;
extern const Image FolderLinkIcon;
} // namespace Images
