/*
 * Runs the chess screen, where a user plays against the engine whose board and move functions the
 * form inherits. Control follows screenState: ENTER picks a piece, then a target, then a promotion
 * piece where one is due, and an accepted move hands over to the timer in STATE_COMPUTER. A later
 * timer pass searches and plays the reply. After a move by either side check_checkmate decides
 * between game_over and the next turn. Keys and timer share the cursor, the blink counter and the
 * selection, which drawing only reads.
 */
#include "games/FormChess.h"

#include "games/GameMenu.h"
#include "games/GameStick.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"

namespace {

// Each name is padded to six characters, so with its terminator it fills one slot of FIG_SLOT
// bytes and promotion can index the text directly: 2 starts at offset 14, "Rook  ". A name of
// another length would shift the slots after it.
const char FIG_TEXT[] = "Knight\0Bishop\0Rook  \0Queen ";
constexpr int FIG_SLOT = 7;
const char* const PROM = "Promote: ";
const char* const SEL_TGT = "Select target";
const char* const YOUR_MOVE = "Your turn      ";
const char* const CHECK = "Check!Your turn";
const char* const WIN_BLACK = "Black wins!     ";
const char* const WIN_WHITE = "White wins!     ";
const char* const DRAW = "Draw!";
const char* const WHITE_STALEMATE = "White stalemate";
const char* const BLACK_STALEMATE = "Black stalemate";
const char* const BUSY = "Busy";

constexpr int STATUS_SECONDS = 2;
// Squares repeat every 23 pixels and are filled 22 wide, so an 18 pixel piece placed 2 pixels in
// has an equal margin on both sides.
constexpr int PIECE_SIZE = 18;

// Style values of the bitmap operation.
constexpr Font_Enum STYLE_PLAIN = static_cast<Font_Enum>(0);
constexpr Font_Enum STYLE_REVERSED = static_cast<Font_Enum>(8);
// The grayed styles are the XOR and OR values plus 16: 32 + 16 = 48 and 64 + 16 = 80.
constexpr Font_Enum STYLE_XOR_GRAYED = static_cast<Font_Enum>(48);
constexpr Font_Enum STYLE_XOR = static_cast<Font_Enum>(32);
constexpr Font_Enum STYLE_OR = static_cast<Font_Enum>(64);
constexpr Font_Enum STYLE_OR_GRAYED = static_cast<Font_Enum>(80);

// Both coordinates count from 0, so column 0, rank 0 (a1) is dark and column 1, rank 0 is light.
bool darkSquare(int column, int rank)
{
    return (column & 1) == (rank & 1);
}

// Maps screen coordinates 0 ... 7 to the engine's mailbox. Rank 0 is White's back rank, row 8:
// column 3, rank 1 gives 81 + 3 - 10 = 74. There is no range check; a column or rank outside 0 ...
// 7 lands on the border, on another row or outside the tables.
int squareOf(int column, int rank)
{
    return 81 + column - 10 * rank;
}

// Our own piece drawings: an outline with a few inner strokes, and its filled silhouette.
const unsigned char PawnData[54] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x02, 0x10, 0x00, 0x02, 0x10, 0x00,
    0x01, 0x20, 0x00, 0x03, 0x30, 0x00, 0x02, 0x10, 0x00, 0x01, 0x20, 0x00, 0x01, 0x20, 0x00, 0x02, 0x10, 0x00,
    0x04, 0x08, 0x00, 0x08, 0x04, 0x00, 0x0F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// Pictures and masks both take 54 bytes: 18 rows of 18 pixels, each row padded to 3 bytes.
const unsigned char PawnMaskData[54] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0xF0, 0x00, 0x03, 0xF0, 0x00,
    0x01, 0xE0, 0x00, 0x03, 0xF0, 0x00, 0x03, 0xF0, 0x00, 0x01, 0xE0, 0x00, 0x01, 0xE0, 0x00, 0x03, 0xF0, 0x00,
    0x07, 0xF8, 0x00, 0x0F, 0xFC, 0x00, 0x0F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char KnightData[54] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x02, 0xB0, 0x00, 0x04, 0x08, 0x00, 0x09, 0x04, 0x00,
    0x10, 0x02, 0x00, 0x10, 0x42, 0x00, 0x0E, 0xC2, 0x00, 0x01, 0x02, 0x00, 0x02, 0x02, 0x00, 0x04, 0x04, 0x00,
    0x04, 0x04, 0x00, 0x08, 0x02, 0x00, 0x0F, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char KnightMaskData[54] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x03, 0xF0, 0x00, 0x07, 0xF8, 0x00, 0x0F, 0xFC, 0x00,
    0x1F, 0xFE, 0x00, 0x1F, 0xFE, 0x00, 0x0F, 0xFE, 0x00, 0x01, 0xFE, 0x00, 0x03, 0xFE, 0x00, 0x07, 0xFC, 0x00,
    0x07, 0xFC, 0x00, 0x0F, 0xFE, 0x00, 0x0F, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char BishopData[54] = {
    0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x01, 0x20, 0x00, 0x02, 0x50, 0x00, 0x04, 0x88, 0x00, 0x05, 0x08, 0x00,
    0x04, 0x08, 0x00, 0x02, 0x10, 0x00, 0x01, 0x20, 0x00, 0x03, 0xF0, 0x00, 0x01, 0x20, 0x00, 0x01, 0x20, 0x00,
    0x02, 0x10, 0x00, 0x0C, 0x0C, 0x00, 0x10, 0xC2, 0x00, 0x1F, 0x9F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char BishopMaskData[54] = {
    0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x01, 0xE0, 0x00, 0x03, 0xF0, 0x00, 0x07, 0xF8, 0x00, 0x07, 0xF8, 0x00,
    0x07, 0xF8, 0x00, 0x03, 0xF0, 0x00, 0x01, 0xE0, 0x00, 0x03, 0xF0, 0x00, 0x01, 0x20, 0x00, 0x01, 0x20, 0x00,
    0x02, 0x10, 0x00, 0x0C, 0x0C, 0x00, 0x10, 0xC2, 0x00, 0x1F, 0x9F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char RookData[54] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D, 0xDC, 0x00, 0x15, 0x54, 0x00, 0x17, 0x74, 0x00, 0x10, 0x04, 0x00,
    0x08, 0x08, 0x00, 0x07, 0xF0, 0x00, 0x04, 0x10, 0x00, 0x04, 0x10, 0x00, 0x04, 0x10, 0x00, 0x04, 0x10, 0x00,
    0x0F, 0xF8, 0x00, 0x10, 0x04, 0x00, 0x1F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char RookMaskData[54] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D, 0xDC, 0x00, 0x1D, 0xDC, 0x00, 0x1F, 0xFC, 0x00, 0x1F, 0xFC, 0x00,
    0x0F, 0xF8, 0x00, 0x07, 0xF0, 0x00, 0x07, 0xF0, 0x00, 0x07, 0xF0, 0x00, 0x07, 0xF0, 0x00, 0x07, 0xF0, 0x00,
    0x0F, 0xF8, 0x00, 0x1F, 0xFC, 0x00, 0x1F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char QueenData[54] = {
    0x00, 0x00, 0x00, 0x21, 0x84, 0x00, 0x52, 0x4A, 0x00, 0x21, 0x84, 0x00, 0x21, 0x84, 0x00, 0x32, 0x4C, 0x00,
    0x2A, 0x54, 0x00, 0x26, 0x64, 0x00, 0x10, 0x04, 0x00, 0x10, 0x04, 0x00, 0x08, 0x08, 0x00, 0x0F, 0xF8, 0x00,
    0x08, 0x08, 0x00, 0x10, 0x04, 0x00, 0x1F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char QueenMaskData[54] = {
    0x00, 0x00, 0x00, 0x21, 0x84, 0x00, 0x73, 0xCE, 0x00, 0x21, 0x84, 0x00, 0x21, 0x84, 0x00, 0x33, 0xCC, 0x00,
    0x3B, 0xDC, 0x00, 0x3F, 0xFC, 0x00, 0x1F, 0xFC, 0x00, 0x1F, 0xFC, 0x00, 0x0F, 0xF8, 0x00, 0x0F, 0xF8, 0x00,
    0x0F, 0xF8, 0x00, 0x1F, 0xFC, 0x00, 0x1F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char KingData[54] = {
    0x00, 0xC0, 0x00, 0x03, 0xF0, 0x00, 0x00, 0xC0, 0x00, 0x1C, 0xCE, 0x00, 0x22, 0xD1, 0x00, 0x21, 0xE1, 0x00,
    0x20, 0xC1, 0x00, 0x20, 0xC1, 0x00, 0x10, 0xC2, 0x00, 0x08, 0xC4, 0x00, 0x07, 0xF8, 0x00, 0x04, 0x08, 0x00,
    0x07, 0xF8, 0x00, 0x08, 0x04, 0x00, 0x0F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const unsigned char KingMaskData[54] = {
    0x00, 0xC0, 0x00, 0x03, 0xF0, 0x00, 0x00, 0xC0, 0x00, 0x1C, 0xCE, 0x00, 0x3E, 0xDF, 0x00, 0x3F, 0xFF, 0x00,
    0x3F, 0xFF, 0x00, 0x3F, 0xFF, 0x00, 0x1F, 0xFE, 0x00, 0x0F, 0xFC, 0x00, 0x07, 0xF8, 0x00, 0x07, 0xF8, 0x00,
    0x07, 0xF8, 0x00, 0x0F, 0xFC, 0x00, 0x0F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

} // namespace

// Ordered as PieceType from PAWN to KING and indexed by type - 1, because EMPTY has no picture.
// PiecesMasks must keep the same order, since draw_piece uses one index for both.
const Image FormChess::Pieces[6] = {
    {PIECE_SIZE, PIECE_SIZE, 1, PawnData},   {PIECE_SIZE, PIECE_SIZE, 1, KnightData},
    {PIECE_SIZE, PIECE_SIZE, 1, BishopData}, {PIECE_SIZE, PIECE_SIZE, 1, RookData},
    {PIECE_SIZE, PIECE_SIZE, 1, QueenData},  {PIECE_SIZE, PIECE_SIZE, 1, KingData},
};

const Image FormChess::PiecesMasks[6] = {
    {PIECE_SIZE, PIECE_SIZE, 1, PawnMaskData},   {PIECE_SIZE, PIECE_SIZE, 1, KnightMaskData},
    {PIECE_SIZE, PIECE_SIZE, 1, BishopMaskData}, {PIECE_SIZE, PIECE_SIZE, 1, RookMaskData},
    {PIECE_SIZE, PIECE_SIZE, 1, QueenMaskData},  {PIECE_SIZE, PIECE_SIZE, 1, KingMaskData},
};

// Starts without a game: in STATE_NO_GAME no cursor is drawn and ENTER on the board does nothing
// until a menu row starts one. A selectedColumn of -1 means no selection, and promotion 3 stands
// for the queen.
FormChess::FormChess()
    : cursorColumn(3), cursorRank(1), selectedColumn(-1), selectedRank(0), fromColumn(0), fromRank(0),
      screenState(STATE_NO_GAME), computerColor(NO_COMPUTER), gameOverMark(false), promotion(3),
      promotionMove{0, NO_MOVE, 0, 0}, found(false), blink(0), moved(false), ticked(false)
{
    level = 2;
    setDisableButtons(true);
    Frame* menu = beginGameMenu(135, 180);
    menu->addComponent(new LinkSmall("Undo ", -1, FONT_NORMAL));
    menu->addComponent(new LinkSmall("New as White", -1, FONT_NORMAL));
    menu->addComponent(new LinkSmall("New as Black", -1, FONT_NORMAL));
    endGameMenu(this, menu, 185, 5, ROW_NEW_WHITE, valueChangedCallback, this);
    chess_init();
}

// game_over passes the address of the member status as the message. That address ends with the
// form, so a null message replaces it first.
FormChess::~FormChess()
{
    setStatusMessage(static_cast<const char*>(nullptr), 0);
}

Form* FormChess::instance(void*)
{
    return new FormChess();
}

bool FormChess::menuShown() const
{
    return gameMenuShown(rootFrame);
}

void FormChess::showMenu(bool shown)
{
    showGameMenu(rootFrame, shown);
}

// Hides the engine's function of the same name, so the calls in this class also clear the status
// text. Text for a new game therefore has to be assigned after this call.
void FormChess::chess_init()
{
    ChessEngine::chess_init();
    status.clear();
}

// Sets up the board, the colours and the cursor, but not screenState: the caller chooses
// STATE_PIECE or STATE_COMPUTER, depending on who plays White. The cursor starts on the user's own
// d-pawn, rank 1 for White and rank 6 for Black.
void FormChess::new_game(int userColor)
{
    chess_init();
    side = WHITE;
    if (userColor == 1) {
        computerColor = BLACK;
        cursorColumn = 3;
        cursorRank = 1;
    } else {
        computerColor = WHITE;
        cursorColumn = 3;
        cursorRank = 6;
    }
    selectedColumn = -1;
    gameOverMark = false;
}

// Folds type and colour into one signed code for draw_piece: a white queen is 5, a black queen -5
// and an empty square 0.
int FormChess::get_piece(int column, int rank) const
{
    const int square = squareOf(column, rank);
    return colors[square] == BLACK ? -pieces[square] : pieces[square];
}

// Only rejects a target held by the side to move. Whether the piece can go there is settled by the
// move list in convert_input and by the result of apply_move.
bool FormChess::check_validmove(int, int, int toColumn, int toRank) const
{
    return colors[squareOf(toColumn, toRank)] != side;
}

// Looks the squares up in a freshly generated list, so the returned move carries the engine's own
// captured and special values. It also works through side effects: found tells the caller whether
// there was a match, and screenState changes to STATE_PROMOTION when a piece must still be chosen.
// The list of ply 0 is overwritten.
FormChess::Move FormChess::convert_input(int fromCol, int fromRow, int toColumn, int toRank)
{
    const int from = squareOf(fromCol, fromRow);
    const int to = squareOf(toColumn, toRank);
    const int count = get_moves(side, 0);
    const Move* list = plyMoves(0);
    for (int i = 0; i < count; ++i) {
        if (list[i].from == from && list[i].to == to) {
            found = true;
            // Squares 11 ... 18 and 81 ... 88 are the two end rows. The first entry with these
            // squares is returned, whatever piece it promotes to, because buttonClicked replaces
            // special once the user has chosen.
            if (pieces[from] == PAWN && (to < 20 || to > 80))
                screenState = STATE_PROMOTION;
            return list[i];
        }
    }
    found = false;
    return Move{0, NO_MOVE, 0, 0};
}

void FormChess::print_yourmove()
{
    status.assign(check_incheck() ? CHECK : YOUR_MOVE);
}

// Expects result to be set by check_checkmate. It puts the screen in STATE_OVER, where ENTER on
// the board has no effect, while gameOverMark lets the menu rows tell a finished game from a
// running one.
void FormChess::game_over()
{
    screenState = STATE_OVER;
    gameOverMark = true;
    switch (result) {
    case RESULT_CHECKMATE:
        // side is the player who is mated, so the text names the other colour.
        status.assign(side == WHITE ? WIN_BLACK : WIN_WHITE);
        break;
    case RESULT_STALEMATE:
        status.assign(side == WHITE ? WHITE_STALEMATE : BLACK_STALEMATE);
        break;
    case RESULT_DRAW:
        status.assign(DRAW);
        break;
    default:
        break;
    }
    setStatusMessage(&status, STATUS_SECONDS);
}

// context is the form that the constructor registered. The cast of sender is unchecked, so this
// callback fits an Intbox only.
void FormChess::valueChangedCallback(void* context, FormComponent* sender)
{
    auto* game = static_cast<FormChess*>(context);
    game->level = static_cast<unsigned char>(static_cast<Intbox*>(sender)->selectedValue());
}

// Plays the user's move and queues the reply. A move refused by apply_move changes neither state
// nor selection, so from STATE_TARGET another target can be tried at once.
void FormChess::playUserMove(Move move)
{
    if (!apply_move(&move))
        return;
    status.assign(BUSY);
    selectedColumn = -1;
    screenState = STATE_COMPUTER;
    // Makes the timer let one pass go by before it searches, which leaves time for the busy text
    // to be drawn.
    ticked = false;
    // Has to follow the change to STATE_COMPUTER: game_over overwrites that state, and in the
    // reverse order the computer would be asked to move in a finished game.
    check_checkmate();
    if (result != RESULT_PLAYING)
        game_over();
}

bool FormChess::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_MENU:
    case KEY_ESC:
        showMenu(!menuShown());
        FormComponent::preventDefault();
        return true;
    case KEY_UP:
    case KEY_DOWN: {
        // Numbers the squares in reading order from the top left, 0 ... 63, so the keys walk along
        // a rank and on to the next. From column 7, rank 1 the index is 7 + 48 = 55; KEY_UP makes
        // it 56, which is column 0, rank 0. At either end the cursor stays.
        const int i = cursorColumn + 8 * (7 - cursorRank);
        const int to = key == KEY_UP ? (i <= 62 ? i + 1 : i) : (i > 0 ? i - 1 : i);
        if (to != i) {
            cursorColumn = to % 8;
            cursorRank = 7 - to / 8;
            // The cursor is visible at 29, and the next count wraps to 0, the start of the visible
            // phase.
            blink = 29;
        }
        return true;
    }
    case KEY_ENTER:
        break;
    default:
        return false;
    }

    if (menuShown()) {
        switch (rootFrame->getFocusIndex()) {
        case ROW_UNDO:
            if (computerColor != NO_COMPUTER) {
                // A game that ended with the computer to move was ended by the user's move, so one
                // step is enough. Otherwise two are taken back, to reach a turn of the user again.
                const int steps = (!gameOverMark || side != computerColor) ? 2 : 1;
                for (int i = 0; i < steps; ++i)
                    undo_move();
                screenState = STATE_PIECE;
                selectedColumn = -1;
                // Relies on WHITE and BLACK being 1 and -1, so negating the computer's colour
                // gives the user's.
                side = static_cast<signed char>(-computerColor);
                print_yourmove();
            }
            showMenu(false);
            break;
        case ROW_NEW_WHITE:
            new_game(1);
            screenState = STATE_PIECE;
            showMenu(false);
            break;
        case ROW_NEW_BLACK:
            new_game(-1);
            // Follows new_game, which clears the status. The computer has White here, so the timer
            // makes the first move.
            status.assign(BUSY);
            screenState = STATE_COMPUTER;
            ticked = false;
            showMenu(false);
            break;
        case ROW_LEVEL:
            if (computerColor != NO_COMPUTER && !gameOverMark) {
                screenState = STATE_PIECE;
                selectedColumn = -1;
                print_yourmove();
            } else {
                showMenu(false);
            }
            break;
        case ROW_QUIT:
            removeForm();
            break;
        default:
            break;
        }
        return true;
    }

    switch (screenState) {
    case STATE_PIECE:
        if (colors[squareOf(cursorColumn, cursorRank)] == side) {
            // The from pair feeds the move lookup, while the selected pair drives the highlight
            // and the cancel test below.
            fromColumn = selectedColumn = cursorColumn;
            fromRank = selectedRank = cursorRank;
            screenState = STATE_TARGET;
            status.assign(SEL_TGT);
        }
        break;
    case STATE_TARGET:
        // ENTER on the selected square again drops the selection.
        if (cursorColumn == selectedColumn && cursorRank == selectedRank) {
            screenState = STATE_PIECE;
            selectedColumn = -1;
            print_yourmove();
        } else if (check_validmove(fromColumn, fromRank, cursorColumn, cursorRank)) {
            const Move move = convert_input(fromColumn, fromRank, cursorColumn, cursorRank);
            if (screenState == STATE_PROMOTION) {
                // The piece is chosen with the stick first; keys stay live for the next ENTER.
                promotionMove = move;
                promotion = 3;
                return true;
            }
            // Without a match the state stays STATE_TARGET and the piece remains selected.
            if (found)
                playUserMove(move);
        }
        break;
    case STATE_PROMOTION: {
        Move move = promotionMove;
        // promotion runs from 0 to 3 and the piece types from KNIGHT = 2 to QUEEN = 5, so choice 3
        // becomes PROMOTE_QUEEN.
        move.special = static_cast<unsigned char>(promotion + 2);
        playUserMove(move);
        break;
    }
    default:
        break;
    }
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->waitRelease = true;
    return true;
}

// Each pass plays a due computer move, then advances the blink counter and reads the stick. The
// search runs inside this call, so nothing later in the pass happens until it returns.
bool FormChess::timerCallback()
{
    // ticked is cleared when a move is queued and set further down, so the search starts on the
    // second pass at the earliest.
    if (screenState == STATE_COMPUTER && ticked) {
        status.clear();
        selectedColumn = -1;
        Move move = computer_move();
        if (apply_move(&move)) {
            check_checkmate();
            if (result != RESULT_PLAYING) {
                game_over();
            } else {
                screenState = STATE_PIECE;
                print_yourmove();
            }
        }
    }

    const GameStick::Direction pushed = GameStick::current();
    ticked = true;
    const int c = blink;
    // Slows a held stick. After a step blink is 0 and moved is set, so the counts 0 ... 6 return
    // here and only count 7 acts on the stick again: one step every 8 passes. If the last reading
    // moved nothing, a push is handled at once.
    if (c % 8 != 7 && (moved || pushed == GameStick::STICK_CENTRED)) {
        blink = static_cast<uint8_t>((c + 1) % 30);
        return true;
    }

    if (screenState == STATE_PROMOTION) {
        const uint8_t before = promotion;
        if (pushed == GameStick::STICK_LEFT && promotion > 0)
            --promotion;
        else if (pushed == GameStick::STICK_RIGHT && promotion < 3)
            ++promotion;
        status.assign(PROM);
        // assign replaces the old text, so the prompt does not grow when it is rebuilt on later
        // passes.
        status.append(FIG_TEXT + FIG_SLOT * promotion);
        blink = static_cast<uint8_t>((c + 1) % 30);
        moved = promotion != before;
        return true;
    }

    // Cursor steps are not tied to screenState, so the cursor also moves while no piece may be
    // picked.
    const bool step = GameStick::stepCursor(pushed, &cursorColumn, &cursorRank, 7, 7, true);
    if (step) {
        // Restarts the blink cycle in its visible phase, so the cursor can be seen on its new
        // square.
        blink = 0;
        moved = true;
    } else {
        blink = static_cast<uint8_t>((c + 1) % 30);
        moved = false;
    }
    return true;
}

// Draws the frame, the dark squares and the cursor. Light squares are left as they are. Rank 0 is
// at the bottom: its squares start at y = 170, those of rank 7 at 170 - 161 = 9.
void FormChess::draw_board(DisplayAdapter* view)
{
    view->rectangle(8, 8, 185, 185);
    view->rectangle(4, 4, 193, 193);
    setColor(view, CR_HIGHLIGHT);
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            if (darkSquare(i, j))
                view->filledRectangle(9 + 23 * i, 170 - 23 * j, 22, 22);
        }
    }
    // Of the 30 blink counts, 8 ... 24 hide the cursor, and 25 ... 29 with 0 ... 7 show it.
    if (screenState == STATE_NO_GAME || (blink >= 8 && blink <= 24))
        return;
    const int x = 9 + 23 * cursorColumn;
    const int y = 170 - 23 * cursorRank;
    setColor(view, CR_EDIT);
    if (darkSquare(cursorColumn, cursorRank)) {
        view->invertedRectangle(x + 1, y + 1, 20, 20);
        // The colour screen's outline does not invert: where the dark squares' colour is close
        // to the cursor's, a ring in the text colour of that fill keeps the cursor in sight.
        setColor(view, CR_HIGHLIGHT_TEXT);
        view->rectangle(x, y, 22, 22);
    } else {
        view->rectangle(x + 1, y + 1, 20, 20);
    }
    view->setColor(255, 0, 0, 128);
    // Covers exactly the 18 x 18 area of the piece, which is drawn later and so lies over this
    // fill.
    view->filledRectangle(x + 2, y + 2, 18, 18);
}

// Draws one piece in layers, each put over the one before: for some cases a block without a
// picture, then the outline, then the silhouette in a colour and style that depend on square and
// selection. The order matters because the OR and XOR styles combine with what is already there.
void FormChess::draw_piece(int column, int rank, int code, DisplayAdapter* view)
{
    if (code == 0)
        return;
    const int x = 23 * column + 11;
    const int y = 23 * (7 - rank) + 11;
    const bool dark = darkSquare(column, rank);
    const bool selected = column == selectedColumn && rank == selectedRank;
    const int type = code > 0 ? code : -code;
    // Keeps the index type - 1 within 0 ... 5 for both picture tables.
    if (type < PAWN || type > KING)
        return;
    const Image& picture = Pieces[type - 1];
    const Image& mask = PiecesMasks[type - 1];
    if (code > 0) {
        if (dark) {
            view->setColor(0xFFFFFFFFu);
            view->bitmap(nullptr, x, y, PIECE_SIZE, PIECE_SIZE, STYLE_PLAIN);
        }
        setColor(view, CR_HIGHLIGHT);
        view->bitmap(picture, x, y, STYLE_PLAIN);
        if (selected) {
            setColor(view, CR_EDIT);
            view->bitmap(mask, x, y, STYLE_OR_GRAYED);
        } else if (dark) {
            setColor(view, CR_HIGHLIGHT);
            view->bitmap(mask, x, y, STYLE_OR);
        }
        return;
    }
    view->setColor(0xFF000000u);
    view->bitmap(nullptr, x, y, PIECE_SIZE, PIECE_SIZE, STYLE_PLAIN);
    setColor(view, CR_SECONDARY);
    // Lowers the top byte of the colour, 0xFF becoming 0xC0, and keeps the other three bytes.
    view->setColor(view->getColor() & 0xC0FFFFFFu);
    view->bitmap(picture, x, y, STYLE_REVERSED);
    if (selected) {
        setColor(view, CR_EDIT);
        view->bitmap(mask, x, y, STYLE_XOR_GRAYED);
    } else if (dark) {
        setColor(view, CR_HIGHLIGHT);
        view->bitmap(mask, x, y, STYLE_OR);
    } else {
        view->setColor(0xFFFFFFFFu);
        view->bitmap(mask, x, y, STYLE_XOR);
    }
}

void FormChess::draw_popboard(DisplayAdapter* view)
{
    for (int rank = 0; rank < 8; ++rank) {
        for (int column = 0; column < 8; ++column)
            draw_piece(column, rank, get_piece(column, rank), view);
    }
}

// The board must come first, since its square and cursor fills would otherwise cover the pieces.
// The status text starts at x = 205, to the right of the outer frame, which ends at 4 + 193 = 197.
void FormChess::printForm(DisplayAdapter* view)
{
    draw_board(view);
    draw_popboard(view);
    setColor(view, CR_TEXT);
    view->string(205, 10, status, FONT_NORMAL);
}
