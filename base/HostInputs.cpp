/*
 * Lets window be read at any time: without a host, every slot gives 0.
 */
#include "base/HostInputs.h"

namespace {

class NoHost final : public HostInputs
{
public:
    int getValue(int) override { return 0; }
};

NoHost noHost;

} // namespace

HostWindow window;

HostInputs* HostWindow::operator->() const
{
    HostInputs* host = get();
    return host ? host : &noHost;
}
