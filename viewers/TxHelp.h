#pragma once

// The help pages of the screens.
class TxHelp
{
public:
    // Opens help page `page` (1 ... 91). Stand-in until the help viewer lands: it only notes
    // the request.
    static void RunHelp(unsigned char page);
    // The page the last request asked for (0 before any) and the number of requests.
    static unsigned char lastRequestedPage();
    static unsigned requestCount();
};
