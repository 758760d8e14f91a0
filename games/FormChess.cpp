#include "games/FormChess.h"

#include "base/String.h"

namespace {

String& chessTitle()
{
    static String title("Chess");
    return title;
}

} // namespace

FormChess::FormChess() : StandInScreen(-1, 0, false)
{
    setTitle(&chessTitle());
}

Form* FormChess::instance(void*)
{
    return new FormChess();
}
