/*
 * FDue holds each key's current tick, so cancelling or rescheduling only overwrites that value.
 * Older bucket entries stay where they are, and Advance skips them.
 */
#include "uTimerWheel.h"

#include <algorithm>

TTimerWheel::TTimerWheel(Clock::time_point origin, std::chrono::milliseconds tick, std::size_t slots)
    : FOrigin(origin)
    , FTick(tick)
    , FSlots(std::max<std::size_t>(slots, 1))
{}

qint64 TTimerWheel::TickAtOrAfter(Clock::time_point time) const
{
    const auto since = time - FOrigin;
    // Rounds up to a whole tick. With a 100 ms tick, a due time 250 ms after the origin divides to
    // 2 and becomes 3 here. The result is never before FDone + 1, because those ticks have already
    // fired.
    qint64 tick = since / FTick;
    if (FOrigin + FTick * tick < time)
        ++tick;
    return std::max(tick, FDone + 1);
}

void TTimerWheel::Schedule(quint32 key, Clock::time_point due)
{
    if (key >= FDue.size())
        FDue.resize(key + 1, -1);
    const qint64 tick = TickAtOrAfter(due);
    if (FDue[key] < 0)
        ++FCount;
    FDue[key] = tick;
    BucketOf(tick).push_back({key, tick});
}

void TTimerWheel::Cancel(quint32 key)
{
    if (key < FDue.size() && FDue[key] >= 0) {
        FDue[key] = -1;
        --FCount;
    }
}

bool TTimerWheel::IsScheduled(quint32 key) const { return key < FDue.size() && FDue[key] >= 0; }

std::optional<TTimerWheel::Clock::time_point> TTimerWheel::NextTick() const
{
    if (FCount == 0)
        return std::nullopt;
    return TimeOf(FDone + 1);
}
