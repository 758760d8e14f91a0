#pragma once

#include "base/FileWork.h"

#include <functional>
#include <memory>
#include <utility>

// A screen's read on the file worker (a listing, a page of entries): the newest one asked for is
// shown once it arrived, on the firmware thread; asking anew, or the end of the screen that owns
// this, drops the one on its way unseen.
template <class Page>
class ScreenRead
{
public:
    ScreenRead() = default;
    ~ScreenRead() { drop(); }
    ScreenRead(const ScreenRead&) = delete;
    ScreenRead& operator=(const ScreenRead&) = delete;

    // Drops the read on its way; read fills page on the worker, then show gets it.
    void ask(std::shared_ptr<Page> page, std::function<void(Page&)> read, std::function<void(Page&)> show)
    {
        drop();
        auto alive = std::make_shared<bool>(true);
        alive_ = alive;
        FileWork::postRead(
            [page, read = std::move(read)] {
                read(*page);
                return 0;
            },
            [this, page, alive, show = std::move(show)](int) {
                if (!*alive)
                    return;
                alive_.reset();
                show(*page);
            });
    }
    void drop()
    {
        if (alive_)
            *alive_ = false;
        alive_.reset();
    }
    // A read was asked for and has not been shown.
    bool pending() const { return alive_ != nullptr; }

private:
    std::shared_ptr<bool> alive_;
};
