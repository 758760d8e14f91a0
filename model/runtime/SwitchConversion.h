#pragma once

#include "base/Vector.h"

class SwitchItem;
class String;

// One entry of a model's switch list: the item inside the model and its label, a message text
// of the language table or, when ownsLabel is set, a text that the list owns. Copying an entry
// copies the pointer only; deleteSwitchList frees the owned labels.
struct SwitchItemText {
    SwitchItem* item = nullptr;
    String* label = nullptr;
    bool ownsLabel = false;
};

// The hardware code of this transmitter in the switch tables.
constexpr unsigned short cTHIS_HARDWARE = 678;

// Appends the entry unless its item is unassigned; an owned label is copied into a new String
// that the list owns. An entry the list cannot take is dropped.
void addSwitchItem(Vector<SwitchItemText>& list, const SwitchItemText& entry);
// Deletes a list of Model::buildSwitches with the labels it owns; null is ignored.
void deleteSwitchList(Vector<SwitchItemText>* list);

// Moves a control-based item from its control on a transmitter of hardware code fromHardware to
// control newId of this one, mirroring it when the two switches are mounted in opposite senses;
// newId 0 unassigns it. Items on other sources are left alone. Always 1.
int ConvertSwitch(SwitchItem& item, unsigned short fromHardware, short newId);
// The control of this transmitter at the switch position that control id has on a transmitter of
// hardware code fromHardware; id itself where the tables say nothing else.
short getConvertedId(short id, unsigned short fromHardware);
bool isLeftControl(short id);
