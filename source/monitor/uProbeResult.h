#pragma once

#include "uProbeMethod.h"

#include <QtGlobal>

// What one probe of a server came to.
enum class TProbeResult {
    Answered, // the echo reply came in time, or the connect was accepted
    NoAnswer, // no reply in time, the connect refused, or the request could not be sent
    NotFound, // the server text names no address: empty, not resolved, or 255.255.255.255
};

// A probe's result with what it found out.
struct TProbeReply
{
    TProbeResult Result = TProbeResult::NotFound;
    // Network byte order. Answered: the address that replied; NoAnswer: the address probed;
    // NotFound: 0.
    quint32 Address = 0;
    int RoundTripMs = 0; // Answered only
    // Answered: the method that answered (Icmp or RdpPort); otherwise the one asked.
    TProbeMethod Method = TProbeMethod::Icmp;
};
