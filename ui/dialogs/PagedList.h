#pragma once

#include <cstdint>

class Frame;
class Row;

// The back and next rows of a list shown in pages of 20: row 0 and the last row of the frame.
namespace PagedList {

constexpr int cPAGE = 20;

// "... Back" with "<<", or "... Next" with ">>".
Row* newPageRow(bool next);
// Clears the frame and adds the back row, hidden on the first page.
void startPage(Frame* frame, int pageStart);
// The "None" row of entry 0: the text in a 220 px column and the cross.
Row* newNoneRow(bool bold);
// On the back or the next row: moves the page start, rebuilds the rows and focuses the next row
// of the earlier page or the back row of the later one; false on any other row.
bool turnPage(Frame* frame, int16_t* pageStart, void (*rebuild)(void* context), void* context);

} // namespace PagedList
