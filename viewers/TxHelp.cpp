#include "viewers/TxHelp.h"

namespace {

unsigned char requestedPage = 0;
unsigned requests = 0;

} // namespace

void TxHelp::RunHelp(unsigned char page)
{
    requestedPage = page;
    ++requests;
}

unsigned char TxHelp::lastRequestedPage()
{
    return requestedPage;
}

unsigned TxHelp::requestCount()
{
    return requests;
}
