#pragma once

// Asked before the active model is replaced by another (a model switch, a new model): true when
// nothing of it is lost, because its file holds its content or a save now puts it there, or when
// the pilot chose to give its changes up; false when the pilot keeps it, and it stays active.
// While its save fails the pilot is asked, the file named: "Save" tries again, "Discard" gives the
// changes up, escape keeps the model. The save runs on the file worker while the steps go on;
// escape while it runs keeps the model too. Firmware thread.
bool mayReplaceActiveModel();
