// How long SteamPump sleeps between two polls. Steam's messages interface cannot be waited on, so
// the pump polls: every kFastPoll while a message is due, every kIdlePoll otherwise, which keeps a
// match's added latency low without waking thousands of times a second for nothing. A message is
// due when something went out within kAnswerWindow (a message, or a request whose answer is a
// callback), when one arrived within kStreamWindow (traffic flowing back to back), and around the time
// the peer's rhythm says its next one comes (a game sends once a frame: one smoothed interval after
// the last arrival, kRhythmMargin either side).
#pragma once

#include <chrono>

namespace tw {

using PollClock = std::chrono::steady_clock;

constexpr auto kFastPoll = std::chrono::microseconds(250);
constexpr auto kIdlePoll = std::chrono::microseconds(1000);
constexpr auto kAnswerWindow = std::chrono::milliseconds(3);
constexpr auto kStreamWindow = std::chrono::milliseconds(1);
constexpr auto kRhythmMargin = std::chrono::microseconds(1500);
// Arrivals further apart than this follow no rhythm (a game's frames are 16.7 ms apart at 60 fps).
constexpr auto kLongestRhythm = std::chrono::milliseconds(100);

struct PollRhythm {
  PollClock::time_point lastArrival{};
  PollClock::duration interval{};  // smoothed time between arrivals; zero while none is known
};

// A poll took one or more messages at `now`.
void NoteArrival(PollRhythm& rhythm, PollClock::time_point now);

// The sleep before the next poll; `lastOutgoing` is when something last went out.
std::chrono::microseconds PollWait(const PollRhythm& rhythm, PollClock::time_point lastOutgoing,
                                   PollClock::time_point now);

}  // namespace tw
