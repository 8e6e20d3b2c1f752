// A call made once in the message loop's next turn, after the messages and the window input waiting when the
// turn began. Work that goes on by posting itself another message keeps the window's keys and clicks waiting:
// the framework delivers posted messages until none is left, or for up to 100 ms, before it reads input. Work
// that goes on through this call lets every waiting key in between. Message thread only.
#pragma once

#include <functional>
#include <memory>

namespace tarnwick::platform
{
class NextLoopTurnCall final
{
public:
    explicit NextLoopTurnCall (std::function<void()> callbackToMake);
    /** A call asked for and not yet made is dropped. */
    ~NextLoopTurnCall();

    /** The callback is made once in the loop's next turn; asking again before then asks nothing more. */
    void request();

    NextLoopTurnCall (const NextLoopTurnCall&) = delete;
    NextLoopTurnCall& operator= (const NextLoopTurnCall&) = delete;

private:
    struct Waker;
    std::shared_ptr<Waker> waker; // shared with the loop, which may still hold it for the turn under way
};
} // namespace tarnwick::platform
