// The pump's sleeps between polls: quick while a message is due, a millisecond otherwise.
#include "bridge/poll_rhythm.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(PollRhythm, QuickOnlyWhileAMessageIsDue) {
  const PollClock::time_point t0{std::chrono::seconds(100)};
  const PollClock::time_point never{};
  // A peer sending once a frame (16 ms apart): its rhythm is learnt from the arrivals.
  PollRhythm frames;
  for (int i = 0; i < 5; ++i) NoteArrival(frames, t0 + milliseconds(16 * i));
  const PollClock::time_point last = t0 + milliseconds(64);
  struct Case {
    const char* name;
    PollRhythm rhythm;
    PollClock::time_point lastOutgoing, now;
    microseconds wait;
  } cases[] = {
      {"nothing ever came or went", PollRhythm{}, never, t0, kIdlePoll},
      {"a send just went out: its answer is due", PollRhythm{}, t0, t0 + milliseconds(2), kFastPoll},
      {"long after the send", PollRhythm{}, t0, t0 + milliseconds(4), kIdlePoll},
      {"right after an arrival (a stream)", frames, never, last + microseconds(500), kFastPoll},
      {"between two frames", frames, never, last + milliseconds(8), kIdlePoll},
      {"the next frame is due", frames, never, last + milliseconds(15), kFastPoll},
      {"the next frame is a little late", frames, never, last + microseconds(17400), kFastPoll},
      {"the next frame is long overdue", frames, never, last + milliseconds(20), kIdlePoll},
  };
  for (const Case& c : cases) EXPECT_EQ(PollWait(c.rhythm, c.lastOutgoing, c.now), c.wait) << c.name;
}

TEST(PollRhythm, BurstsAndPausesLeaveNoFalseRhythm) {
  const PollClock::time_point t0{std::chrono::seconds(100)};
  PollRhythm rhythm;
  NoteArrival(rhythm, t0);
  NoteArrival(rhythm, t0 + microseconds(300));  // taken right after: a burst
  EXPECT_EQ(rhythm.interval, PollClock::duration{});
  NoteArrival(rhythm, t0 + milliseconds(20));
  EXPECT_GT(rhythm.interval, PollClock::duration{});
  NoteArrival(rhythm, t0 + milliseconds(500));  // a pause: the rhythm is over
  EXPECT_EQ(rhythm.interval, PollClock::duration{});
}

}  // namespace
}  // namespace tw
