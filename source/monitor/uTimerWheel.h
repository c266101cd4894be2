#pragma once

#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

// A hashed timer wheel: keys (small dense numbers) are due at a time rounded up to the next
// tick. Scheduling, re-scheduling and cancelling cost O(1); a key has at most one due time.
// Advancing walks the ticks that passed, so waking once per tick while anything is scheduled
// costs a bucket each time. Not thread-safe: one thread owns it.
class TTimerWheel
{
public:
    using Clock = std::chrono::steady_clock;

    TTimerWheel(Clock::time_point origin, std::chrono::milliseconds tick, std::size_t slots);

    // Makes key due at `due` (or at the next tick when that has passed), replacing an earlier time.
    void Schedule(quint32 key, Clock::time_point due);
    void Cancel(quint32 key);
    bool IsScheduled(quint32 key) const;
    std::size_t size() const { return FCount; }

    // Calls fire(key) for every key due by now, earliest tick first, and forgets those keys.
    // fire may schedule and cancel keys, also the one it was called for.
    template<typename Fire>
    void Advance(Clock::time_point now, Fire &&fire);

    // When the next tick ends, if anything is scheduled: the caller's latest time to advance again.
    std::optional<Clock::time_point> NextTick() const;

private:
    struct TEntry
    {
        quint32 Key;
        qint64 Tick;
    };

    qint64 TickAtOrAfter(Clock::time_point time) const;
    Clock::time_point TimeOf(qint64 tick) const { return FOrigin + FTick * tick; }
    std::vector<TEntry> &BucketOf(qint64 tick) { return FSlots[static_cast<std::size_t>(tick) % FSlots.size()]; }

    Clock::time_point FOrigin;
    std::chrono::milliseconds FTick;
    std::vector<std::vector<TEntry>> FSlots;
    std::vector<qint64> FDue; // per key: its tick, or -1
    qint64 FDone = 0;         // every tick up to this one has fired
    std::size_t FCount = 0;
};

template<typename Fire>
void TTimerWheel::Advance(Clock::time_point now, Fire &&fire)
{
    const qint64 last = (now - FOrigin) / FTick; // the last tick that has fully begun
    std::vector<TEntry> bucket;
    while (FDone < last && FCount > 0) {
        const qint64 tick = ++FDone;
        bucket.clear();
        bucket.swap(BucketOf(tick));
        for (const TEntry &entry : bucket) {
            if (entry.Key >= FDue.size() || FDue[entry.Key] != entry.Tick)
                continue; // cancelled or moved since
            if (entry.Tick > tick) {
                BucketOf(tick).push_back(entry); // a later turn of the wheel
                continue;
            }
            FDue[entry.Key] = -1;
            --FCount;
            fire(entry.Key);
        }
    }
    if (FCount == 0)
        FDone = std::max(FDone, last);
}
